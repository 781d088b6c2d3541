'use strict';
// needs: dosbox
// The pop-up over programs in other video modes, in one table. Over
// 80-column, 25-row text (modes 03h, 02h and the monochrome 07h at B000h) it
// opens and puts everything back; Escape passes through a graphics mode to
// bring the built-in font back (05h then 03h over 03h, 04h then 02h over
// 02h, only 07h over 07h, which has no graphics mode). A mode set with the
// top bit (83h, 87h: the memory kept) is served as its low seven bits. Over
// 43 and 50 rows it opens too, Escape sets no mode and the program keeps its
// row count and every row, and Enter loads the font's 8-line companion
// without a mode set. Over modes it cannot serve (40 columns, graphics) and over a display
// page other than 0 it plays the fallback cue and touches nothing. A cursor
// parked below the last row and switched off comes back so, and the
// resident copy lives on.
// Each case runs VMODE, the program in that mode, whose report says whether
// the mode, columns, rows, screen memory, page and cursor are as it left
// them; the small resident MODELOG, loaded before Mirelap, notes every mode
// set. The cases marked counter run again over COUNTER in that mode, for
// what is shown (the pixels), that the program runs on and that the hot key
// never reaches it. All in one machine: VMODE and COUNTER put mode 03h back
// on their way out.
// Seen: both emulators, on their emulated S3 VGA, set mode 07h with its text
// at B000h and show it, so monochrome text needs no Hercules machine here.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { finish, readStatus } = require('./lib/suite');
const { probes, catalogueFonts, patternFont } = require('./lib/fixtures');
const { heardFallbackCue, describeTones } = require('./lib/sound');
const m = require('./lib/mirelap');

after(finish);

// The pixels (x, y) where two screenshots differ, leaving out those for
// which skip(x, y) is true.
function differingPixels(a, b, skip = () => false, limit = 10) {
  assert.deepEqual([a.width, a.height], [b.width, b.height], 'the screen size changed');
  const found = [];
  for (let y = 0; y < a.height; y++) {
    for (let x = 0; x < a.width; x++) {
      if (skip(x, y)) continue;
      const i = 4 * (y * a.width + x);
      if (a.data[i] !== b.data[i] || a.data[i + 1] !== b.data[i + 1] || a.data[i + 2] !== b.data[i + 2]) {
        found.push([x, y]);
        if (found.length >= limit) return found;
      }
    }
  }
  return found;
}

// The count COUNTER shows in graphics mode: 16 pixels on the top line, white
// for a 1. null when the pixels are not white and blue.
// DOSBox-X shows the 320 x 200 screen doubled, as 640 x 400.
function graphicsCount(image) {
  const scale = image.width / 320;
  let count = 0;
  for (let x = 0; x < 16; x++) {
    const i = 4 * x * scale;
    const rgb = [image.data[i], image.data[i + 1], image.data[i + 2]];
    const white = rgb.every((v) => v > 0xC0);
    const blue = rgb[0] < 0x40 && rgb[1] < 0x40 && rgb[2] > 0x80;
    if (!white && !blue) return null;
    count = count * 2 + (white ? 1 : 0);
  }
  return count;
}

async function startCounterInMode(session, mode) {
  await session.run(`${session.cRoot}counter ${session.cRoot}keys.txt ${mode}`);
}

// What COUNTER changes by itself, left out of comparisons: in graphics the
// 16 count pixels of the top line; in text modes the status line (the first
// row of cells) and the lowest scan lines of every cell, where the blinking
// cursor shows (it is where the BIOS put it, in 40 columns too).
function statusArea(image, mode) {
  const count = countArea(image, mode);
  if (mode === '13') return count;
  const cellHeight = image.height / 25;
  return (x, y) => count(x, y) || y % cellHeight >= 12;
}

// Where the count itself shows: the first row of cells, or the 16 pixels.
function countArea(image, mode) {
  if (mode === '13') {
    const scale = image.width / 320;
    return (x, y) => y < scale && x < 16 * scale;
  }
  const cellHeight = image.height / 25;
  return (x, y) => y < cellHeight;
}

// How many pixels of the window's light grey (attribute 70h) lie inside its
// rectangle (rows 5 to 20, columns 34 to 47) of a screen of 8-pixel-high
// rows. VMODE's screen is white on blue, so none unless the window is up.
async function windowGreyPixels(session) {
  const image = await session.screenshot();
  const cellWidth = image.width / 80;
  let grey = 0;
  for (let y = 4 * 8; y < Math.min(20 * 8, image.height); y++) {
    for (let x = 33 * cellWidth; x < 47 * cellWidth; x++) {
      const i = (y * image.width + x) * 4;
      if (image.data[i] === 170 && image.data[i + 1] === 170 && image.data[i + 2] === 170) grey++;
    }
  }
  return grey;
}

