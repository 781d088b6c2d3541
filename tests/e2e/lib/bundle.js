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
// clock: one window test took 32 s of processor time in 36 s at 50000
// cycles, 15 s at 15000 and 9 s at 5000, in the same wall time. The
// suite's processor time on two cores went from about 720 s at 20000 to
// about 600 s at 10000, its time from 6 min 8 s to 5 min 15 s. Once DOSBox
// halted at its prompt (IDLEKEY), the emulated processor's work was most
// of what was left: the DOSBox and DOSBox-X tests took 362 s of processor
// time at 10000, 339 s at 6000 and 318 s at 4000, every test green, their
// wall times a few seconds longer. 5000 (a slow 386, the kind of PC
// Mirelap is for) keeps a margin above the slowest figure that passed.
// E2E_CYCLES sets another figure for a trial.
// DOSBox-X shows its BIOS screen for a second or more before the start-up
// lines: a boot took 2 s and 2 s of processor time, with fastbioslogo 0.3 s
// and 0.6 s (DOSBox takes no such setting and passes it by). Its banner
// left out too (startbanner=false), SELFTEST's machine crashed at the start
// twice in six runs ("unreachable" in the WebAssembly), never without.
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
