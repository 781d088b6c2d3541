'use strict';
// needs: none
// Starting MIRELAP.COM: the banner, going resident with exit code 0, the
// refusal of a second copy, the installation query's answer, the memory it
// keeps (by FREEMEM, and on a real kernel by MEM), and no swap file while
// expanded memory holds the image; starts refused for the processor, the
// DOS version or the memory, each with its message and its exit code. On a
// real DOS also the window at the shell's prompt (the shell waits inside
// DOS with InDOS set, so only the idle call can serve it) and over a
// running program, Enter with the glyphs read back from plane 2, Escape; the
// screen, the cursor and the program's memory given back; activations in a
// row; Enter on screens of 8-, 14- and 16-line cells, each loading its own
// file.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { finish } = require('./lib/suite');
const m = require('./lib/mirelap');
const r = require('./lib/realdos');
const { probes, mirelapCom, buildFootprint, patternFont } = require('./lib/fixtures');
const { backend, needs, startSession } = require('./lib/session');

const { BANNER, REFUSAL, NOT_LOADED } = m;

// The message of a refused start and "Mirelap is not loaded." on the next
// line, with no banner.
function assertRefusalLines(lines, message) {
  const at = lines.indexOf(message);
  assert.ok(at >= 0, `"${message}" on a line of its own:\n${lines.join('\n')}`);
  assert.equal(lines[at + 1], NOT_LOADED, `"${NOT_LOADED}" on the next line:\n${lines.join('\n')}`);
  assert.ok(!lines.includes(BANNER), 'no banner');
}

// On a real kernel the memory is also read by MEM /C, around a start in a
// DOS block too small for the image's data and stack (TIGHT: 25 KB with
// another block above it), which the DOSBox back-ends show in a machine of
// their own below.
test('nothing answers the query before the start; the first start announces the hot key and stays resident with code 0, answering C001h/00FCh; a second start is refused with code 0', async (t) => {
  const realKernel = !needs('real-kernel');
  const session = await m.startMachine(realKernel ? { tools: ['mem'], files: probes('tight') } : {});
  t.after(() => session.close());
  assert.deepEqual(await m.queryAnswer(session), { ax: 'C000', dx: '00FD' }, 'nothing answers before');
  let before = null;
  if (realKernel) {
    before = await r.memReport(session);
    assert.ok(!before.modules.has('MIRELAP'));
    const tight = await session.run('tight t.txt 25 mirelap.com');
    assertRefusalLines(tight, 'Not enough memory to start Mirelap.');
    assert.match(await session.typeFile('t.txt'), /EXIT=000C MCB=OK/, 'an ordinary end with code 12, the next block whole');
    const refused = await r.memReport(session);
    assert.ok(!refused.modules.has('MIRELAP'), `MEM lists no MIRELAP:\n${refused.lines.join('\n')}`);
    assert.equal(refused.free, before.free, 'the refused start keeps nothing');
  }

  const first = await m.startMirelap(session);
  assert.deepEqual([first.type, first.code], [3, 0], 'stays resident (DOS end type 3) with exit code 0');
  const firstLines = await m.linesAfter(session, first.lines);
  assert.ok(firstLines.includes(BANNER), `the banner on a line of its own:\n${firstLines.join('\n')}`);
  assert.ok(!firstLines.includes(REFUSAL));
  // Before the first activation.
  assert.deepEqual(await m.queryAnswer(session), { ax: 'C001', dx: '00FC' });
  let resident = null;
  if (realKernel) {
    resident = await r.memReport(session);
    const footprint = resident.modules.get('MIRELAP');
    assert.equal(footprint, buildFootprint(), `MEM /C lists MIRELAP with the build's footprint:\n${resident.lines.join('\n')}`);
    assert.equal(before.free - resident.free, footprint, 'the free memory went down by what MIRELAP holds');
    t.diagnostic(`footprint by MEM /C on ${r.kernel}: ${footprint} bytes`);
  }

  const second = await m.startMirelap(session);
  assert.deepEqual([second.type, second.code], [0, 0], 'ends normally with exit code 0');
  const secondLines = await m.linesAfter(session, second.lines);
  assert.ok(secondLines.includes(REFUSAL), `the refusal on a line of its own:\n${secondLines.join('\n')}`);
  // DOSBox's lines are the whole screen, the first start's banner still on
  // it; QEMU's the second start's own.
  const earlierBanners = second.lines ? 0 : 1;
  assert.equal(secondLines.filter((line) => line === BANNER).length, earlierBanners, 'no second banner');
  if (session.stdout !== undefined) {
    // The messages go to the screen; the package's console output does not
    // carry them (recorded, not required).
    t.diagnostic(`banner in the console output: ${session.stdout.includes(BANNER)}`);
  }
  if (realKernel) {
    const after = await r.memReport(session);
    assert.equal(after.modules.get('MIRELAP'), resident.modules.get('MIRELAP'), 'the refused start keeps nothing');
    assert.equal(after.free, resident.free);
  }

  // The resident copy is unchanged and still answers (on a real kernel the
  // window at the prompt is a case of its own below, in another machine).
  assert.deepEqual(await m.queryAnswer(session), { ax: 'C001', dx: '00FC' });
  if (!realKernel) {
    await m.openMenu(session);
    await m.closeMenuAtPrompt(session);
  }
});