// A tall 80-column screen (43 or 50 rows of mode 03h, 8-line cells) is
// served: the window covers rows 5 to 20 as usual, and Escape brings the
// built-in glyphs back by loading the adapter's own 8-line font without a
// mode set, so the program keeps its row count and every row. The window
// shows in 8-line cells there, so it is found as a change of the screen in
// its rectangle rather than read cell by cell.

// The pixels where two screenshots differ, outside the top left cell (where
// VMODE's cursor blinks): none when the screen shows the same glyphs.
function changedPixels(a, b) {
  if (a.width !== b.width || a.height !== b.height) return Infinity;
  const cellWidth = a.width / 80;
  let changed = 0;
  for (let y = 0; y < a.height; y++) {
    for (let x = 0; x < a.width; x++) {
      if (x < cellWidth && y < 8) continue;
      const i = (y * a.width + x) * 4;
      if (a.data[i] !== b.data[i] || a.data[i + 1] !== b.data[i + 1] || a.data[i + 2] !== b.data[i + 2]) changed++;
    }
  }
  return changed;
}

// mode, rows asked of VMODE, VMODE's options (H: the cursor parked on row 26
// and switched off; P: page 1 shown), what the pop-up does, the key that
// closes it (Escape unless said), the modes it sets then, the mode VMODE
// finds afterwards (its own unless said), the page shown; counter: the
// case runs over COUNTER too (its mode argument).
const MODES = [
  { mode: '03', rows: 25, opens: true, escapeSets: ['05', '03'], what: '80 x 25 colour text' },
  { mode: '02', rows: 25, opens: true, escapeSets: ['04', '02'], counter: '02', what: '80 x 25 text without colour burst' },
  { mode: '07', rows: 25, opens: true, escapeSets: ['07'], counter: '07', what: 'monochrome text at B000h' },
  { mode: '83', rows: 25, opens: true, escapeSets: ['05', '03'], after: '03', what: '80 x 25 colour text set with its memory kept' },
  { mode: '83', rows: 25, opens: true, key: 'Enter', escapeSets: [], what: '80 x 25 colour text set with its memory kept' },
  { mode: '87', rows: 25, opens: true, escapeSets: ['07'], after: '07', what: 'monochrome text at B000h set with its memory kept' },
  { mode: '03', rows: 25, options: 'H', opens: true, escapeSets: ['05', '03'], what: '80 x 25 colour text with the cursor hidden on row 26' },
  { mode: '01', rows: 25, opens: false, counter: '01', what: '40-column text' },
  { mode: '13', rows: 25, opens: false, counter: '13', what: '320 x 200 graphics with 256 colours' },
  { mode: '03', rows: 25, options: 'P', page: '01', opens: false, what: '80 x 25 colour text showing page 1' },
  { mode: '03', rows: 43, opens: true, escapeSets: [], counter: '43', what: '80 x 43 text' },
  { mode: '03', rows: 50, opens: true, escapeSets: [], counter: '50', what: '80 x 50 text' },
  { mode: '03', rows: 50, opens: true, key: 'Enter', escapeSets: [], what: '80 x 50 text' },
];

function caseName({ mode, rows, opens, key = 'Escape', escapeSets }) {
  const tallEnter = opens && rows > 25 && key === 'Enter';
  if (tallEnter) return `the window opens, and Enter loads the 8-line companion without a mode set and puts everything back`;
  if (opens && key === 'Enter') return 'the window opens, and Enter loads the font without a mode set and puts everything back';
  if (opens) {
    return `the window opens, and Escape ${escapeSets.length ? `passes through ${escapeSets.join(', ')}` : 'sets no mode'} and puts everything back`;
  }
  return 'the hot key plays the fallback cue and changes nothing';
}

function waitForCue(session, from, what = 'the fallback cue') {
  const samples = () => session.soundSamples.slice(from);
  return session.waitFor(() => heardFallbackCue(samples(), session.soundRate), { what, timeoutMs: 15000 })
    .catch((error) => {
      error.message += `\nheard (Hz/ms): ${describeTones(samples(), session.soundRate)}`;
      throw error;
    });
}

// The hot key where it is refused, for refusedWithCue: pressing it again
// changes nothing either.
function refusedHotKey(session) {
  return async () => {
    const from = session.soundSamples.length;
    await session.hotKey();
    return { samples: () => session.soundSamples.slice(from) };
  };
}

