'use strict';
// needs: real-kernel
// The main cases on a real DOS: installation, the refusal of a second copy,
// a start refused for want of memory, the exit codes and the footprint as
// MEM reports it; the window at the
// shell's prompt (the shell waits inside DOS with InDOS set, so only the
// idle call can serve it) and over a running program; Enter with the glyphs
// read back from plane 2, Escape; the screen, the cursor and the program's
// memory given back; activations in a row; Enter on screens of 8-, 14- and
// 16-line cells, each loading its own file.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { finish } = require('../lib/suite');
const { patternFont, probes, buildFootprint } = require('../lib/fixtures');
const m = require('../lib/mirelap');
const r = require('../lib/realdos');

// The window at the prompt and over a program share one machine, Mirelap
// loaded by the start-up lines after the built-in glyphs were read; the
// case at the prompt ends it.
const machine = m.sharedMachine({
  autoexec: ['glyphs builtin.fnt', 'mirelap'],
  files: { ...probes('lines'), 'TARNE.F14': companionFont(60, 14), 'TARNE.F08': companionFont(61, 8) },
}, async () => {});
after(async () => {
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

test(`${r.kernel}: refused in a small block with code 12, installs with code 0 and the banner, MEM shows the footprint, a second copy is refused with code 0`, async (t) => {
  const session = await m.startMachine({ tools: ['mem'], files: probes('tight') });
  t.after(() => session.close());
  assert.deepEqual(await m.queryAnswer(session), { ax: 'C000', dx: '00FD' }, 'nothing answers before');
  const before = await r.memReport(session);
  assert.ok(!before.modules.has('MIRELAP'));

  // In a DOS block too small for its data and stack (TIGHT: 25 KB with
  // another block above it): the message, then that nothing is loaded.
  const tight = await session.run('tight t.txt 25 mirelap.com');
  const at = tight.indexOf('Not enough memory to start Mirelap.');
  assert.ok(at >= 0 && tight[at + 1] === m.NOT_LOADED && !tight.includes(m.BANNER), tight.join('\n'));
  assert.match(await session.typeFile('t.txt'), /EXIT=000C MCB=OK/, 'an ordinary end with code 12, the next block whole');
  const refused = await r.memReport(session);
  assert.ok(!refused.modules.has('MIRELAP'), `MEM lists no MIRELAP:\n${refused.lines.join('\n')}`);
  assert.equal(refused.free, before.free, 'the refused start keeps nothing');

  const first = await m.startMirelap(session);
  assert.deepEqual([first.type, first.code], [3, 0], 'stays resident (end type 3) with code 0');
  assert.ok(first.lines.includes(m.BANNER), `the banner on a line of its own:\n${first.lines.join('\n')}`);
  assert.deepEqual(await m.queryAnswer(session), { ax: 'C001', dx: '00FC' });
  const resident = await r.memReport(session);
  const footprint = resident.modules.get('MIRELAP');
  assert.equal(footprint, buildFootprint(), `MEM /C lists MIRELAP with the build's footprint:\n${resident.lines.join('\n')}`);
  assert.equal(before.free - resident.free, footprint, 'the free memory went down by what MIRELAP holds');
  t.diagnostic(`footprint by MEM /C on ${r.kernel}: ${footprint} bytes`);

  const second = await m.startMirelap(session);
  assert.deepEqual([second.type, second.code], [0, 0], 'ends normally with code 0');
  assert.ok(second.lines.includes(m.REFUSAL), `the refusal:\n${second.lines.join('\n')}`);
  assert.ok(!second.lines.includes(m.BANNER));
  const after = await r.memReport(session);
  assert.equal(after.modules.get('MIRELAP'), footprint, 'the refused start keeps nothing');
  assert.equal(after.free, resident.free);
  assert.deepEqual(await m.queryAnswer(session), { ax: 'C001', dx: '00FC' });
});

test(`${r.kernel}: over a running program the window freezes it; Escape gives back its screen, cursor and memory; ten activations in a row`, (t) => machine(async (session) => {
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
test(`${r.kernel}: Enter at the prompt on 50 rows of 8-line cells, 28 of 14 and 25 of 16 loads TARNE.F08, TARNE.F14 and TARNE.BIN, the rows kept`, (t) => machine(async (session) => {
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

test(`${r.kernel}: at the prompt the window opens from the idle call; Enter loads the font into plane 2, Escape brings the built-in font back`, (t) => machine(async (session) => {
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
