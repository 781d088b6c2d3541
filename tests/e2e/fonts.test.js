'use strict';
// needs: dosbox
// Enter on a name loads that name's font file into the character generator
// (the first 255 glyphs; glyph 255 keeps its shape), Escape brings back the
// built-in font, and the installation query then answers with what the last
// video BIOS call left.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { finish, readStatus } = require('./lib/suite');
const { catalogueFonts, patternFont, fatImage, mirelapCom, CATALOGUE } = require('./lib/fixtures');
const { heardFallbackCue, describeTones } = require('./lib/sound');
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

// The first three tests need nothing loaded before Mirelap: they share one
// machine with it resident, each leaving it asleep at the prompt, this one
// first (its first activation is the machine's first).
const shared = m.sharedMachine();
after(shared.close);

test('escape after escape, and the first activation left with Escape, answer AX=5003h with DX unchanged', async (t) => shared(async (session) => {
  await m.openMenu(session);
  assert.deepEqual(await m.closeMenuAtPrompt(session), { ax: '5003', dx: '00FC' });
  await m.openMenu(session);
  assert.deepEqual(await m.closeMenuAtPrompt(session), { ax: '5003', dx: '00FC' });
  sameBytes(await m.currentGlyphs(session), session.builtinFont, 'glyphs after Escape');
}));

test('Enter on a name loads its file over the running program; Escape brings back the built-in font; the query answer follows', async (t) => shared(async (session) => {
  const fonts = catalogueFonts();
  const builtin = session.builtinFont;
  const status = await m.startCounter(session, { keys: 'keys1.txt' });

  await choose(session, 'GRUNE', builtin);
  const grune = m.loadedGlyphs(fonts['GRUNE.F16'], builtin);
  // The program's own screen comes back, now drawn in GRUNE's glyphs, and
  // the program runs on.
  const running = await m.closeMenuOverCounter(session, { key: m.Key.Enter, font: grune, shownFont: builtin });
  assert.ok(running.count > status.count);
  assert.deepEqual([running.cursorRow, running.cursorColumn], [11, 40]);
  await m.waitForCursorAt(session, 12, 41, m.counterScreen(grune)(12, 41), grune);
  assert.equal(await m.quitCounter(session, 'KEYS1.TXT'), '1071 ');
  sameBytes(await m.currentGlyphs(session), grune, 'glyphs after loading GRUNE.F16 (255 from the file, 255 built in)');
  assert.deepEqual(await m.queryAnswer(session), { ax: '5003', dx: '0000' },
    'after a load: AX as video function 0Fh left it, DX = 0');

  // Escape over the prompt: the built-in font comes back.
  await m.openMenu(session, { font: grune });
  assert.deepEqual(await m.closeMenuAtPrompt(session), { ax: '5003', dx: '0000' }, 'Escape leaves DX as it was');
  await session.waitFor(async () => Buffer.from(await m.currentGlyphs(session)).equals(Buffer.from(builtin)),
    { what: 'the built-in font to come back', timeoutMs: 20000 });
}));

test('each name loads its own file (BIN and F16, PELUTA and PELUTA-R, ZEL by scrolling)', async (t) => shared(async (session) => {
  const fonts = catalogueFonts();
  const builtin = session.builtinFont;
  await m.startCounter(session, { keys: 'keys2.txt' });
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
  assert.equal(await m.quitCounter(session, 'KEYS2.TXT'), '1071 ');
}, { last: true }));

// Font files of every awkward size, each on a name of its own, in one
// machine and in this order over a running program. The rule: a file of
// 4080 bytes or more loads its first 4080 bytes (255 glyphs; glyph 255 keeps
// the built-in shape) and plays no fallback cue; anything else leaves the
// glyphs as they were (here: the first load's), plays the three-tone
// fallback cue and creates no file; the resident copy keeps working either
// way, and nothing reaches the program but its own Q.
const FILE_CASES = [
  { says: 'a 4080-byte file', name: 'ZEL', bytes: 4080, loads: true },
  { says: 'a missing file', name: 'TARNE', bytes: null, loads: false },
  { says: 'an empty file', name: 'TARNE2', bytes: 0, loads: false },
  { says: 'a 100-byte file', name: 'GWIMBO', bytes: 100, loads: false },
  { says: 'a 4079-byte file', name: 'GWIMBO2', bytes: 4079, loads: false },
  { says: 'a 4096-byte file', name: 'VOSK', bytes: 4096, loads: true },
  { says: 'a 40000-byte file (other fonts after the first 4096 bytes)', name: 'PLESTOR', bytes: 40000, loads: true },
];

