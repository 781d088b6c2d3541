'use strict';
// needs: dosbox
// Without expanded memory the sleeping image goes to a hidden swap file in
// the root of the start-up drive, twice the image's size, and every
// activation comes back from it. Folder drives do not keep DOS attributes,
// so the hidden attribute is checked on a FAT floppy image.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { finish } = require('./lib/suite');
const { mirelapCom, probes, catalogueFonts, fatImage, checkFatImage, mirelapSymbol, expectedSwapBytes } = require('./lib/fixtures');
const { Screen, screenText } = require('./lib/screen');
const { startSession } = require('./lib/emulator');
const { backend } = require('./lib/suite');
const { heardFallbackCue } = require('./lib/sound');
const m = require('./lib/mirelap');

after(finish);

// FATTR's report: { hidden, readOnly, system, size } or null when missing.
async function swapFile(session, path, report) {
  await session.run(`c:\\fattr ${path} c:\\${report}`);
  const text = await session.waitForText(report.toUpperCase());
  const match = /^ATTR=([0-9A-F]{2}) FOUND=1 FATTR=([0-9A-F]{2}) SIZE=([0-9A-F]{8})/.exec(text);
  if (!match) return null;
  const attributes = Number.parseInt(match[2], 16);
  assert.equal(match[1], match[2], 'both DOS calls see the same attributes');
  return {
    readOnly: Boolean(attributes & 1), hidden: Boolean(attributes & 2), system: Boolean(attributes & 4),
    size: Number.parseInt(match[3], 16),
  };
}

function checkSwapSize(size) {
  // Twice the image: the program's memory beyond the resident part, as the
  // linker's symbols give it.
  assert.equal(size, expectedSwapBytes(), 'the swap file holds two copies of the image');
}

test('without expanded memory, started from A:\\ on a FAT disk: a hidden A:\\MIRELAP.SWP, and the pop-up works from it', async (t) => {
  const fonts = catalogueFonts();
  const image = fatImage({ 'MIRELAP.COM': mirelapCom(), ...fonts }, { readOnly: ['TARNE.BIN'] });
  const session = await m.startMachine({ ems: false, fonts: {}, files: { 'DISK.IMG': image },
    autoexec: ['imgmount a disk.img -t floppy'] });
  t.after(() => session.close());
  await session.run('a:');
  assert.equal(await swapFile(session, 'a:\\mirelap.swp', 's0.txt'), null, 'no swap file before the start');
  assert.deepEqual(await m.startMirelap(session), { type: 3, code: 0 });
  const swap = await swapFile(session, 'a:\\mirelap.swp', 's1.txt');
  assert.ok(swap, 'A:\\MIRELAP.SWP exists while the program is resident');
  assert.ok(swap.hidden, 'the swap file is hidden');
  checkSwapSize(swap.size);
  t.diagnostic(`swap file: ${swap.size} bytes (image ${swap.size / 2} bytes)`);

  // An activation from the swap file: the read-only TARNE.BIN on A:\ loads
  // over the running program, which runs on.
  await m.startCounter(session);
  await m.openMenu(session);
  const tarne = m.loadedGlyphs(fonts['TARNE.BIN'], session.builtinFont);
  await m.closeMenuOverCounter(session, { key: m.Key.Enter, font: tarne, shownFont: session.builtinFont });
  await m.openMenu(session, { font: tarne });
  const status = await m.closeMenuOverCounter(session, { shownFont: tarne });
  assert.equal(status.memory, 'OK', 'the program\'s memory came back from the swap whole');
  assert.equal(await m.quitCounter(session), '1071 ');
  assert.deepEqual(await swapFile(session, 'a:\\mirelap.swp', 's2.txt'), swap, 'the swap file stays as it was');
  assert.deepEqual(await m.queryAnswer(session), { ax: '5003', dx: '0000' });
});