function changedVectors(before, after) {
  const changed = [];
  for (let v = 0; v < 256; v++) {
    if (Buffer.compare(Buffer.from(before.subarray(4 * v, 4 * v + 4)), Buffer.from(after.subarray(4 * v, 4 * v + 4))) !== 0) {
      changed.push(v.toString(16).padStart(2, '0') + 'h');
    }
  }
  return changed;
}

async function largestFreeParagraphs(session, report) {
  await session.run(`freemem ${report.toLowerCase()}`);
  const text = await session.waitForText(report);
  return Number.parseInt(/LARGEST=([0-9A-F]{4})/.exec(text)[1], 16);
}

// FREEMEM's and VECTORS's reports are read as the machine runs (MEM shows
// the footprint on a real kernel, above).
test('the resident footprint the build prints, hooked vectors, and a refused start that leaves memory and vectors alone', { skip: needs('dosbox') }, async (t) => {
  const session = await m.startMachine();
  t.after(() => session.close());
  const freeBefore = await largestFreeParagraphs(session, 'M1.TXT');
  await session.run('vectors v1.bin');
  const vectorsBefore = await session.waitForFile('V1.BIN');
  // Started from the prompt itself (not through RUN), so nothing else
  // takes memory between the two measurements.
  await session.run('mirelap');
  await session.run('vectors v2.bin');
  const vectorsAfter = await session.waitForFile('V2.BIN', { timeoutMs: 20000 });
  const freeAfter = await largestFreeParagraphs(session, 'M2.TXT');
  const footprint = (freeBefore - freeAfter) * 16;
  const hooked = changedVectors(vectorsBefore, vectorsAfter);
  console.log(`[${session.backend}] resident footprint: ${footprint} bytes (${freeBefore - freeAfter} paragraphs); vectors hooked: ${hooked.join(' ')}`);
  t.diagnostic(`resident footprint: ${footprint} bytes; vectors hooked: ${hooked.join(' ')}`);
  assert.equal(footprint, buildFootprint(), 'the free memory goes down by the footprint the build printed');
  assert.ok(hooked.includes('2fh'), 'the multiplex interrupt is hooked');

  await session.run('mirelap');
  await session.run('vectors v3.bin');
  const vectorsRefused = await session.waitForFile('V3.BIN', { timeoutMs: 20000 });
  assert.deepEqual(changedVectors(vectorsAfter, vectorsRefused), [], 'a refused start hooks nothing');
  assert.equal(await largestFreeParagraphs(session, 'M3.TXT'), freeAfter, 'a refused start keeps no memory');
});

// These two need nothing loaded before Mirelap: they share one machine with
// it resident (with expanded memory), each leaving it asleep at the prompt.
const shared = m.sharedMachine({ ems: true });

test('with expanded memory no swap file is made, and the pop-up works', { skip: needs('ems') }, async (t) => shared(async (session) => {
  await m.openMenu(session);
  await m.closeMenuAtPrompt(session);
  await session.run('fattr c:\\mirelap.swp swap.txt');
  assert.match(await session.waitForText('SWAP.TXT'), /FOUND=0/);
  assert.equal(await session.fileSize('MIRELAP.SWP'), null);
}));

// The page map is kept in the kernel's own buffer (the manager's partial
// map of the one physical page it uses), not in the manager's save area for
// its handle: a manager whose save areas are used up refuses that save, and
// the wake would have nowhere to keep the map.
test('with expanded memory, a wake needs none of the manager\'s save areas', { skip: needs('ems') }, async (t) => shared(async (session) => {
  await session.run('emsmap e.txt');
  assert.equal(await session.waitForText('E.TXT'), 'AH=00\r\n', 'the save area of the resident copy\'s handle is taken');
  await m.openMenu(session);
  await m.closeMenuAtPrompt(session);
  await m.openMenu(session);
  await m.closeMenuAtPrompt(session);
  assert.deepEqual(await m.queryAnswer(session), { ax: '5003', dx: '00FC' }, 'still resident, after two activations');
}, { last: true }));

