'use strict';
// needs: dosbox
// The harness itself, proven on the probes alone (no MIRELAP.COM needed):
// files go in and come out, probes report, the screen decoder reads back
// exactly what a program wrote, and keys arrive as DOS expects them.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession, Key } = require('./lib/emulator');
const { probes, counterCell, fatImage, patternFont } = require('./lib/fixtures');
const { Screen, compareScreen, describeDifferences, screenText } = require('./lib/screen');
const { backend, finish, readStatus } = require('./lib/suite');
const { heardTones, joinedTones } = require('./lib/sound');

after(finish);

test('probes report the machine: query, free memory, attributes, exit code, vectors', async (t) => {
  const session = await startSession({
    backend,
    files: { ...probes('query', 'freemem', 'fattr', 'run', 'vectors'), 'DATA.BIN': new Uint8Array(300) },
    autoexec: ['query q.txt', 'freemem m.txt', 'fattr data.bin a.txt', 'fattr none.bin n.txt',
      'run r.txt query.com q2.txt', 'vectors v.bin'],
  });
  t.after(() => session.close());
  assert.equal(await session.waitForText('Q.TXT'), 'AX=C000 DX=00FD\r\n', 'nothing answers the query');
  assert.match(await session.waitForText('M.TXT'), /^LARGEST=[0-9A-F]{4} SEGMENT=[0-9A-F]{4}\r\n$/);
  assert.equal(await session.waitForText('A.TXT'), 'ATTR=20 FOUND=1 FATTR=20 SIZE=0000012C\r\n');
  assert.equal(await session.waitForText('N.TXT'), 'ATTR=-- FOUND=0\r\n');
  assert.equal(await session.waitForText('R.TXT'), 'EXIT=0000\r\n');
  assert.equal(await session.waitForText('Q2.TXT'), 'AX=C000 DX=00FD\r\n', 'RUN passes the arguments on');
  assert.equal((await session.waitForFile('V.BIN')).length, 1024);
});

test('the decoder reads the foreground program\'s screen cell by cell, and keys reach it', async (t) => {
  const session = await startSession({ backend, files: probes('glyphs', 'counter') });
  t.after(() => session.close());
  await session.run('glyphs font.bin');
  const font = await session.waitForFile('FONT.BIN');
  assert.equal(font.length, 4096);
  await session.run('counter keys.txt');
  const first = await session.waitFor(async () => {
    const status = await readStatus(session, font);
    return status && status.count >= 2 && status;
  }, { what: 'the counter to count' });
  assert.equal(first.memory, 'OK');
  assert.equal(first.cursorRow, 11);
  assert.equal(first.cursorColumn, 40);
  const screen = new Screen(await session.screenshot());
  const differences = compareScreen(screen, font, (row, column) => (row >= 2 ? counterCell(row, column) : null),
    { cursorCells: [[12, 41]] });
  assert.deepEqual(differences, [], describeDifferences(differences));
  assert.match(screenText(screen, font)[0], /^COUNT=\d{5} KEY=0000 CUR=11,40 MEM=OK /);
  // A wrong font does not pass for the right one.
  const wrong = compareScreen(screen, patternFont(1), (row, column) => (row >= 2 ? counterCell(row, column) : null));
  assert.ok(wrong.length > 1800, 'a pattern font must not match the built-in glyphs');

  await session.chord([Key.LeftAlt, Key.letter('F')]);
  await session.chord([Key.LeftCtrl, Key.letter('F')]);
  await session.tap(Key.Up);
  // One spoilt byte of the program's memory shows as MEM=BAD.
  await session.tap(Key.letter('X'));
  await session.waitFor(async () => (await readStatus(session, font))?.memory === 'BAD', { what: 'MEM=BAD' });
  await session.tap(Key.letter('Q'));
  assert.equal(await session.waitForText('KEYS.TXT'), '2100 2106 4800 2D78 1071 ');
});

test('a FAT image keeps the hidden attribute that a folder drive loses', async (t) => {
  const image = fatImage({ 'FATTR.COM': probes('fattr')['FATTR.COM'] });
  const session = await startSession({
    backend,
    files: { 'DISK.IMG': image, ...probes('fattr', 'hidden') },
    autoexec: ['imgmount a disk.img -t floppy', 'hidden a:\\h.txt', 'a:\\fattr a:\\h.txt c:\\img.txt',
      'hidden c:\\h.txt', 'fattr c:\\h.txt c:\\dir.txt'],
  });
  t.after(() => session.close());
  const report = await session.waitForText('IMG.TXT');
  assert.match(report, /^ATTR=02 FOUND=1 FATTR=02 SIZE=00000003/, 'hidden, and nothing else');
  // Recorded, not required: the folder drive's answer.
  t.diagnostic(`folder drive: ${(await session.waitForText('DIR.TXT')).trim()}`);
});

test('the tone finder hears the speaker', async (t) => {
  const session = await startSession({ backend, files: probes('beep', 'query') });
  t.after(() => session.close());
  await session.run('beep 1000 2000 3000');
  await session.run('query done.txt');
  await session.waitForFile('DONE.TXT');
  await session.waitFor(() => heardTones(session.soundSamples, session.soundRate, [1000, 2000, 3000]),
    { what: 'the three tones', timeoutMs: 5000 });
  assert.ok(!heardTones(session.soundSamples, session.soundRate, [3000, 1000]), 'order matters');
  t.diagnostic(JSON.stringify(joinedTones(session.soundSamples, session.soundRate).filter((x) => x.ms > 10)
    .map(({ hz, ms }) => [Math.round(hz), Math.round(ms)])));
});