// VMODE in the case's mode: the hot key, what the window does, then VMODE's
// report and MODELOG's list of mode sets.
async function overVmode(session, index, { mode, rows, options = '', page = '00', opens, key = 'Escape', escapeSets, after = mode }) {
  const builtin = session.builtinFont;
  const tallEnter = opens && rows > 25 && key === 'Enter';
  await session.run(`vmode ${mode} ${rows} r${index}.txt ${options}`.trim());
  await session.waitForFile('READY.TXT');
  // The tall screen as shown before the hot key: the emulator's picture
  // may lag behind the mode set, so two alike of the tall size.
  let previous = null;
  const before = tallEnter && await session.waitFor(async () => {
    const image = await session.screenshot();
    const last = previous;
    previous = image;
    return image.height === rows * 8 && last && changedPixels(last, image) === 0 && image;
  }, { what: `the ${rows}-row screen`, timeoutMs: 30000 });
  const mark = session.soundSamples.length;
  if (opens) await session.hotKey();
  if (opens && rows > 25) {
    // A loaded machine's emulated clock falls behind: roomy limits. The
    // screen itself is checked byte by byte by VMODE below.
    let grey = 0;
    await session.waitFor(async () => (grey = await windowGreyPixels(session)) > 1000,
      { what: 'the window over the tall screen', timeoutMs: 30000 });
    await session.tap(m.Key[key]);
    await session.waitFor(async () => (grey = await windowGreyPixels(session)) === 0,
      { what: 'the window to close over the tall screen', timeoutMs: 30000 }).catch((error) => {
      error.message += `; ${grey} pixels of the window's grey are still shown`;
      throw error;
    });
    if (tallEnter) {
      // TARNE.F08's glyphs show on the same screen, and no fallback cue.
      await session.waitFor(async () => changedPixels(before, await session.screenshot()) > 1000,
        { what: 'the screen in the companion\'s glyphs', timeoutMs: 30000 });
      await m.settle();
      const samples = session.soundSamples.slice(mark);
      assert.ok(!heardFallbackCue(samples, session.soundRate), `no fallback cue (heard: ${describeTones(samples, session.soundRate)})`);
    }
  } else if (opens) {
    await m.waitForMenuFrame(session, builtin);
    await session.tap(m.Key[key]);
    await m.waitForMenuFrameGone(session, builtin);
  } else {
    await m.refusedWithCue(session, refusedHotKey(session), 'refused hot keys');
    assert.equal(await m.menuFrameShown(session, builtin), false, 'no window');
  }
  await m.settle();
  await session.tap(m.Key.letter('Q'));
  const report = await session.waitForReport(`R${index}.TXT`);
  assert.equal(report, `MODE=${after} COLS=${mode === '01' || mode === '13' ? '28' : '50'} ROWS=${rows} ` +
    `SCREEN=0000 PAGE=${page} CURSOR=SAME\r\n`,
    'the same mode, columns and rows, every byte of the screen, the page shown, the cursor and its shape');
  await session.run(`modelog m${index}.txt`);
  const sets = (await session.waitForReport(`M${index}.TXT`)).trim().replace(/^SETS=/, '').split(',').filter(Boolean);
  // VMODE sets its mode first and mode 03h on its way out.
  assert.deepEqual(sets, [mode.toUpperCase(), ...(opens ? escapeSets : []), '03'], 'the mode sets in order');
  // Still resident: the hot key opens the window at the prompt (and Escape
  // sets modes 05h and 03h, emptied from the log for the next case).
  if (options.includes('H')) {
    await m.escapeActivation(session, builtin);
    await session.run(`modelog n${index}.txt`);
    assert.equal(await session.waitForReport(`N${index}.TXT`), 'SETS=05,03\r\n');
  }
}