// Start-up refusals on DOSBox's shell: below DOS 3.1 (the kernel relies on
// the extended error and the critical-error flag of 3.1; DOSBox's VER SET
// makes such a DOS), and a DOS block too small for the image's data and
// stack (the real kernels show it above). Each writes its message and
// "Mirelap is not loaded." on the next line, ends normally (DOS end type 0)
// with its own exit code, and leaves nothing resident, no swap file, and
// the memory control blocks whole.
async function refusedStart(t, { autoexec = [], command, report, message }) {
  const session = await m.startMachine({ ems: false, files: probes('tight'), autoexec });
  t.after(() => session.close());
  await session.run(command);
  const text = await session.waitForText(report, { timeoutMs: 20000 });
  assertRefusalLines(await m.linesAfter(session), message);
  assert.deepEqual(await m.queryAnswer(session), { ax: 'C000', dx: '00FD' }, 'nothing answers the query');
  assert.equal(await session.fileSize('MIRELAP.SWP'), null, 'no swap file');
  return text;
}

test('below DOS 3.1 the start is refused with a message and exit code 11, and nothing stays', { skip: needs('dosbox') }, async (t) => {
  const text = await refusedStart(t, {
    autoexec: ['ver set 3 0'], command: 'c:\\run c:\\r.txt mirelap.com', report: 'R.TXT',
    message: 'Mirelap needs DOS 3.1 or later.',
  });
  assert.match(text, /^EXIT=000B/, 'a normal end with exit code 11');
});

test('in a DOS block too small for its data and stack the start is refused with exit code 12, and the next block stays whole', { skip: needs('dosbox') }, async (t) => {
  const text = await refusedStart(t, {
    command: 'c:\\tight c:\\t.txt 25 mirelap.com', report: 'T.TXT',
    message: 'Not enough memory to start Mirelap.',
  });
  assert.match(text, /^EXIT=000C MCB=OK/, 'a normal end with exit code 12');
});

// An 8086: DOSBox-X's cputype=8086 (DOSBox has no processor older than the
// 386, and DOSBox-X's 80186 and 286 ran the harness out of memory at boot).
// The probes are 386 code, so the shell's errorlevel tests give the exit
// code ("IF ERRORLEVEL n" holds for n and above) and the console output the
// lines, which DOS function 09h writes there too (the session starts once
// the start-up lines have run).
test('on an 8086 the start is refused with a message and exit code 10', { skip: needs('8086') }, async (t) => {
  const session = await startSession({
    backend, ems: false, cputype: '8086', files: { 'MIRELAP.COM': mirelapCom() },
    autoexec: ['mirelap', 'if errorlevel 11 echo EXIT ABOVE 10', 'if not errorlevel 10 echo EXIT BELOW 10'],
  });
  t.after(() => session.close());
  const lines = session.stdout.split(/\r?\n/).map((line) => line.trimEnd());
  assertRefusalLines(lines, 'Mirelap needs an 80386 or later processor.');
  assert.ok(!lines.some((line) => /^EXIT (ABOVE|BELOW) 10$/.test(line)), `exit code 10:\n${lines.join('\n')}`);
});

// On a real DOS, the window at the prompt and over a program share one
// machine, Mirelap loaded by the start-up lines after the built-in glyphs
// were read; the case at the prompt ends it.
const machine = m.sharedMachine({
  autoexec: ['glyphs builtin.fnt', 'mirelap'],
  files: { ...probes('lines'), 'TARNE.F14': companionFont(60, 14), 'TARNE.F08': companionFont(61, 8) },
}, async () => {});
after(async () => {
  await shared.close();
  await machine.close();
  finish();
});

// Glyphs of 14 or 8 lines for TARNE, the name the window highlights first:
// the first lines of a pattern font's glyphs.
function companionFont(seed, height) {
  const font = patternFont(seed);
  const companion = new Uint8Array(256 * height);
  for (let c = 0; c < 256; c++) companion.set(font.subarray(c * 16, c * 16 + height), c * height);
  return companion;
}

// The checksum GLYPHS writes with a line count: h x 31 + byte over the first
// lines of glyphs 0 to 254.
function glyphSum(table, height) {
  let sum = 0;
  for (let c = 0; c < 255; c++) {
    for (let line = 0; line < height; line++) sum = (Math.imul(sum, 31) + table[c * height + line]) >>> 0;
  }
  return `SUM=${sum.toString(16).toUpperCase().padStart(8, '0')}`;
}

