'use strict';
// needs: real-kernel
// What a DOS user gets, on a real DOS: the package MIRELAP.ZIP installed
// with SvarDOS's package manager PKG (third_party/realdos/pkg), started from
// AUTOEXEC.BAT's lines as the package's README gives them, and removed with
// PKG again after a power-off; and the boot floppy MIRELAP.IMG booted as it
// is.
//
// Needs build/dist (MIRELAP_DIST, or beside MIRELAP_COM's build folder).

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { finish } = require('../lib/suite');
const { startQemu, DISK, REALDOS } = require('../lib/qemu');
const m = require('../lib/mirelap');
const r = require('../lib/realdos');
const { probes } = require('../lib/fixtures');
const { readStoredZip } = require('../../../demo/web/lib/zip');
const { swapFileBytes } = require('../../../dist/dist');

after(finish);

const DIST = process.env.MIRELAP_DIST
  || path.resolve(path.dirname(process.env.MIRELAP_COM || 'build/dos/MIRELAP.COM'), '..', 'dist');

function distFile(name) {
  const file = path.join(DIST, name);
  assert.ok(fs.existsSync(file), `${file} is missing: build the package-dos and boot-floppy targets`);
  return file;
}

// SvarDOS's package manager as a user has it: DOSDIR and its stock PKG.CFG
// (DIR PROGS C:\: a PROGS package goes to C:\NAME).
const PKG_DIR = path.join(REALDOS, 'pkg');
const DOSDIR = 'SVARDOS';
const PKG_FILES = Object.fromEntries(['PKG.EXE', 'PKG.LNG', 'PKG.CFG'].map((name) =>
  [`${DOSDIR}/${name}`, fs.readFileSync(path.join(PKG_DIR, name))]));
// Whether the shell's DEL deletes a hidden file (the README tells users):
// SvarCOM's does, FreeCOM's says "File not found".
const DEL_TAKES_HIDDEN = { freedos: false, edrdos: true };
const PKG_LINES = [`SET DOSDIR=C:\\${DOSDIR}`, `PATH A:\\;C:\\;C:\\${DOSDIR}`];

