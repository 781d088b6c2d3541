'use strict';
// needs: none
// The harness itself, on every back-end: the boot with files in C:\ and
// start-up lines, probes' reports read back, files made in the machine
// read back (on QEMU from the disk's image once it has quit, then CHKDSK
// and fsck.vfat on a disk without the program), the screen read cell by
// cell, keys as DOS sees them; and the smoke test of the program: the
// banner, the window on Ctrl+Alt+F and the screen back on Escape. On
// DOSBox also the hidden attribute on a FAT image and the tone finder.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession } = require('./lib/emulator');
const { probes, counterCell, fatImage, patternFont } = require('./lib/fixtures');
const { Screen, compareScreen, screenText } = require('./lib/screen');
const { backend, needs } = require('./lib/session');
const { finish } = require('./lib/suite');
const { heardTones, joinedTones } = require('./lib/sound');
const m = require('./lib/mirelap');

// A one-line report as it must read while the machine runs: on DOSBox the
// file as it is, CR LF at its end; on QEMU as TYPE shows it (the shell's
// blank lines around it trimmed).
async function assertReport(session, name, line, message) {
  const text = await session.report(name);
  assert.equal(session.family === 'dosbox' ? text : `${text.trim()}\r\n`, `${line}\r\n`, message);
}

test('the machine boots with the files and runs the start-up lines; probes report (query, free memory, attributes, exit code, vectors); files made inside are read back', async (t) => {
  const realKernel = !needs('real-kernel');
  const session = await m.startMachine({
    tools: ['chkdsk'],
    files: { 'DATA.BIN': new Uint8Array(300), 'HELLO.TXT': 'hello from the host\r\n' },
    autoexec: ['query q.txt', 'freemem m.txt', 'fattr data.bin a.txt', 'fattr none.bin n.txt',
      'run r.txt query.com q2.txt', 'vectors v.bin'],
  });
  t.after(() => session.close());
  const screen = await session.textScreen();
  assert.deepEqual([screen.rows, screen.columns], [25, 80]);
  if (screen.mode !== undefined) assert.equal(screen.mode, 3);
  // One report read as the machine runs; the others, with every file, from
  // the disk below.
  await assertReport(session, 'Q.TXT', 'AX=C000 DX=00FD', 'nothing answers the query');
  assert.match(await session.report('HELLO.TXT'), /^hello from the host\s*$/);
  // QEMU's run() waits for the prompt after the command; DOSBox's does not.
  if (!await session.run('echo made in dos>made.txt')) await session.report('MADE.TXT');
  if (realKernel) {
    // CHKDSK finds this disk clean: what it says with the program resident
    // is the program's doing.
    const report = (await session.run('chkdsk', { timeoutMs: 60000 })).join('\n');
    assert.doesNotMatch(report, /lost clusters|Errors were found/i, report);
  }
  const pid = session.pid;
  await session.releaseDisk();
  if (pid !== undefined) assert.throws(() => process.kill(pid, 0), 'the QEMU process has ended');
  const text = async (name) => Buffer.from(await session.readFile(name)).toString('latin1');
  assert.match(await text('M.TXT'), /^LARGEST=[0-9A-F]{4} SEGMENT=[0-9A-F]{4}\r\n$/);
  assert.equal(await text('A.TXT'), 'ATTR=20 FOUND=1 FATTR=20 SIZE=0000012C\r\n');
  assert.equal(await text('N.TXT'), 'ATTR=-- FOUND=0\r\n');
  assert.equal(await text('R.TXT'), 'EXIT=0000\r\n');
  assert.equal(await text('Q2.TXT'), 'AX=C000 DX=00FD\r\n', 'RUN passes the arguments on');
  assert.equal((await session.readFile('V.BIN')).length, 1024);
  assert.equal(await text('MADE.TXT'), 'made in dos\r\n');
  assert.equal(await session.readFile('NONE.TXT'), null);
  if (session.fsck) {
    const check = session.fsck();
    assert.ok(check.clean, check.output);
  }
});

// The screen and keys, then the program's smoke test, in one machine.
const shared = m.sharedMachine({}, async () => {});
after(async () => {
  await shared.close();
  finish();
});

test('the screen is read cell by cell (COUNTER\'s pattern), and keys reach the program as DOS sees them', (t) => shared(async (session) => {
  const font = session.builtinFont;
  if (font) assert.equal(font.length, 4096);
  await m.startCounter(session, { keys: 'keys.txt' });
  const first = await m.waitForCount(session, 1);
  assert.equal(first.memory, 'OK');
  assert.equal(first.cursorRow, 11);
  assert.equal(first.cursorColumn, 40);
  const screen = await session.textScreen();
  const differences = screen.differences((row, column) => (row >= 2 ? counterCell(row, column) : null),
    { cursorCells: [[12, 41]] });
  assert.deepEqual(differences, [], screen.describe(differences));
  assert.match(screen.line(1), /^COUNT=\d{5} KEY=0000 CUR=11,40 MEM=OK/);
  if (screen.cursorShape !== undefined) assert.deepEqual(screen.cursor, { row: 12, column: 41 }, 'the cursor where COUNTER put it');
  if (font) {
    // The screenshot's decoder: a wrong font does not pass for the right one.
    const image = new Screen(screen);
    assert.match(screenText(image, font)[0], /^COUNT=\d{5} KEY=0000 CUR=11,40 MEM=OK /);
    const wrong = compareScreen(image, patternFont(1), (row, column) => (row >= 2 ? counterCell(row, column) : null));
    assert.ok(wrong.length > 1800, 'a pattern font must not match the built-in glyphs');
  }

  await session.key('alt-f');
  await session.key('ctrl-f');
  await session.key('up');
  // One spoilt byte of the program's memory shows as MEM=BAD.
  await session.key('x');
  await session.waitFor(async () => m.counterStatus(await session.textScreen())?.memory === 'BAD', { what: 'MEM=BAD' });
  await session.key('q');
  if (session.waitForPrompt) await session.waitForPrompt();
  // COUNTER ends each word with a blank, which TYPE's screen does not keep.
  const keys = await session.report('KEYS.TXT');
  if (session.family === 'dosbox') assert.equal(keys, '2100 2106 4800 2D78 1071 ');
  else assert.equal(keys.trim(), '2100 2106 4800 2D78 1071');
}));

test('MIRELAP.COM from C: shows its banner, Ctrl+Alt+F opens the window, Escape gives the screen back', (t) => shared(async (session) => {
  const lines = await m.linesAfter(session, await session.run('mirelap'));
  assert.ok(lines.includes(m.BANNER), `the banner:\n${lines.join('\n')}`);
  const before = await session.textScreen();
  await m.openMenu(session);
  await m.closeMenuAtPrompt(session, { before });
}, { last: true }));

test('a FAT image keeps the hidden attribute that a folder drive loses', { skip: needs('dosbox') }, async (t) => {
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

test('the tone finder hears the speaker', { skip: needs('dosbox') }, async (t) => {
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
