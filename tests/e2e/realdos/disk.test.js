'use strict';
// needs: real-kernel
// The disk on a real DOS: a start-up drive that cannot take the swap file,
// the swap file's directory entry as CHKDSK and fsck.vfat see it, the swap
// file deleted while the program is resident, and the hot key during a
// disk-heavy COPY.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { finish } = require('../lib/suite');
const { heardFallbackCue, describeTones } = require('../lib/sound');
const m = require('../lib/mirelap');
const r = require('../lib/realdos');
const { patternBytes } = require('../lib/fixtures');

after(finish);


// A start-up drive that cannot take the swap file: the start fails with
// the cause and "Mirelap is not loaded." (no banner), an ordinary end with
// the fatal error's number as the exit code (2 the file cannot be created,
// 3 it cannot be filled). Each on one kernel, to keep the boots few.
const START_UP_DRIVE_CASES = [
  { name: 'write-protected', kernel: 'freedos', floppyB: { readOnly: true, files: { 'README.TXT': 'kept\r\n' } },
    cause: 'Cannot create B:\\MIRELAP.SWP: the disk is write-protected or full.', code: 2, left: ['README.TXT'] },
  { name: 'full', kernel: 'edrdos', floppyB: { freeBytes: 20480 },
    cause: 'Cannot fill B:\\MIRELAP.SWP: the disk is full.', code: 3, left: ['FILLER.DAT'] },
];

for (const { name, kernel, floppyB, cause, code, left } of START_UP_DRIVE_CASES) {
  test(`${r.kernel}: started from a ${name} drive (B:), the start fails with its cause and exit code ${code}, nothing resident, no file left`,
    { skip: r.kernel !== kernel && `run on ${kernel} only` }, async (t) => {
    const session = await m.startMachine({ floppyB, tools: ['mem'] });
    t.after(() => session.close());
    await session.run('b:');
    const lines = await session.run('c:\\run c:\\r.txt c:\\mirelap.com', { timeoutMs: 30000 });
    const at = lines.indexOf(cause);
    assert.ok(at >= 0, `the cause on a line of its own:\n${lines.join('\n')}`);
    assert.equal(lines[at + 1], m.NOT_LOADED, lines.join('\n'));
    assert.ok(!lines.includes(m.BANNER), 'no banner');
    assert.match(await session.typeFile('c:\\r.txt'), new RegExp(`EXIT=000${code}`), `an ordinary end (not type 3, resident), exit code ${code}`);
    await session.run('c:');
    assert.deepEqual(await m.queryAnswer(session), { ax: 'C000', dx: '00FD' }, 'nothing answers the query');
    const memory = await r.memReport(session);
    assert.ok(!memory.modules.has('MIRELAP'), `MEM lists no MIRELAP:\n${memory.lines.join('\n')}`);
    await session.close();
    assert.deepEqual(session.floppyBFiles(), left, 'no swap file left on B:');
    assert.equal(session.entry('MIRELAP.SWP'), null, 'none on C: either');
  });
}

test(`${r.kernel}: CHKDSK finds the disk clean while the program is resident, and fsck.vfat after a power-off`, async (t) => {
  const session = await m.startMachine({ tools: ['chkdsk'], autoexec: ['mirelap'] });
  t.after(() => session.close());
  const lines = await session.run('chkdsk', { timeoutMs: 60000 });
  const report = lines.join('\n');
  assert.doesNotMatch(report, /lost clusters|Errors were found/i, report);
  assert.doesNotMatch(report, /\b0 bytes in 1 hidden files?/i, `the hidden swap file has its size:\n${report}`);
  await session.powerOff();
  const check = session.fsck();
  const entry = session.entry('MIRELAP.SWP');
  t.diagnostic(`swap file entry after power-off: ${JSON.stringify(entry)}`);
  assert.ok(check.clean, check.output);
  assert.ok(entry && entry.size > 0, 'the entry gives the filled size');
});


// After the mend: the wake is declined with the fallback cue (1000, 2000,
// 3000 Hz), no window, the program runs on, and the next press is declined
// the same way; no halt.
test(`${r.kernel}: the swap file deleted while resident: the hot key plays the fallback cue, the program runs on, no halt`, async (t) => {
  const session = await m.startMachine({ autoexec: ['mirelap', 'unlink mirelap.swp'], speaker: true });
  t.after(() => session.close());
  await m.startCounter(session);
  for (let press = 1; press <= 2; press++) {
    const mark = session.speakerMark();
    const before = m.counterStatus(await session.textScreen());
    await session.hotKey();
    const heard = () => session.speaker(mark);
    await session.waitFor(() => { const { samples, rate } = heard(); return heardFallbackCue(samples, rate); },
      { what: `the fallback cue after press ${press}`, timeoutMs: 8000 }).catch((error) => {
      const { samples, rate } = heard();
      error.message += `\nheard (Hz/ms): ${describeTones(samples, rate)}`;
      throw error;
    });
    const status = await m.waitForCount(session, before.count + 18);
    assert.ok(!m.menuShown(await session.textScreen()), 'no window');
    assert.equal(status.memory, 'OK');
    const text = (await session.screenLines()).join('\n');
    assert.doesNotMatch(text, /TSR Error/);
  }
  await session.key('q');
  await session.waitForPrompt();
  await session.close();
  assert.equal(session.readText('KEYS.TXT'), '1071 ', 'the hot keys reached neither the program nor anything else');
});

// A press that cannot be served within 18 ticks is dropped: on a kernel that
// holds InDOS through the whole copy, a press early in a long copy goes.
// Then the next press at the prompt must open the window.
test(`${r.kernel}: the hot key during a disk-heavy COPY: the window opens during or after it (or the press is dropped after 18 ticks), and the copy is whole`, async (t) => {
  const data = patternBytes(2 << 20, 12345);
  const session = await m.startMachine({ autoexec: ['mirelap'], files: { 'BIG.DAT': data } });
  t.after(() => session.close());
  await session.run('copy big.dat copy.dat', { wait: false });
  await r.pause(300);
  const pressed = await r.ticks(session);
  await session.hotKey();
  let promptSince = null;
  const seen = await session.waitFor(async () => {
    const screen = await session.textScreen();
    const now = await r.ticks(session);
    if (m.menuShown(screen)) return { opened: now, during: promptSince === null };
    if (await session.atPrompt()) {
      promptSince = promptSince ?? now;
      if (now - promptSince > 36) return { opened: null, copyEnded: promptSince };
    }
    return null;
  }, { what: 'the window or the end of the copy', timeoutMs: 60000 });
  if (seen.opened !== null) {
    t.diagnostic(`the window opened ${seen.opened - pressed} ticks after the press, ${seen.during ? 'during' : 'after'} the copy`);
    await session.key('esc');
    await session.waitForPrompt({ timeoutMs: 60000 });
  } else {
    t.diagnostic(`the press was dropped; the copy ended ${seen.copyEnded - pressed} ticks after it`);
    assert.ok(seen.copyEnded - pressed > 18, 'dropped only when the copy kept DOS busy for more than 18 ticks');
    const prompt = await session.atPrompt();
    await m.openMenu(session);
    await m.closeMenuAtPrompt(session, { before: prompt });
  }
  await session.close();
  assert.deepEqual(session.readFile('COPY.DAT'), data, 'the copy is byte for byte the file');
});
