'use strict';
// Bad font files never reach the character generator and never stop the
// resident copy: a file of 4080 bytes or more loads its first 4080 bytes
// (glyph 255 keeps its shape); a missing, empty or short file, or a start-up
// directory that has gone, leaves the glyphs as they were and plays the
// three-tone fallback cue. Nothing is ever created in the font directory.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession, pause } = require('../lib/emulator');
const { mirelapCom, probes, patternFont, CATALOGUE } = require('../lib/fixtures');
const { backend, finish } = require('../lib/suite');
const h = require('./helpers');

after(finish);

const position = (name) => CATALOGUE.findIndex(([catalogueName]) => catalogueName === name) + 1;
const fileOf = (name) => CATALOGUE[position(name) - 1][1];

function sameBytes(actual, expected, what) {
  const a = Buffer.from(actual);
  const b = Buffer.from(expected);
  if (a.equals(b)) return;
  let first = 0;
  while (first < a.length && a[first] === b[first]) first++;
  assert.fail(`${what}: first difference at byte ${first} (glyph ${first >> 4}, line ${first & 15})`);
}

// One activation that chooses name; gives the tones it played and the glyphs
// afterwards.
async function choose(session, name, font) {
  const mark = session.soundSamples.length;
  await session.hotKey();
  await h.waitForMenu(session, font);
  await h.chooseFont(session, position(name));
  await h.waitForMenuGone(session, font);
  await pause(600);  // the closing cues and any fallback cue have played
  const tones = h.tonesIn(session, mark);
  return { tones, glyphs: await h.dumpGlyphs(session) };
}

async function expectLoaded(session, name, file, builtin, current = builtin) {
  const { tones, glyphs } = await choose(session, name, current);
  sameBytes(glyphs.subarray(0, 4080), file.subarray(0, 4080), `${name}: glyphs 0 to 254 are the file's first 4080 bytes`);
  sameBytes(glyphs.subarray(4080), builtin.subarray(4080), `${name}: glyph 255 keeps the built-in shape`);
  assert.ok(!h.fallbackCuePlayed(tones), `${name}: no fallback cue (${h.describeTones(tones)})`);
  return glyphs;
}

async function expectRefused(session, name, glyphsBefore) {
  const { tones, glyphs } = await choose(session, name, glyphsBefore);
  sameBytes(glyphs, glyphsBefore, `${name}: the glyphs stay as they were`);
  assert.ok(h.fallbackCuePlayed(tones), `${name}: the fallback cue plays (heard: ${h.describeTones(tones)})`);
}

// A font of 40,000 bytes: a pattern font followed by more of other fonts.
function longFont() {
  const bytes = new Uint8Array(40000);
  for (let at = 0, seed = 7; at < bytes.length; at += 4096, seed += 1) {
    bytes.set(patternFont(seed).subarray(0, Math.min(4096, bytes.length - at)), at);
  }
  return bytes;
}

test('font files of every length on their own names: 4080 bytes and more load, shorter ones are refused', async (t) => {
  const fonts = {
    [fileOf('TARNE2')]: new Uint8Array(0),
    [fileOf('GWIMBO')]: patternFont(3, 100),
    [fileOf('GWIMBO2')]: patternFont(4, 4079),
    [fileOf('ZEL')]: patternFont(5, 4080),
    [fileOf('VOSK')]: patternFont(6, 4096),
    [fileOf('PLESTOR')]: longFont(),
  };
  // TARNE.BIN is missing.
  const session = await startSession({ backend, files: { 'MIRELAP.COM': mirelapCom(), ...probes('glyphs'), ...fonts } });
  t.after(() => session.close());
  const builtin = await h.dumpGlyphs(session);
  await session.run('mirelap');
  await pause(500);
  const filesAtStart = await session.files();

  let glyphs = await expectLoaded(session, 'ZEL', fonts[fileOf('ZEL')], builtin);
  for (const name of ['TARNE', 'TARNE2', 'GWIMBO', 'GWIMBO2']) await expectRefused(session, name, glyphs);
  glyphs = await expectLoaded(session, 'VOSK', fonts[fileOf('VOSK')], builtin, glyphs);
  await expectLoaded(session, 'PLESTOR', fonts[fileOf('PLESTOR')], builtin, glyphs);

  // Only the glyph dumps are new; no font file was created or changed.
  const filesAtEnd = await session.files();
  const added = [...filesAtEnd.keys()].filter((name) => !filesAtStart.has(name) && !/^G\d+\.BIN$/.test(name));
  assert.deepEqual(added, [], 'no file is created in the font directory');
  assert.equal(filesAtEnd.has(fileOf('TARNE')), false, 'the missing font stays missing');
  for (const [name, bytes] of Object.entries(fonts)) assert.equal(filesAtEnd.get(name), bytes.length, `${name} keeps its length`);
});