// COUNTER in the case's mode (its mode argument: 01, 02, 07, 13, or 43 and
// 50 for mode 03h with 43 or 50 rows). Refused: the screen's pixels stay as
// they were outside what COUNTER changes, COUNTER runs on and reads only its
// Q. Served: the program's screen comes back, the cursor where it was. Tall:
// after Escape the screen comes back whole, every row in the built-in 8-line
// glyphs, at its height.
async function overCounter(session, index, { opens, rows, counter: mode }) {
  const keys = `K${index}.TXT`;
  await session.run(`${session.cRoot}counter ${session.cRoot}${keys.toLowerCase()} ${mode}`);
  if (!opens) {
    // Running, with its screen drawn: two screenshots in a row differ in
    // the status area, and only there.
    let previous = null;
    const first = await session.waitFor(async () => {
      const image = await session.screenshot();
      const last = previous;
      previous = image;
      if (!last || last.width !== image.width || last.height !== image.height) return null;
      const outside = differingPixels(last, image, statusArea(image, mode), 1);
      const count = countArea(image, mode);
      const inside = differingPixels(last, image, (x, y) => !count(x, y) || y % (image.height / 25) >= 12, 1);
      return outside.length === 0 && inside.length > 0 && image;
    }, { what: `COUNTER running in mode ${mode}` });
    await m.refusedWithCue(session, refusedHotKey(session), 'refused hot keys');
    const later = await session.screenshot();
    const changed = differingPixels(first, later, statusArea(first, mode), Infinity);
    if (changed.length) {
      const box = changed.reduce(([x0, y0, x1, y1], [x, y]) =>
        [Math.min(x0, x), Math.min(y0, y), Math.max(x1, x), Math.max(y1, y)], [Infinity, Infinity, -1, -1]);
      assert.fail(`${changed.length} pixels changed, within x ${box[0]}-${box[2]}, y ${box[1]}-${box[3]} ` +
        `of ${first.width} x ${first.height}`);
    }
    if (mode === '13') {
      const count = graphicsCount(later);
      await session.waitFor(async () => graphicsCount(await session.screenshot()) > count, { what: 'COUNTER to run on' });
    }
    assert.equal(await m.quitCounter(session, keys), '1071 ', 'the hot key was consumed, nothing else reached the program');
  } else if (rows === 25) {
    const font = session.builtinFont;
    await session.waitFor(async () => (await readStatus(session, font))?.count >= 1, { what: `COUNTER in mode ${mode}` });
    const before = await session.screenshot();
    await m.openMenu(session);
    const frozen = await readStatus(session, font);
    await session.tap(m.Key.Escape);
    await m.waitForCount(session, frozen.count);
    // Every cell but the status line and the cursor's is as before.
    const afterwards = await session.screenshot();
    assert.deepEqual(differingPixels(before, afterwards, statusArea(before, mode)), [], 'the program\'s screen is back');
    const status = await readStatus(session, font);
    assert.deepEqual([status.cursorRow, status.cursorColumn], [11, 40]);
    assert.equal(await m.quitCounter(session, keys), '1071 ');
  } else {
    // What COUNTER changes by itself: its status line and the cursor's lines.
    const own = (x, y) => y < 8 || y % 8 >= 6;
    // The screen once COUNTER has drawn it: two screenshots in a row of the
    // tall size that agree outside what COUNTER changes.
    let previous = null;
    const before = await session.waitFor(async () => {
      const image = await session.screenshot();
      const last = previous;
      previous = image;
      return image.height === rows * 8 && last && last.height === image.height &&
        differingPixels(last, image, own, 1).length === 0 && image;
    }, { what: `a ${rows}-row screen` });
    await session.hotKey();
    await session.waitFor(async () => {
      const image = await session.screenshot();
      return image.height === before.height && differingPixels(before, image, own, 1).length > 0;
    }, { what: 'the window over the top rows' });
    await session.tap(m.Key.Escape);
    let afterwards = null;
    await session.waitFor(async () => {
      afterwards = await session.screenshot();
      return afterwards.height === before.height && differingPixels(before, afterwards, own).length === 0;
    }, { what: `the ${rows}-row screen to come back whole`, timeoutMs: 8000 }).catch((error) => {
      error.message += `; the screen is ${afterwards.width} x ${afterwards.height} after Escape, ${before.width} x ${before.height} before`;
      if (afterwards.height === before.height) {
        const changed = differingPixels(before, afterwards, own, Infinity);
        const ys = changed.map(([, y]) => y);
        error.message += `; ${changed.length} pixels differ, in lines ${Math.min(...ys)}-${Math.max(...ys)}`;
      }
      throw error;
    });
    await m.settle();
    assert.equal(await m.quitCounter(session, keys), '1071 ', 'the hot key and Escape never reached the program');
  }
  // Back in mode 03h, the pop-up works again. (After 43 rows the adapter
  // stays on 350 scan lines, mode 03h showing 25 rows of 8 x 14 cells, until
  // the 50-row case that follows each 43-row one sets 400 again.)
  if (rows !== 43) {
    await m.openMenu(session);
    await m.closeMenuAtPrompt(session);
  }
}

