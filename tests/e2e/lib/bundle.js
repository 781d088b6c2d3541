'use strict';
// Bundles for the emulator package: a zip (stored, not deflated) holding
// .jsdos/dosbox.conf and the files of the emulated drive.

const { makeZip: makeZipOfEntries, crc32 } = require('../../../demo/web/lib/zip');

// files: { 'path/NAME': Uint8Array | string (Latin-1) }. Returns a Buffer.
function makeZip(files) {
  return makeZipOfEntries(Object.entries(files).map(([name, content]) => ({
    name,
    data: typeof content === 'string' ? Buffer.from(content, 'latin1') : content,
  })));
}

// The emulator's configuration. Fixed cycles with the dynamic core keep the
// emulated machine's speed steady. The emulator spends host processor time
// in proportion to its cycles while the tests mostly wait on the emulated
// clock, so the cycles are as few as keep every test green with a margin:
// 5000, a slow 386, the kind of PC Mirelap is for (the figures behind it
// are in docs/measurements.md). E2E_CYCLES sets another figure for a trial.
// DOSBox-X's BIOS screen is cut short with fastbioslogo (DOSBox takes no
// such setting and passes it by); its banner stays, since SELFTEST's
// machine crashed at the start now and then without it.
// ems chooses whether an
// expanded memory manager is there; autoexec lines run after C: is mounted
// on the bundle's folder (unless mountC is false). cputype names an older
// processor (DOSBox-X's 8086 or 286, which the normal core emulates).
function dosboxConf({ cycles = Number(process.env.E2E_CYCLES || 5000), ems = true, autoexec = [], mountC = true, machine = 'svga_s3', cputype = 'auto' } = {}) {
  const core = cputype === 'auto' ? 'dynamic' : 'normal';
  const lines = [
    '[sdl]', 'autolock=false', '',
    '[dosbox]', `machine=${machine}`, 'memsize=16', 'fastbioslogo=true', '',
    '[cpu]', `core=${core}`, `cputype=${cputype}`, `cycles=fixed ${cycles}`, '',
    '[dos]', `ems=${ems ? 'true' : 'false'}`, 'xms=true', 'umb=true', '',
    '[autoexec]',
    ...(mountC ? ['mount c .', 'c:'] : []),
    ...autoexec,
    '',
  ];
  return lines.join('\n');
}

function makeBundle(conf, files) {
  return makeZip({
    '.jsdos/dosbox.conf': conf,
    '.jsdos/jsdos.json': JSON.stringify({ version: '8' }),
    ...files,
  });
}

module.exports = { makeZip, makeBundle, dosboxConf, crc32 };