test('without expanded memory on a folder drive: C:\\MIRELAP.SWP stays through a refused start and an activation', async (t) => {
  const session = await m.startMachine({ ems: false });
  t.after(() => session.close());
  assert.deepEqual(await m.startMirelap(session), { type: 3, code: 0 });
  const size = await session.fileSize('MIRELAP.SWP');
  assert.notEqual(size, null, 'the swap file is there');
  checkSwapSize(size);
  assert.deepEqual(await m.startMirelap(session), { type: 0, code: 0 });
  assert.equal(await session.fileSize('MIRELAP.SWP'), size);
  await m.startCounter(session);
  await m.openMenu(session);
  await m.closeMenuOverCounter(session);
  assert.equal(await m.quitCounter(session), '1071 ');
});

// The handle stays open for the whole resident life; the directory entry
// must still describe the filled file (size and clusters), or a disk check
// run while resident, or a machine switched off, loses its clusters.
// DOSBox's own DOS writes the entry at every write anyway, so here this
// shows both ways of committing (AH=68h on DOS 5; the closed duplicate on
// DOS 3.10) keep the file whole; a real DOS shows the difference.
for (const version of [null, '3 10']) {
  test(`the swap file's directory entry holds its size and clusters while resident (DOS ${version ? version.replace(' ', '.') : 'as started'})`, async (t) => {
    const image = fatImage({ 'MIRELAP.COM': mirelapCom() });
    const session = await m.startMachine({ ems: false, fonts: {}, files: { 'DISK.IMG': image },
      autoexec: ['imgmount a disk.img -t floppy', ...(version ? [`ver set ${version}`] : [])] });
    t.after(() => session.close());
    await session.run('a:');
    assert.deepEqual(await m.startMirelap(session), { type: 3, code: 0 });
    const swap = await swapFile(session, 'a:\\mirelap.swp', 's1.txt');
    assert.ok(swap, 'the swap file is there');
    checkSwapSize(swap.size);
    const disk = checkFatImage(await session.readFile('DISK.IMG'));
    assert.equal(disk.sizes['MIRELAP.SWP'], swap.size, `the directory entry: ${JSON.stringify(disk.sizes)}`);
    assert.ok(disk.clean, `fsck.vfat -n on the disk while resident:\n${disk.report}`);
    // Activations from the committed file still work.
    await m.openMenu(session);
    await m.closeMenuAtPrompt(session);
  });
}

// The bytes a wake and a sleep move through the swap file, counted by
// IOCOUNT on INT 21h (loaded first, so the kernel's calls go through it):
// the interrupted program's memory under the image's used part out at the
// wake and back at the sleep; the image in at the wake up to its screen
// buffers, and its kept part (data, stack, variables) in at the wake and
// out at the sleep; the 1,024-byte vector table read and written back at
// each. The screen buffers, the growth start-up adds and the installation's
// code never move. A little room for the probes' own reports.
async function bytesMoved(session, report) {
  await session.run(`c:\\iocount c:\\${report}`);
  return Number.parseInt(/^BYTES=([0-9A-F]{8})/.exec(await session.waitForText(report.toUpperCase()))[1], 16);
}

test('an activation from the swap file moves the program\'s memory, the image but its screen buffers, and the vectors', async (t) => {
  const session = await m.startMachine({ ems: false, files: probes('iocount') });
  t.after(() => session.close());
  await session.run('c:\\iocount');
  assert.deepEqual(await m.startMirelap(session), { type: 3, code: 0 });
  const used = mirelapSymbol('ImageUsedBytes');
  const read = mirelapSymbol('ImageReadBytes');
  const kept = mirelapSymbol('ImageKeptBytes');
  assert.ok(read + kept < used, `the image read (${read}) and kept (${kept}) leave out its screen buffers (used part ${used})`);
  const before = await bytesMoved(session, 'b1.txt');
  await m.openMenu(session);
  await m.closeMenuAtPrompt(session);
  const moved = (await bytesMoved(session, 'b2.txt')) - before;
  t.diagnostic(`bytes moved by one activation: ${moved} (used part ${used}, read ${read}, kept ${kept})`);
  // At least the program's memory out and in and the vectors; at most that,
  // the image in up to its buffers and its kept part in and out, and the
  // probes' reports (the shell's own reads between two commands come and
  // go by 256 bytes on DOSBox, so no exact figure is asserted).
  const least = 2 * used + 4 * 1024;
  const most = least + read + 2 * kept + 1024;
  assert.ok(moved >= least && moved <= most,
    `${moved} bytes moved; the program's memory out and in and the vectors are ${least}, ` +
    `with the image in and its kept part in and out at most ${most}`);
  assert.ok(most < 4 * used + 4 * 1024, 'less than the whole used part out and in twice');
});

