'use strict';
// needs: real-kernel
// The hot key while the foreground works inside DOS without a pause: a
// program reading 1 byte at a time through INT 21h (DOSWORK) and the
// shell's COPY of a 2 MB file, again and again. Most timer ticks then land
// inside one of the foreground's DOS calls and the idle call never comes,
// so a press that waits only for a safe tick or idle call is dropped after
// 18 ticks. Every press must open the window, never inside DOS or the disk
// BIOS (DOSWORK's witness, loaded before Mirelap, counts the DOS calls in
// progress at 0040:00F0 and the disk BIOS calls at 0040:00F1: read while
// the window is open, both are 0), and none of the work's data may be lost.
// (indos.test.js makes three presses during DOSWORK, the window at the
// prompt and after the work; here twenty presses during each kind of
// work, each of which must open the window.)

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { finish } = require('../lib/suite');
const m = require('../lib/mirelap');
const r = require('../lib/realdos');

after(finish);

const PRESSES = 20;

const shared = m.sharedMachine({ files: r.dosLoadFiles() }, async (session) => {
  await session.run('doswork r');
  const lines = await session.run('mirelap');
  assert.ok(lines.includes(m.BANNER), lines.join('\n'));
});
after(shared.close);

// A press is served within 18 ticks, and its window drawn after the
// wake's own work (in QEMU about 300 ms unloaded, more on a loaded host):
// each press waits up to 36 ticks of the guest's clock (r.pressesDuring).
function judge(t, what, presses) {
  const opened = presses.filter((p) => p.ticks !== null);
  const sorted = opened.map((p) => p.ticks).sort((a, b) => a - b);
  t.diagnostic(`${what}: ${opened.length} of ${presses.length} presses opened the window; press to window ` +
    `(BIOS ticks read from the guest): [${presses.map((p) => p.ticks ?? '-').join(', ')}]` +
    (sorted.length ? `, median ${sorted[Math.floor(sorted.length / 2)]}` : '') +
    `; DOS and disk BIOS calls in progress at each window: [${opened.map((p) => `${p.dos}/${p.disk}`).join(', ')}]`);
  assert.equal(presses.length, PRESSES, `the work lasted for ${PRESSES} presses (it ended after ${presses.length})`);
  assert.deepEqual(opened.map((p) => [p.dos, p.disk]), opened.map(() => [0, 0]),
    'no window inside a DOS call (first) or a disk BIOS call (second)');
  assert.deepEqual(presses.map((p) => p.ticks !== null), presses.map(() => true), 'every press opened the window');
}

test(`${r.kernel}: ${PRESSES} presses while a program reads 1 byte at a time through DOS all open the window, none inside DOS or the disk BIOS`, async (t) => {
  await shared(async (session) => {
    await r.startDosLoad(session, 'doswork');
    const presses = await r.pressesDuring(session, 'doswork', { count: PRESSES });
    await r.stopDosLoad(session);
    judge(t, 'DOSWORK', presses);
  });
});

test(`${r.kernel}: ${PRESSES} presses during COPYs of a 2 MB file all open the window, none inside DOS or the disk BIOS; every copy whole, the disk clean`, async (t) => {
  await shared(async (session) => {
    await r.startDosLoad(session, 'copy');
    const presses = await r.pressesDuring(session, 'copy', { count: PRESSES });
    await r.stopDosLoad(session);
    await session.close();
    const verdicts = session.readText('SAME.TXT').trim().split(/\r\n/);
    t.diagnostic(`${verdicts.length} copies compared`);
    assert.deepEqual(verdicts, verdicts.map(() => 'SAME'), 'every copy is byte for byte the file');
    assert.ok(Buffer.from(session.readFile('COPY.DAT')).equals(Buffer.from(r.BIG_FILE)), 'the last copy is byte for byte the file');
    assert.deepEqual(Buffer.from(session.readFile('DOSWORK.DAT')), Buffer.alloc(4096, 'w'), 'DOSWORK\'s file holds what it wrote');
    const check = session.fsck();
    assert.ok(check.clean, check.output);
    judge(t, 'COPY', presses);
  }, { last: true });
});