// A font file of length bytes: pattern fonts one after the other, each
// different, so that only the first 4080 bytes match what a load shows.
function fontFile(seed, length) {
  const bytes = new Uint8Array(length);
  for (let at = 0; at < length; at += 4096, seed += 1) {
    bytes.set(patternFont(seed).subarray(0, Math.min(4096, length - at)), at);
  }
  return bytes;
}

const position = (name) => CATALOGUE.findIndex(([catalogueName]) => catalogueName === name) + 1;
const fileOf = (name) => CATALOGUE[position(name) - 1][1];

test('font files of awkward sizes: 4080 bytes or more load 255 glyphs, shorter and missing ones change nothing', async (t) => {
  const fonts = {};
  FILE_CASES.forEach(({ name, bytes }, i) => {
    if (bytes !== null) fonts[fileOf(name)] = fontFile(40 + 10 * i, bytes);
  });
  const session = await m.startMachine({ fonts });
  t.after(() => session.close());
  const builtin = session.builtinFont;
  assert.equal((await m.startMirelap(session)).code, 0);
  const filesAtStart = await session.files();
  let shown = builtin;
  for (const [i, { says, name, bytes, loads }] of FILE_CASES.entries()) {
    await t.test(`${says} (${name})`, () => fileCase().catch(m.recovered(session)));
    async function fileCase() {
      await session.run(`${session.cRoot}counter ${session.cRoot}k${i}.txt`);
      await session.waitFor(async () => (await readStatus(session, shown))?.count >= 1, { what: 'COUNTER to run' });
      await m.openMenu(session, { font: shown });
      const state = { scroll: 0, selected: position(name) };
      await m.pressKeys(session, Array(position(name) - 1).fill('Down'));
      await m.waitForMenu(session, state, { font: shown });
      const samplesBefore = session.soundSamples.length;
      const expected = loads ? m.loadedGlyphs(fonts[fileOf(name)], builtin) : shown;
      // Back asleep once the program runs again: every cue has played by then.
      await m.closeMenuOverCounter(session, { key: m.Key.Enter, font: expected, shownFont: shown });
      const samples = () => session.soundSamples.slice(samplesBefore);
      if (loads) {
        assert.ok(!heardFallbackCue(samples(), session.soundRate), `no fallback cue (heard: ${describeTones(samples(), session.soundRate)})`);
      } else {
        await session.waitFor(() => heardFallbackCue(samples(), session.soundRate),
          { what: 'the fallback cue (1000, 2000, 3000 Hz)', timeoutMs: 10000 }).catch((error) => {
          error.message += `\nheard (Hz/ms): ${describeTones(samples(), session.soundRate)}`;
          throw error;
        });
      }
      assert.equal(await m.quitCounter(session, `K${i}.TXT`), '1071 ', 'the program read only its Q');
      sameBytes(await m.currentGlyphs(session), expected,
        loads ? 'glyphs 0 to 254 are the file\'s first 4080 bytes, glyph 255 the built-in one' : 'the glyphs stay as they were');
      assert.equal(await session.fileSize(fileOf(name)), bytes, 'the font file is neither made nor changed');
      shown = expected;
    }
  }
  // Still resident and working; only the reports and dumps are new.
  await m.openMenu(session, { font: shown });
  await m.closeMenuAtPrompt(session);
  const added = [...(await session.files()).keys()].filter((name) => !filesAtStart.has(name) && !/^([GKQR]\d+\.(FNT|TXT))$/.test(name));
  assert.deepEqual(added, [], 'no file is created in the font directory');
});