test('over a running program the window freezes it; Escape gives back its screen, cursor and its shape and memory; ten activations in a row', { skip: needs('qemu') }, (t) => machine(async (session) => {
  let status = await m.startCounter(session, { keys: 'ten.txt' });
  const before = await session.textScreen();
  assert.deepEqual(before.cursor, { row: 12, column: 41 });
  for (let round = 1; round <= 10; round++) {
    const start = await r.ticks(session);
    await session.hotKey();
    const shown = await m.waitForMenu(session);
    if (round === 1) t.diagnostic(`ticks from the hot key to the window over COUNTER: ${(await r.ticks(session)) - start} (polled)`);
    const frozen = m.counterStatus(shown);
    if (round === 1) {
      await r.pause(600);
      assert.equal(m.counterStatus(await session.textScreen()).count, frozen.count, 'the program is frozen');
    }
    await session.key('esc');
    const back = await m.waitForScreenBack(session, before, { skip: r.belowStatus });
    assert.deepEqual(back.cursor, before.cursor, 'the cursor where it was');
    assert.equal(back.cursorShape, before.cursorShape, 'the cursor\'s shape as it was');
    status = await m.waitForCount(session, frozen.count);
    assert.equal(status.memory, 'OK', `round ${round}: the program's memory as it left it`);
    assert.deepEqual([status.cursorRow, status.cursorColumn], [11, 40]);
  }
  // Keys typed after an activation reach the program, one each.
  await session.type('abc');
  await session.waitFor(async () => m.counterStatus(await session.textScreen()).key === '2E63', { what: 'COUNTER to read c' });
  await session.key('q');
  await session.waitForPrompt();
  assert.equal((await session.typeFile('ten.txt')).trim(), '1E61 3062 2E63 1071', 'the program read a, b, c and q, nothing of the pop-up');
}));

// SeaBIOS's VGA BIOS, like the emulators', leaves the rows alone on
// function 11h/00h: a 50-row screen stays 50 rows after the load.
test('Enter at the prompt on 50 rows of 8-line cells, 28 of 14 and 25 of 16 loads TARNE.F08, TARNE.F14 and TARNE.BIN, the rows kept', { skip: needs('qemu') }, (t) => machine(async (session) => {
  const files = { 8: companionFont(61, 8), 14: companionFont(60, 14), 16: patternFont(1) };
  for (const [index, { rows, height }] of [{ rows: 50, height: 8 }, { rows: 28, height: 14 }, { rows: 25, height: 16 }].entries()) {
    const report = `ROWS=${rows} HEIGHT=${height}`;
    // The mode set clears the screen, command line and all: wait for the
    // prompt alone.
    await session.run(`lines ${rows} l${index}.txt`, { wait: false });
    await session.waitForPrompt();
    assert.ok((await session.typeFile(`l${index}.txt`)).includes(report), `the screen made: ${report}`);
    const before = await session.atPrompt();
    await m.openMenu(session);
    await m.closeMenuAtPrompt(session, { before: before, key: 'ret' });
    await session.run(`glyphs s${index}.txt ${height}`);
    assert.ok((await session.typeFile(`s${index}.txt`)).includes(glyphSum(files[height], height)),
      `glyphs 0-254 hold the ${height}-line file's lines in plane 2`);
    await session.run(`lines 0 r${index}.txt`);
    assert.ok((await session.typeFile(`r${index}.txt`)).includes(report), `rows and cell height kept: ${report}`);
  }
}));

test('at the prompt the window opens from the idle call; Enter loads the font into plane 2, Escape brings the built-in font back', { skip: needs('real-kernel') }, (t) => machine(async (session) => {
  const prompt = await session.atPrompt();
  const start = await r.ticks(session);
  await session.hotKey();
  await m.waitForMenu(session);
  t.diagnostic(`ticks from the hot key to the window at the prompt: ${(await r.ticks(session)) - start} (polled)`);
  // The screen as it came back, before the query that tells the sleep runs.
  const back = await m.closeMenuAtPrompt(session, { before: prompt });
  assert.deepEqual(back.cursor, prompt.cursor, 'the cursor back where the prompt left it');

  // Down, Down: GWIMBO (the third name, pattern font 3); Enter loads it.
  const beforeLoad = await session.atPrompt();
  await m.openMenu(session);
  await session.keys(['down', 'down']);
  await m.waitForMenu(session, { selected: 3 });
  await m.closeMenuAtPrompt(session, { before: beforeLoad, key: 'ret' });
  await session.run('glyphs loaded.fnt');
  const beforeEscape = await session.atPrompt();
  await m.openMenu(session);
  await m.closeMenuAtPrompt(session, { before: beforeEscape });
  await session.run('glyphs escaped.fnt');
  await session.close();

  const builtin = session.readFile('BUILTIN.FNT');
  assert.equal(builtin.length, 4096);
  assert.deepEqual(session.readFile('LOADED.FNT'), m.loadedGlyphs(patternFont(3), builtin),
    'the first 255 glyphs of GWIMBO.BIN in plane 2, glyph 255 as before');
  assert.deepEqual(session.readFile('ESCAPED.FNT'), builtin, 'Escape brought the built-in font back');
}, { last: true }));