// Every name on C: (directories end in "/"), after QEMU has ended.
function diskNames(session) {
  session.assertClosed();
  const out = execFileSync('mdir', ['-/', '-a', '-b', '-i', `${session.hardDisk}@@${DISK.offset}`, '::/'],
    { env: { ...process.env, MTOOLS_NO_VFAT: '1', MTOOLS_SKIP_CHECK: '1' } }).toString('latin1');
  return out.split(/\r?\n/).map((line) => line.trim().replace(/^::\//, '')).filter(Boolean).sort();
}

// Types a command whose output scrolls its own line away (PKG lists every
// file) and waits for the prompt under a line that matches pattern.
async function runUntil(session, commandLine, pattern) {
  await session.run(commandLine, { wait: false });
  let seen = [];
  try {
    return await session.waitFor(async () => {
      const screen = await session.atPrompt();
      if (!screen) return null;
      seen = await session.screenLines(screen);
      return seen.slice(0, screen.cursor.row - 1).filter(Boolean).reverse().find((line) => pattern.test(line));
    }, { what: `"${commandLine}" to end with ${pattern}`, timeoutMs: 60000 });
  } catch (error) {
    error.message += `\n--- last screen at the prompt ---\n${seen.join('\n')}`;
    throw error;
  }
}

// The lines of the README's AUTOEXEC.BAT example: the indented block after
// the line that names AUTOEXEC.BAT.
function autoexecExample(readme) {
  const lines = readme.split('\r\n');
  const at = lines.findIndex((line) => /AUTOEXEC\.BAT:$/.test(line));
  assert.ok(at >= 0, 'the README shows AUTOEXEC.BAT lines');
  const block = [];
  for (const line of lines.slice(at + 2)) {
    if (!/^ {4}\S/.test(line)) break;
    block.push(line.trim());
  }
  return block;
}

test(`${r.kernel}: PKG installs MIRELAP.ZIP, AUTOEXEC's lines from the README start it, a font loads, PKG rm leaves only the swap file`, async (t) => {
  const zip = fs.readFileSync(distFile('MIRELAP.ZIP'));
  const entries = readStoredZip(zip);
  const swapBytes = swapFileBytes(process.env.MIRELAP_COM || 'build/dos/MIRELAP.COM');
  const before = { 'MIRELAP.ZIP': zip, ...PKG_FILES, ...probes('glyphs', 'fattr') };

  // 1. The installation, typed at the prompt.
  const install = await startQemu({ kernel: r.kernel, files: before, autoexec: PKG_LINES });
  t.after(() => install.close());
  const installed = await runUntil(install, 'pkg install mirelap.zip', /^Package mirelap installed/);
  assert.equal(installed, `Package mirelap installed: 0 errors, ${entries.size} files extracted.`);
  await install.close();
  const readme = install.readText(`${DOSDIR}/DOC/MIRELAP/README.TXT`);
  assert.ok(readme, `the README in %DOSDIR%\\DOC\\MIRELAP:\n${diskNames(install).join('\n')}`);
  for (const [name, data] of entries) {
    const where = name.replace(/^PROGS\//, '').replace(/^(DOC|APPINFO)\//, `${DOSDIR}/$1/`);
    const got = install.readFile(where);
    assert.ok(got, `${name} installed as C:\\${where.replace(/\//g, '\\')}`);
    // PKG adds the list of the files it installed to the description.
    if (!name.startsWith('APPINFO/')) assert.deepEqual(Buffer.from(got), data, where);
  }

  // 2. The next boot runs the README's AUTOEXEC.BAT lines.
  const lines = autoexecExample(readme);
  assert.deepEqual(lines, ['CD \\MIRELAP', 'MIRELAP', 'CD \\']);
  const session = await startQemu({ kernel: r.kernel, hardDiskFrom: install.hardDisk, autoexec: [...PKG_LINES, ...lines] });
  t.after(() => session.close());
  const start = await session.atPrompt();
  assert.ok((await session.screenLines(start)).includes(m.BANNER), 'the banner from the start-up lines');
  await m.openMenu(session);
  await session.key('end'); // the window's last row: OMBLIX
  await m.waitForMenu(session, { scroll: 0, selected: 14 });
  await session.key('ret');
  await m.waitForScreenBack(session, start);
  await session.run('glyphs loaded.fnt');
  await session.powerOff();
  const loaded = session.readFile('LOADED.FNT');
  assert.ok(loaded, 'GLYPHS wrote its dump');
  const omblix = entries.get('PROGS/MIRELAP/OMBLIX.F16');
  assert.deepEqual(Buffer.from(loaded.subarray(0, 255 * 16)), Buffer.from(omblix.subarray(0, 255 * 16)),
    'the character generator holds the first 255 glyphs of C:\\MIRELAP\\OMBLIX.F16');
  assert.deepEqual(session.entry('MIRELAP.SWP'), { size: swapBytes }, 'the swap file in C:\\, its size as the README gives it');
  assert.ok(readme.includes(`${swapBytes.toLocaleString('en-US')} bytes`), 'the README gives the swap file\'s size');

  // 3. After the power-off, a boot without Mirelap: PKG rm leaves the swap
  // file, hidden and whole; then DEL as the README tells of it.
  const removal = await startQemu({ kernel: r.kernel, hardDiskFrom: session.hardDisk, autoexec: PKG_LINES });
  t.after(() => removal.close());
  await runUntil(removal, 'pkg rm mirelap', /^Package mirelap has been removed\.$/);
  await removal.run('fattr mirelap.swp swp.txt');
  const swap = /^ATTR=([0-9A-F]{2}) FOUND=1 FATTR=[0-9A-F]{2} SIZE=([0-9A-F]{8})/.exec(await removal.typeFile('swp.txt'));
  assert.ok(swap, 'C:\\MIRELAP.SWP is still there after PKG rm');
  assert.equal(Number.parseInt(swap[1], 16) & 2, 2, 'and hidden');
  assert.equal(Number.parseInt(swap[2], 16), swapBytes);
  await removal.run('del mirelap.swp');
  await removal.close();
  const left = [...Object.keys(before), 'LOADED.FNT', 'SWP.TXT', `${DOSDIR}/`, `${DOSDIR}/APPINFO/`];
  if (!DEL_TAKES_HIDDEN[r.kernel]) left.push('MIRELAP.SWP');
  assert.deepEqual(diskNames(removal), left.sort(), 'nothing of the package left; the swap file as DEL left it');
});

test(`${r.kernel}: the boot floppy starts into the sample screen with Mirelap loaded, and the menu opens`, async (t) => {
  if (r.kernel !== 'freedos') {
    t.skip('the boot floppy carries its own FreeDOS kernel: one boot covers it');
    return;
  }
  const session = await startQemu({
    bootFloppy: distFile('MIRELAP.IMG'),
    ready: async (s) => {
      const screen = await s.atPrompt();
      return screen && (await s.screenLines(screen)).includes(m.BANNER) && screen;
    },
  });
  t.after(() => session.close());

  const before = await session.atPrompt();
  const lines = await session.screenLines(before);
  assert.equal(lines[0], 'Mirelap demo drive', 'the sample screen');
  assert.equal(lines[before.cursor.row - 1], 'A:\\>');
  await m.openMenu(session);
  await session.key('esc');
  await m.waitForScreenBack(session, before);

  await session.close();
  const root = execFileSync('mdir', ['-a', '-b', '-i', session.floppy, '::/'], { env: { ...process.env, MTOOLS_NO_VFAT: '1' } });
  assert.match(root.toString('latin1'), /^::\/MIRELAP\.SWP$/m, 'the swap file in the root of A:');
});
