'use strict';
// Enter on a name loads that name's font file into the character generator
// (the first 255 glyphs; glyph 255 keeps its shape), Escape brings back the
// built-in font, and the installation query then answers with what the last
// video BIOS call left.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { finish } = require('./lib/suite');
const { catalogueFonts, patternFont } = require('./lib/fixtures');
const { heardTones, joinedTones } = require('./lib/sound');
const m = require('./lib/mirelap');

after(finish);

function sameBytes(actual, expected, what) {
  const a = Buffer.from(actual);
  const b = Buffer.from(expected);
  if (a.equals(b)) return;
  let first = 0;
  while (a[first] === b[first]) first++;
  assert.fail(`${what}: first difference at byte ${first} (glyph ${first >> 4}, line ${first & 15}): ` +
    `${a[first]?.toString(16)} instead of ${b[first]?.toString(16)}`);
}

// Opens the window and moves the highlight to a name, from the routes
// below; the caller presses Enter.
const ROUTES = {
  TARNE: { keys: [], state: { scroll: 0, selected: 1 } },
  ZEL: { keys: ['End', 'Down', 'Down', 'Down', 'Home', 'Down'], state: { scroll: 3, selected: 2 } },
  VOSK: { keys: ['Down', 'Down', 'Down', 'Down', 'Down'], state: { scroll: 0, selected: 6 } },
  PLESTOR: { keys: ['Down', 'Down', 'Down', 'Down', 'Down', 'Down'], state: { scroll: 0, selected: 7 } },
  PELUTA: { keys: ['End', 'Down', 'Down', 'Down', 'Down'], state: { scroll: 4, selected: 14 } },
  'PELUTA-R': { keys: ['End', 'Down', 'Down', 'Down', 'Down', 'Down'], state: { scroll: 5, selected: 14 } },
  GRUNE: { keys: ['PgDn', 'PgDn'], state: { scroll: 13, selected: 14 } },
};

async function choose(session, name, font) {
  const { keys, state } = ROUTES[name];
  await m.openMenu(session, { font });
  await m.pressKeys(session, keys);
  await m.waitForMenu(session, state, { font });
  assert.equal(m.selectedName(state), name);
}

test('Enter on a name loads its file over the running program; Escape brings back the built-in font; the query answer follows', async (t) => {
  const fonts = catalogueFonts();
  const session = await m.startMachine({ fonts });
  t.after(() => session.close());
  const builtin = session.builtinFont;
  assert.equal((await m.startMirelap(session)).code, 0);
  const status = await m.startCounter(session);

  await choose(session, 'GRUNE', builtin);
  const grune = m.loadedGlyphs(fonts['GRUNE.F16'], builtin);
  // The program's own screen comes back, now drawn in GRUNE's glyphs, and
  // the program runs on.
  const running = await m.closeMenuOverCounter(session, { key: m.Key.Enter, font: grune, shownFont: builtin });
  assert.ok(running.count > status.count);
  assert.deepEqual([running.cursorRow, running.cursorColumn], [11, 40]);
  await m.waitForCursorAt(session, 12, 41, m.counterScreen(grune)(12, 41), grune);
  assert.equal(await m.quitCounter(session), '1071 ');
  sameBytes(await m.currentGlyphs(session), grune, 'glyphs after loading GRUNE.F16 (255 from the file, 255 built in)');
  assert.deepEqual(await m.queryAnswer(session), { ax: '5003', dx: '0000' },
    'after a load: AX as video function 0Fh left it, DX = 0');

  // Escape over the prompt: the built-in font comes back.
  await m.openMenu(session, { font: grune });
  assert.deepEqual(await m.closeMenuAtPrompt(session), { ax: '5003', dx: '0000' }, 'Escape leaves DX as it was');
  await session.waitFor(async () => Buffer.from(await m.currentGlyphs(session)).equals(Buffer.from(builtin)),
    { what: 'the built-in font to come back', timeoutMs: 20000 });
});