// On a FAT disk (folder drives do not keep DOS attributes): a read-only
// font file loads and stays as it was; a missing one is not created there,
// and the disk holds the same files afterwards.
test('a read-only font file on a FAT disk loads, and a missing one there is not created', async (t) => {
  const readOnly = fileOf('NUV');
  const image = fatImage({ 'MIRELAP.COM': mirelapCom(), [readOnly]: patternFont(8) }, { readOnly: [readOnly] });
  const session = await m.startMachine({
    fonts: {},
    files: { 'DISK.IMG': image, 'LISTA.BAT': 'dir a:\\ > c:\\after.txt\r\n' },
    autoexec: ['imgmount a disk.img -t floppy', 'fattr a:\\nuv.f16 c:\\ro.txt', 'dir a:\\ > c:\\before.txt', 'a:', 'mirelap', 'c:'],
  });
  t.after(() => session.close());
  const builtin = session.builtinFont;
  const attributes = Number.parseInt((await session.waitForReport('RO.TXT')).slice(5, 7), 16);
  assert.equal(attributes & 1, 1, 'the fixture is read-only');
  const atPrompt = async (name, shown) => {
    await m.openMenu(session, { font: shown });
    await m.pressKeys(session, Array(position(name) - 1).fill('Down'));
    await m.waitForMenu(session, { scroll: 0, selected: position(name) }, { font: shown });
    const from = session.soundSamples.length;
    await m.closeMenuAtPrompt(session, { key: m.Key.Enter });
    return { samples: () => session.soundSamples.slice(from), glyphs: await m.currentGlyphs(session) };
  };
  const loaded = await atPrompt('NUV', builtin);
  sameBytes(loaded.glyphs, m.loadedGlyphs(patternFont(8), builtin), 'NUV.F16 from the read-only file');
  assert.ok(!heardFallbackCue(loaded.samples(), session.soundRate), 'no fallback cue');
  const refused = await m.refusedWithCue(session, () => atPrompt('TARNE', loaded.glyphs), 'refused loads');
  sameBytes(refused.glyphs, loaded.glyphs, 'a missing TARNE.BIN changes no glyph');
  await session.run('lista');
  const listing = (text) => text.split(/\r?\n/).filter((line) => /^\S+\s+\S+\s+[\d,]+\s/.test(line) || /<DIR>/.test(line))
    .map((line) => line.replace(/\s+\d.*$/, '').trim()).sort();
  const before = listing(await session.waitForReport('BEFORE.TXT'));
  const afterwards = listing(await session.waitForReport('AFTER.TXT'));
  assert.ok(before.some((entry) => /^NUV\s+F16$/.test(entry)), `the listing shows the font: ${before.join(', ')}`);
  assert.deepEqual(afterwards, before, 'the disk holds the same files as before');
});

// The start-up directory (where the font files are looked for) removed
// after installation: the load is refused with the fallback cue and the
// file is created nowhere; once the directory and a file are back, the next
// load works.
test('a start-up directory removed after installation: the load is refused, and a later good font loads', async (t) => {
  const good = patternFont(10);
  const session = await m.startMachine({
    fonts: {},
    files: { 'GOOD.F16': good, [`FONTS/${fileOf('DRAVE')}`]: patternFont(9) },
    autoexec: ['cd fonts', 'c:\\mirelap', 'cd \\'],
  });
  t.after(() => session.close());
  const builtin = session.builtinFont;
  await session.run(`del fonts\\${fileOf('DRAVE').toLowerCase()}`);
  await session.run('rd fonts');
  await session.waitFor(async () => ![...(await session.files()).keys()].some((name) => name.startsWith('FONTS/')),
    { what: 'the font directory to go' });
  const atPrompt = async (name) => {
    await m.openMenu(session);
    await m.pressKeys(session, Array(position(name) - 1).fill('Down'));
    await m.waitForMenu(session, { scroll: 0, selected: position(name) });
    const from = session.soundSamples.length;
    await m.closeMenuAtPrompt(session, { key: m.Key.Enter });
    return { samples: () => session.soundSamples.slice(from), glyphs: await m.currentGlyphs(session) };
  };
  const refused = await m.refusedWithCue(session, () => atPrompt('DRAVE'), 'refused loads');
  sameBytes(refused.glyphs, builtin, 'the glyphs stay as they were');
  assert.equal([...(await session.files()).keys()].some((name) => name.includes(fileOf('DRAVE'))), false,
    'the font file is not created anywhere');

  await session.run('md fonts');
  await session.run(`copy good.f16 fonts\\${fileOf('HUNE').toLowerCase()}`);
  await session.waitFor(async () => (await session.files()).get(`FONTS/${fileOf('HUNE')}`) === good.length,
    { what: 'the new font file' });
  const loaded = await atPrompt('HUNE');
  sameBytes(loaded.glyphs, m.loadedGlyphs(good, builtin), 'HUNE.F16 from the directory made again');
  assert.ok(!heardFallbackCue(loaded.samples(), session.soundRate), 'no fallback cue');
});