// WATCH, loaded after Mirelap, counts DOS calls in its own memory and in a
// witness outside every program's memory. The wake takes the vectors away
// from it before its memory goes to the swap file, so it cannot run on
// (here: count the kernel's own DOS calls of the swap) after its memory was
// written and come back older than it left it.
test('without expanded memory, a driver loaded after Mirelap gets its memory back as it left it', async (t) => {
  const session = await m.startMachine({ ems: false });
  t.after(() => session.close());
  assert.deepEqual(await m.startMirelap(session), { type: 3, code: 0 });
  await session.run('watch');
  await session.run('watch w0.txt');
  assert.match(await session.waitForText('W0.TXT'), /^SAME /, 'the witness follows the counter');
  await m.openMenu(session);
  await m.closeMenuAtPrompt(session);
  await session.run('watch w1.txt');
  assert.match(await session.waitForText('W1.TXT'), /^SAME /, 'the driver\'s memory came back as it left it');
});

// JAM puts a read-only file (holding a copy of the vectors and the swap
// stamp) under the resident copy's swap-file handle: the wake finds the swap
// file by name and its stamp, exchanges the first vector chunk and then
// cannot write it back. Part of
// the exchange is done, so the machine halts, with the message written
// through the video BIOS (DOS may not be callable at a wake).
test('without expanded memory, a swap that fails in the middle of an exchange halts with "TSR Error: HALT"', async (t) => {
  const session = await m.startMachine({ ems: false });
  t.after(() => session.close());
  assert.deepEqual(await m.startMirelap(session), { type: 3, code: 0 });
  const stampOffset = mirelapSymbol('ImageSwapStampOffset');
  const chunk = mirelapSymbol('KernelTransferBytes');
  await session.run(['jam', mirelapSymbol('KernelSwapHandle'), mirelapSymbol('KernelSwapStamp'), stampOffset, chunk]
    .map((value) => (typeof value === 'number' ? value.toString(16) : value)).join(' '));
  await session.waitFor(async () => (await session.fileSize('JAM.DAT')) === stampOffset + chunk, { what: 'JAM.DAT' });
  await session.hotKey();
  const lines = await session.waitFor(async () => {
    const text = screenText(new Screen(await session.screenshot()), session.builtinFont);
    return text.some((line) => line.includes('TSR Error: HALT')) && text;
  }, { what: '"TSR Error: HALT" on the screen', timeoutMs: 8000 });
  assert.ok(!lines.some((line) => line.includes('TARNE')), 'no window opens');
  // The machine stops with interrupts on, so the BIOS still takes
  // Ctrl+Alt+Del: seen by hand on DOSBox-X, whose BIOS restarts (the
  // start-up lines run again), but its WebAssembly build then crashes
  // ("memory access out of bounds"), so it is not checked here; DOSBox's
  // BIOS does not act on Ctrl+Alt+Del.
});

// Faults of the swap file. Started without expanded memory from a drive
// where the swap file cannot be created, the start fails: the cause and
// "Mirelap is not loaded." where the banner would be, exit code 2, and
// nothing stays: the same free memory and vectors as before, no file left
// behind, no answer to the installation query. A swap file that has gone
// while the program sleeps makes the next hot key decline the wake.