test('a read-only font file on a FAT disk loads, and a missing one there is not created', async (t) => {
  const readOnly = fileOf('NUV');
  const image = h.fatImageWith({ 'MIRELAP.COM': mirelapCom(), [readOnly]: patternFont(8) }, { readOnly: [readOnly] });
  const session = await startSession({
    backend,
    files: { 'DISK.IMG': image, ...probes('glyphs', 'fattr'), 'LISTA.BAT': 'dir a:\\ > c:\\after.txt\r\n' },
    autoexec: ['imgmount a disk.img -t floppy', 'fattr a:\\nuv.f16 c:\\ro.txt', 'dir a:\\ > c:\\before.txt',
      'glyphs c:\\builtin.bin', 'a:', 'mirelap', 'c:'],
  });
  t.after(() => session.close());
  const readOnlyBit = async () => Number.parseInt((await h.waitForReport(session, 'RO.TXT')).slice(5, 7), 16) & 1;
  assert.equal(await readOnlyBit(), 1, 'the fixture is read-only');
  const builtin = await session.waitForFile('BUILTIN.BIN');
  await expectLoaded(session, 'NUV', patternFont(8), builtin);
  const glyphs = await h.dumpGlyphs(session);
  await expectRefused(session, 'TARNE', glyphs);
  await session.run('lista');
  const listing = (text) => text.split(/\r?\n/).filter((line) => /^\S+\s+\S+\s+[\d,]+\s/.test(line) || /<DIR>/.test(line))
    .map((line) => line.replace(/\s+\d.*$/, '').trim()).sort();
  const before = listing(await h.waitForReport(session, 'BEFORE.TXT'));
  const afterList = listing(await h.waitForReport(session, 'AFTER.TXT'));
  assert.ok(before.some((entry) => /^NUV\s+F16$/.test(entry)), `the listing shows the font: ${before.join(', ')}`);
  assert.deepEqual(afterList, before, 'the disk holds the same files as before');
});

test('a start-up directory removed after installation: the load is refused, and a later good font loads', async (t) => {
  const good = patternFont(10);
  const session = await startSession({
    backend,
    files: { 'MIRELAP.COM': mirelapCom(), ...probes('glyphs'), 'GOOD.F16': good, [`FONTS/${fileOf('DRAVE')}`]: patternFont(9) },
    autoexec: ['glyphs builtin.bin', 'cd fonts', 'c:\\mirelap', 'cd \\'],
  });
  t.after(() => session.close());
  const builtin = await session.waitForFile('BUILTIN.BIN');
  await session.run(`del fonts\\${fileOf('DRAVE').toLowerCase()}`);
  await session.run('rd fonts');
  await session.waitFor(async () => !(await session.files()).has(`FONTS/${fileOf('DRAVE')}`) &&
    ![...(await session.files()).keys()].some((name) => name.startsWith('FONTS/')), { what: 'the font directory to go' });
  await expectRefused(session, 'DRAVE', builtin);
  assert.equal([...(await session.files()).keys()].some((name) => name.includes(fileOf('DRAVE'))), false,
    'the font file is not created anywhere');

  await session.run('md fonts');
  await session.run(`copy good.f16 fonts\\${fileOf('HUNE').toLowerCase()}`);
  await session.waitFor(async () => (await session.files()).get(`FONTS/${fileOf('HUNE')}`) === good.length,
    { what: 'the new font file' });
  await expectLoaded(session, 'HUNE', good, builtin);
});
