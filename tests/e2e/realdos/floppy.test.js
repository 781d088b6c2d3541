'use strict';
// needs: real-kernel
// The swap file on a floppy that the user changes or takes out while the
// program sleeps. Nothing of the swap file may wait in DOS's disk buffers
// once the program sleeps (the user may change the disk at any moment then),
// and a wake that finds another disk, or none, in the drive declines with the
// fallback cue before any byte moves: the other disk is never written, no
// halt, the machine goes on; with the disk put back the window opens again.
//
// The swap file lies on B: (current at start-up), not on the boot floppy
// A:: SvarCOM keeps 2.5 KB resident and loads the rest again from COMSPEC
// (A:\COMMAND.COM) after a command, so with A: changed the shell itself
// would fail. The drive is the same kind either way: a 1.44 MB floppy with
// a change line.
// One boot per row, since CONFIG.SYS differs: the number of DOS's disk
// buffers decides how much of the swap file can wait in them.

const { describe, test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { finish } = require('../lib/suite');
const { heardFallbackCue, describeTones } = require('../lib/sound');
const { catalogueFonts, patternBytes } = require('../lib/fixtures');
const m = require('../lib/mirelap');
const r = require('../lib/realdos');

after(finish);

// The 512-byte sectors in which two images differ.
function sectorsDiffering(a, b) {
  let count = 0;
  for (let offset = 0; offset < Math.max(a.length, b.length); offset += 512) {
    if (Buffer.compare(a.subarray(offset, offset + 512), b.subarray(offset, offset + 512)) !== 0) count++;
  }
  return count;
}

// The hot key at the prompt, then 40 BIOS ticks (read from the guest) and
// until the fallback cue has sounded, 80 at most: what came of it. The
// kernel serves a press within 18 ticks. A wall-clock bound as well, for a
// machine whose clock has stopped.
async function pressAndWatch(session) {
  const mark = session.speakerMark();
  const start = await r.ticks(session);
  await session.hotKey();
  const seen = { window: false, halt: false, cue: false };
  await session.waitFor(async () => {
    const screen = await session.textScreen();
    if (m.menuShown(screen)) seen.window = true;
    if ((await session.screenLines(screen)).some((line) => line.includes('TSR Error'))) seen.halt = true;
    const { samples, rate } = session.speaker(mark);
    seen.cue = Boolean(heardFallbackCue(samples, rate));
    const passed = (await r.ticks(session)) - start;
    return passed >= 80 || (passed >= 40 && (seen.cue || seen.window || seen.halt));
  }, { what: '80 BIOS ticks after the hot key', timeoutMs: 20000 }).catch(() => { seen.clockStopped = true; });
  if (!seen.cue) {
    const { samples, rate } = session.speaker(mark);
    seen.heard = describeTones(samples, rate);
  }
  // A window that should not have opened is closed, for the steps after.
  if (seen.window) {
    await session.key('esc');
    await session.waitForPrompt({ timeoutMs: 10000 }).catch(() => {});
  }
  return seen;
}

// Whether the shell still runs a command (QUERY on C:) within 15 s.
async function shellAnswers(session) {
  try {
    const answer = await Promise.race([m.queryAnswer(session),
      r.pause(15000).then(() => { throw new Error('no answer'); })]);
    return answer.ax !== 'C000' || answer.dx !== '00FD' ? 'resident' : 'not resident';
  } catch {
    return 'no answer';
  }
}

// One activation at the prompt, closed with key, the program asleep again
// afterwards: 'served', or what went wrong (bounded waits, for a machine
// that has stopped). With quiet, no program runs after it (a program's end
// may have DOS write its buffers) and the sleep is given 36 BIOS ticks after
// the screen is back (it takes about three); else the installation query,
// run at once, says that it sleeps.
async function activation(session, key, { quiet = false } = {}) {
  const prompt = await session.atPrompt();
  if (!prompt) return 'no prompt';
  const mark = session.speakerMark();
  await session.hotKey();
  const failed = (what) => (error) => { throw new Error(`${what}: ${error.message.split('\n')[0]}`); };
  try {
    await m.waitForMenu(session, {}, { timeoutMs: 8000 }).catch(failed('no window'));
    if (!quiet) {
      await m.closeMenuAtPrompt(session, { before: prompt, key }).catch(failed('not closed'));
      return 'served';
    }
    await session.key(key);
    await m.waitForScreenBack(session, prompt, { timeoutMs: 8000 }).catch(failed('the screen not back'));
    const back = await r.ticks(session);
    await session.waitFor(async () => (await r.ticks(session)) - back >= 36, { what: '36 BIOS ticks', timeoutMs: 10000 })
      .catch(failed('the clock stopped'));
    return 'served';
  } catch (error) {
    const { samples, rate } = session.speaker(mark);
    return `${error.message} (heard, Hz/ms: ${describeTones(samples, rate) || 'nothing'})`;
  }
}

// Another disk in B: (a FAT floppy holding the user's file), the hot key
// watched: what came of it, and how many sectors of that disk were written
// (compared once QEMU has let go of it: the disk is taken out, or replaced).
async function otherDisk(session, name, { thenEject = false } = {}) {
  // The user's file: 300 KB of a known pattern.
  const other = session.makeFloppyImage(name, { 'USER.DAT': patternBytes(300 * 1024, 2027) });
  const before = fs.readFileSync(other);
  await session.changeFloppy(1, other);
  const seen = await pressAndWatch(session);
  await session.ejectFloppy(1);
  seen.written = sectorsDiffering(fs.readFileSync(other), before);
  if (thenEject) seen.ejected = await pressAndWatch(session);
  return seen;
}

const ROWS = [{ buffers: 3 }, { buffers: 20 }, { buffers: 40 }, { buffers: null }];

// Two moments for the change: after a quiet pause with no program run since
// the sleep (Enhanced DR-DOS then wrote 43 sectors of the wake's transfer
// over the other disk with BUFFERS=20, and the machine stopped), and right
// after a sleep with a command run at once (FreeDOS then wrote 45). The
// first other disk is taken out as well and the hot key pressed with the
// drive empty; the second only replaced by the own disk again. Last, the
// own disk taken out right after an activation (Enhanced DR-DOS then halted
// with "TSR Error: HALT") and put back.
// The rows boot machines of their own and run side by side: most of each
// row's time is the guest's clock (the pauses before and after a change).
describe(`${r.kernel}: the swap file's floppy changed or taken out`, { concurrency: true }, () => {
for (const { buffers } of ROWS) {
  const says = buffers === null ? 'no BUFFERS line' : `BUFFERS=${buffers}`;
  test(`${r.kernel}, ${says}: the swap file's floppy changed or taken out: the wake declines with the fallback cue, the other disk unwritten, no halt; the disk back, the window opens`, async (t) => {
    const session = await m.startMachine({
      config: { BUFFERS: buffers }, speaker: true,
      floppyB: { files: { 'TARNE.BIN': catalogueFonts()['TARNE.BIN'] } },
    });
    t.after(() => session.close());
    const own = path.join(session.dir, 'B.IMG');
    // The own disk put back, and the drive left alone for three seconds of
    // the guest's clock before the hot key: a DOS that does not trust the
    // drive's change line (Enhanced DR-DOS) takes the disk for the one it
    // last read for two seconds after that read, and the wake then finds
    // the other disk's directory in its buffers and declines (seen: the
    // first press declined, the second served).
    const ownDiskBack = async () => {
      await session.changeFloppy(1, own);
      const from = await r.ticks(session);
      await session.waitFor(async () => (await r.ticks(session)) - from >= 55,
        { what: 'three seconds of the guest clock', timeoutMs: 20000 });
    };
    await session.run('b:');
    await session.run('c:\\mirelap');
    await session.run('c:');
    // Enter loads the first font (from B:\, the start-up directory).
    const seen = {};
    seen.first = await activation(session, 'ret', { quiet: true });
    seen.changedQuiet = await otherDisk(session, 'OTHER1.IMG', { thenEject: true });
    seen.shellAfterEject = await shellAnswers(session);
    await ownDiskBack();
    seen.again = await activation(session, 'ret');
    seen.changedSoon = await otherDisk(session, 'OTHER2.IMG');
    await ownDiskBack();
    seen.third = await activation(session, 'esc');
    await session.ejectFloppy(1);
    seen.taken = await pressAndWatch(session);
    await ownDiskBack();
    seen.windowAgain = await activation(session, 'esc');
    await session.close();
    const check = spawnSync('fsck.vfat', ['-n', own], { encoding: 'latin1' });
    seen.ownDiskClean = check.status === 0;
    t.diagnostic(JSON.stringify(seen));
    const declined = { window: false, halt: false, cue: true, written: 0 };
    assert.deepEqual(seen, {
      first: 'served', changedQuiet: { ...declined, ejected: { window: false, halt: false, cue: true } },
      shellAfterEject: 'resident', again: 'served', changedSoon: declined, third: 'served',
      taken: { window: false, halt: false, cue: true }, windowAgain: 'served', ownDiskClean: true,
    }, `${check.stdout}${check.stderr}`);
  });
}
});