// The read-only drive is a folder mounted as a CD-ROM drive: this build of
// DOSBox accepts `mount d ro -ro` but still lets DOS create files there (the
// swap file was created and the program went resident).
test('started from a read-only drive without expanded memory: the start fails with the cause and exit code 2, and nothing stays', async (t) => {
  const session = await startSession({
    backend,
    ems: false,
    files: { 'ro/MIRELAP.COM': mirelapCom(), ...probes('glyphs', 'freemem', 'vectors', 'run', 'query') },
    autoexec: ['glyphs builtin.bin', 'mount d ro -t cdrom', 'freemem m0.txt', 'vectors v0.bin', 'd:',
      'c:\\run c:\\r.txt mirelap.com', 'c:', 'freemem m1.txt', 'vectors v1.bin', 'query q.txt'],
  });
  t.after(() => session.close());
  const builtin = await session.waitForFile('BUILTIN.BIN');
  const screenLines = async () => screenText(new Screen(await session.screenshot()), builtin);
  const cause = 'Cannot create D:\\MIRELAP.SWP: the disk is write-protected or full.';
  const lines = await session.waitFor(async () => {
    const seen = (await screenLines()).map((line) => line.trimEnd());
    return seen.includes(cause) && seen;
  }, { what: 'the cause of the failed start on the screen', timeoutMs: 5000 });
  assert.equal(lines[lines.indexOf(cause) + 1], 'Mirelap is not loaded.', lines.join('\n'));
  assert.ok(!lines.some((line) => line.includes('Font List available')), 'no banner');
  assert.equal(await session.waitForReport('R.TXT'), 'EXIT=0002\r\n', 'an ordinary end (not resident), exit code 2');
  assert.equal(await session.waitForReport('M1.TXT'), await session.waitForReport('M0.TXT'), 'the same free memory');
  assert.deepEqual(Buffer.from(await session.waitForFile('V1.BIN')), Buffer.from(await session.waitForFile('V0.BIN')),
    'the same vectors');
  assert.equal(await session.waitForReport('Q.TXT'), 'AX=C000 DX=00FD\r\n', 'nothing answers the query');
  const left = [...(await session.files()).keys()].filter((name) => name.startsWith('RO/') && name !== 'RO/MIRELAP.COM');
  assert.deepEqual(left, [], 'no file is left on the drive');
});

// The swap file deleted behind the resident copy's back: at the next wake
// the kernel looks for it by its path before anything has moved, and
// declines the wake instead of reading and writing through a handle whose
// clusters DOS has freed (on a FAT disk they may belong to other files by
// then). Nothing of the foreground is lost: the kernel sounds the fallback
// cue, and the program stays asleep and answers the query; every later
// press declines the same way.

// Where the swap file lies: a folder of the host, or a FAT disk image.
const DRIVES = [
  ['a folder drive', false],
  ['a FAT disk', true],
];

for (const [drive, fat] of DRIVES) {
  test(`the swap file deleted while resident, on ${drive}: the hot key declines with the fallback cue, and the program stays asleep`,
    async (t) => {
    const files = { ...probes('glyphs', 'fattr', 'query', 'unlink') };
    const autoexec = ['glyphs builtin.bin'];
    if (fat) {
      files['DISK.IMG'] = fatImage({ 'MIRELAP.COM': mirelapCom() });
      autoexec.push('imgmount a disk.img -t floppy', 'a:', 'mirelap', 'c:\\unlink mirelap.swp',
        'c:\\fattr a:\\mirelap.swp c:\\gone.txt', 'c:');
    } else {
      files['MIRELAP.COM'] = mirelapCom();
      autoexec.push('mirelap', 'del mirelap.swp', 'fattr mirelap.swp gone.txt');
    }
    const session = await startSession({ backend, ems: false, files, autoexec });
    t.after(() => session.close());
    const builtin = await session.waitForFile('BUILTIN.BIN');
    assert.match(await session.waitForReport('GONE.TXT'), /FOUND=0/, 'the swap file is gone');
    for (const press of [1, 2]) {
      const from = session.soundSamples.length;
      await session.hotKey();
      await session.waitFor(() => heardFallbackCue(session.soundSamples.slice(from), session.soundRate),
        { what: `the fallback cue after press ${press}`, timeoutMs: 8000 });
      assert.equal(await m.menuFrameShown(session, builtin), false, 'no window opens');
      const text = screenText(new Screen(await session.screenshot()), builtin);
      assert.ok(!text.some((line) => line.includes('TSR Error')), 'no halt');
      await session.run(`query q${press}.txt`);
      assert.equal(await session.waitForReport(`Q${press}.TXT`), 'AX=C001 DX=00FC\r\n', 'still resident and asleep');
    }
  });
}
