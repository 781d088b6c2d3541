'use strict';
// The pop-up over other video modes. The 80-column text modes 02h, 03h and
// 07h get the window and their screen back; a 40-column or graphics screen
// is refused with the fallback cue and left exactly as it was.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { finish, readStatus } = require('./lib/suite');
const { heardTones } = require('./lib/sound');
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
  await session.run(`c:\\counter c:\\keys.txt ${mode}`);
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

const REFUSED = [
  { mode: '01', says: '40-column text (mode 01h)' },
  { mode: '13', says: 'graphics (mode 13h)' },
];

for (const { mode, says } of REFUSED) {
  test(`over ${says} the hot key is refused with the fallback cue and the screen is left alone`, async (t) => {
    const session = await m.startMachine();
    t.after(() => session.close());
    assert.equal((await m.startMirelap(session)).code, 0);
    await startCounterInMode(session, mode);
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
    const samplesBefore = session.soundSamples.length;
    await session.hotKey();
    await session.waitFor(() => heardTones(session.soundSamples.slice(samplesBefore), session.soundRate, [1000, 2000, 3000]),
      { what: 'the fallback cue', timeoutMs: 8000 });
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
    assert.equal(await m.quitCounter(session), '1071 ', 'the hot key was consumed, nothing else reached the program');
    // Back in mode 03h, the pop-up works again.
    await m.openMenu(session);
    await m.closeMenuAtPrompt(session);
  });
}

const SERVED = [
  { mode: '02', says: '80-column text mode 02h' },
  { mode: '07', says: 'monochrome text mode 07h' },
];

for (const { mode, says } of SERVED) {
  test(`over ${says} the window opens and Escape gives the screen back`, async (t) => {
    const session = await m.startMachine();
    t.after(() => session.close());
    const font = session.builtinFont;
    assert.equal((await m.startMirelap(session)).code, 0);
    await startCounterInMode(session, mode);
    await session.waitFor(async () => (await readStatus(session, font))?.count >= 1, { what: `COUNTER in mode ${mode}` });
    const before = await session.screenshot();
    await m.openMenu(session);
    const frozen = await readStatus(session, font);
    await session.tap(m.Key.Escape);
    await m.waitForCount(session, frozen.count);
    // Every cell but the status line and the cursor's is as before.
    const after = await session.screenshot();
    assert.deepEqual(differingPixels(before, after, statusArea(before, mode)), [], 'the program\'s screen is back');
    const status = await readStatus(session, font);
    assert.deepEqual([status.cursorRow, status.cursorColumn], [11, 40]);
    assert.equal(await m.quitCounter(session), '1071 ');
  });
}

// 43 and 50 rows are 80-column text (mode 03h with 8 x 8 cells): the window
// opens over the top 25 rows. Escape brings back the built-in font without a
// mode set, so the program keeps its row count and every row.
for (const mode of ['43', '50']) {
  test(`over ${mode}-row text the program keeps all its rows`, async (t) => {
    const session = await m.startMachine();
    t.after(() => session.close());
    assert.equal((await m.startMirelap(session)).code, 0);
    await startCounterInMode(session, mode);
    // What COUNTER changes by itself: its status line and the cursor's lines.
    const own = (x, y) => y < 8 || y % 8 >= 6;
    // The screen once COUNTER has drawn it: two screenshots in a row of the
    // tall size that agree outside what COUNTER changes.
    let previous = null;
    const before = await session.waitFor(async () => {
      const image = await session.screenshot();
      const last = previous;
      previous = image;
      return image.height === Number(mode) * 8 && last && last.height === image.height &&
        differingPixels(last, image, own, 1).length === 0 && image;
    }, { what: `a ${mode}-row screen` });
    await session.hotKey();
    await session.waitFor(async () => {
      const image = await session.screenshot();
      return image.height === before.height && differingPixels(before, image, own, 1).length > 0;
    }, { what: 'the window over the top rows' });
    await session.tap(m.Key.Escape);
    let after = null;
    await session.waitFor(async () => {
      after = await session.screenshot();
      return after.height === before.height && differingPixels(before, after, own).length === 0;
    }, { what: `the ${mode}-row screen to come back whole`, timeoutMs: 8000 }).catch((error) => {
      error.message += `; the screen is ${after.width} x ${after.height} after Escape, ${before.width} x ${before.height} before`;
      if (after.height === before.height) {
        const changed = differingPixels(before, after, own, Infinity);
        const ys = changed.map(([, y]) => y);
        error.message += `; ${changed.length} pixels differ, in lines ${Math.min(...ys)}-${Math.max(...ys)}`;
      }
      throw error;
    });
  });
}