test('each name loads its own file (BIN and F16, PELUTA and PELUTA-R, ZEL by scrolling)', async (t) => {
  const fonts = catalogueFonts();
  const session = await m.startMachine({ fonts });
  t.after(() => session.close());
  const builtin = session.builtinFont;
  assert.equal((await m.startMirelap(session)).code, 0);
  await m.startCounter(session);
  let shown = builtin;
  for (const [name, file] of [['TARNE', 'TARNE.BIN'], ['ZEL', 'ZEL.BIN'], ['VOSK', 'VOSK.BIN'],
    ['PLESTOR', 'PLESTOR.F16'], ['PELUTA', 'PELUTA.F16'], ['PELUTA-R', 'PELUTA-R.F16']]) {
    await t.test(`${name} loads ${file}`, async () => {
      await choose(session, name, shown);
      const loaded = m.loadedGlyphs(fonts[file], builtin);
      await m.closeMenuOverCounter(session, { key: m.Key.Enter, font: loaded, shownFont: shown });
      shown = loaded;
    });
  }
  assert.equal(await m.quitCounter(session), '1071 ');
});

test('escape after escape, and the first activation left with Escape, answer AX=5003h with DX unchanged', async (t) => {
  const session = await m.startMachine();
  t.after(() => session.close());
  assert.equal((await m.startMirelap(session)).code, 0);
  await m.openMenu(session);
  assert.deepEqual(await m.closeMenuAtPrompt(session), { ax: '5003', dx: '00FC' });
  await m.openMenu(session);
  assert.deepEqual(await m.closeMenuAtPrompt(session), { ax: '5003', dx: '00FC' });
  sameBytes(await m.currentGlyphs(session), session.builtinFont, 'glyphs after Escape');
});

// Font files of every awkward size. The rule: a file of 4080 bytes or more
// loads its first 4080 bytes (255 glyphs); anything else leaves the glyphs
// as they were, plays the three-tone fallback cue and creates no file; the
// resident copy keeps working either way.
const FILE_CASES = [
  { says: 'a missing file', bytes: null, loads: false },
  { says: 'an empty file', bytes: 0, loads: false },
  { says: 'a 100-byte file', bytes: 100, loads: false },
  { says: 'a 4079-byte file', bytes: 4079, loads: false },
  { says: 'a 4080-byte file', bytes: 4080, loads: true },
  { says: 'a 4096-byte file', bytes: 4096, loads: true },
  { says: 'a 40000-byte file', bytes: 40000, loads: true },
];

test('font files of awkward sizes: 4080 bytes or more load 255 glyphs, shorter ones change nothing', async (t) => {
  for (const { says, bytes, loads } of FILE_CASES) {
    await t.test(says, async () => {
      const file = bytes === null ? null : patternFont(40, bytes);
      const fonts = file === null ? {} : { 'TARNE.BIN': file };
      const session = await m.startMachine({ fonts });
      try {
        const builtin = session.builtinFont;
        assert.equal((await m.startMirelap(session)).code, 0);
        await m.startCounter(session);
        const samplesBefore = session.soundSamples.length;
        await choose(session, 'TARNE', builtin);
        const expected = loads ? m.loadedGlyphs(file, builtin) : builtin;
        await m.closeMenuOverCounter(session, { key: m.Key.Enter, font: expected, shownFont: builtin });
        assert.equal(await m.quitCounter(session), '1071 ');
        sameBytes(await m.currentGlyphs(session), expected, 'glyphs afterwards');
        assert.equal(await session.fileSize('TARNE.BIN'), bytes, 'the font file is neither made nor changed');
        if (!loads) {
          const samples = () => session.soundSamples.slice(samplesBefore);
          await session.waitFor(() => heardTones(samples(), session.soundRate, [1000, 2000, 3000]),
            { what: 'the fallback cue (1000, 2000, 3000 Hz)', timeoutMs: 10000 }).catch((error) => {
            const heard = joinedTones(samples(), session.soundRate).filter(({ ms }) => ms >= 10);
            error.message += `\nheard (Hz, ms): ${heard.map(({ hz, ms }) => `${Math.round(hz)}/${Math.round(ms)}`).join(' ')}`;
            throw error;
          });
        }
        // Still resident and working.
        await m.openMenu(session, { font: expected });
        await session.tap(m.Key.Escape);
      } finally {
        await session.close();
      }
    });
  }
});

// A read-only font file is tested on a FAT image (swap.test.js): folder
// drives do not keep DOS attributes.