// Glyphs of 14 and 8 lines for TARNE, the name the window highlights first,
// beside the pattern fonts of the catalogue files: each glyph's lines are
// unlike any other font's.
function companionFont(seed, height) {
  const font = patternFont(seed);
  const companion = new Uint8Array(256 * height);
  for (let c = 0; c < 256; c++) companion.set(font.subarray(c * 16, c * 16 + height), c * height);
  return companion;
}
const COMPANIONS = { 'TARNE.F14': companionFont(60, 14), 'TARNE.F08': companionFont(61, 8) };

// Enter at the prompt on a screen of each cell height: the file of that
// height loads into the first lines of glyphs 0-254 (plane 2 read back with
// GLYPHS: the lines below and glyph 255 as they were), with no mode set, no
// fallback cue, and the rows and the cell height as they were (LINES reads
// them from the BIOS data). Function 11h/00h leaves the rows alone on both
// emulators' VGA BIOS.
const CELL_HEIGHTS = [
  { rows: 50, height: 8, file: 'TARNE.F08' },
  { rows: 28, height: 14, file: 'TARNE.F14' },
  { rows: 25, height: 16, file: 'TARNE.BIN' },
];

async function enterAtCellHeight(session, index, { rows, height, file }) {
  const fonts = { ...catalogueFonts(), ...COMPANIONS };
  await session.run(`lines ${rows} l${index}.txt`);
  assert.equal(await session.waitForReport(`L${index}.TXT`), `ROWS=${rows} HEIGHT=${height}\r\n`, 'the screen made');
  await session.run(`${session.cRoot}glyphs ${session.cRoot}b${index}.fnt`);
  const before = await session.waitForFile(`B${index}.FNT`);
  const mark = session.soundSamples.length;
  await session.hotKey();
  await session.waitFor(async () => (await windowGreyPixels(session)) > 1000,
    { what: `the window over ${rows} rows`, timeoutMs: 30000 });
  // The pattern fonts draw even the space, so the loaded screen is no
  // longer black where the window was: the query tells when it is asleep.
  await m.closeMenuAtPrompt(session, { key: m.Key.Enter });
  const samples = session.soundSamples.slice(mark);
  assert.ok(!heardFallbackCue(samples, session.soundRate), `no fallback cue (heard: ${describeTones(samples, session.soundRate)})`);
  await session.run(`${session.cRoot}glyphs ${session.cRoot}a${index}.fnt`);
  const loaded = await session.waitForFile(`A${index}.FNT`);
  const expected = Uint8Array.from(before);
  for (let c = 0; c < 255; c++) expected.set(fonts[file].subarray(c * height, (c + 1) * height), c * 16);
  const differing = [];
  for (let i = 0; i < 4096 && differing.length < 5; i++) {
    if (loaded[i] !== expected[i]) differing.push(`glyph ${i >> 4} line ${i & 15}: ${loaded[i]} not ${expected[i]}`);
  }
  assert.deepEqual(differing, [], `glyphs 0-254 take ${file}'s first ${height} lines, the rest stays`);
  await session.run(`lines 0 r${index}.txt`);
  assert.equal(await session.waitForReport(`R${index}.TXT`), `ROWS=${rows} HEIGHT=${height}\r\n`, 'rows and cell height kept');
}

test('the pop-up over programs in other video modes', async (t) => {
  const session = await m.startMachine({
    fonts: { ...catalogueFonts(), ...COMPANIONS },
    files: probes('vmode', 'modelog', 'lines'),
    autoexec: ['modelog', 'mirelap'],
  });
  t.after(() => session.close());
  for (const [index, row] of MODES.entries()) {
    const at = `mode ${row.mode}h${row.rows === 25 ? '' : `, ${row.rows} rows`}${row.options ? ` (${row.options})` : ''}`;
    await t.test(`over ${row.what} (${at}): ${caseName(row)}`, () => overVmode(session, index, row).catch(m.recovered(session)));
  }
  for (const [index, row] of MODES.entries()) {
    if (!row.counter) continue;
    await t.test(`over COUNTER in ${row.what} (mode argument ${row.counter}): ${row.opens ? 'the window opens and the screen comes back' : 'refused with the fallback cue, the screen left alone'}`,
      () => overCounter(session, index, row).catch(m.recovered(session)));
  }
  for (const [index, row] of CELL_HEIGHTS.entries()) {
    await t.test(`Enter at the prompt on ${row.rows} rows of ${row.height}-line cells loads ${row.file} and keeps the rows`,
      () => enterAtCellHeight(session, index, row).catch(m.recovered(session)));
  }
});
