'use strict';
// needs: real-kernel
// The foreground inside its own DOS calls, on a real DOS. FreeDOS keeps
// InDOS at 0 at the start and the end of each INT 21h call, so InDOS alone
// lets a wake land inside the foreground's disk reads and writes; the
// kernel's own count of INT 21h calls holds the wake back until the
// foreground is out of DOS (or drops the press after 18 ticks), and the
// shell waiting for a line at the prompt is still served from the idle call.
// DOSWORK works inside DOS without a pause; its witness, loaded before
// Mirelap so that it sits right in front of DOS, counts the DOS calls in
// progress at 0040:00F0: read while the window is open, it tells whether
// the wake came inside one of the foreground's calls.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { finish } = require('../lib/suite');
const { probes } = require('../lib/fixtures');
const { pause } = require('../lib/qemu');
const m = require('../lib/mirelap');
const r = require('../lib/realdos');

after(finish);

test(`${r.kernel}: a press during disk-heavy DOS work never wakes inside one of its calls; at the prompt and after the work it does`, async (t) => {
  const session = await m.startMachine({ files: probes('doswork') });
  t.after(() => session.close());
  await session.run('doswork r');
  const lines = await session.run('mirelap');
  assert.ok(lines.includes(m.BANNER), lines.join('\n'));
  // At the prompt the shell waits inside DOS: only the idle call can serve.
  const prompt = await session.atPrompt();
  await m.openMenu(session);
  await m.closeMenuAtPrompt(session, { before: prompt });

  const row1 = async () => (await session.screenLines())[0];
  await session.run('doswork 120', { wait: false });
  await session.waitFor(async () => (await row1()).startsWith('WORK'), { what: 'DOSWORK to work' });
  // DOSWORK leaves DOS for every eighth tick, so each press is served within
  // the 18 ticks (a press the rule dropped would show nothing), at a tick
  // outside DOS; the ticks between come inside its calls, where a kernel
  // that looked at InDOS alone woke.
  const wakes = [];
  let presses = 0;
  for (let press = 1; press <= 3; press++) {
    if (!(await row1()).startsWith('WORK')) break;
    const before = await session.textScreen();
    const pressed = await r.ticks(session);
    presses++;
    await session.hotKey();
    // The press is served or dropped within 18 ticks, and a served one's
    // window is drawn after the wake's work: in QEMU about 300 ms unloaded
    // (5 to 6 ticks), more on a loaded host, so 36 ticks in all. (With 22,
    // six tests on two cores once saw a window come up after the bound; the
    // next press then started over the open window.) Counted on the guest's
    // clock (on a loaded host 1.5 s of wall time once ended before the
    // guest's 18 ticks, and the window came up after; with eight tests on
    // two cores, 15 s once did, and the window left open froze the work).
    // The wall limit is only for a guest clock that stands.
    const wallLimit = Date.now() + 60000;
    while ((await r.ticks(session)) - pressed < 36 && Date.now() < wallLimit) {
      const screen = await session.textScreen();
      if (m.menuShown(screen)) {
        const witness = (await session.memory(0x4F0, 1))[0];
        wakes.push(witness);
        await session.key('esc');
        await m.waitForScreenBack(session, before, { skip: (row) => row === 1 });
        break;
      }
      await pause(50);
    }
  }
  t.diagnostic(`wakes during the work, inside a DOS call (1) or not (0): [${wakes.join(', ')}] of ${presses} presses`);
  assert.equal(wakes.length, presses, 'every press during the work is served');
  assert.ok(!wakes.includes(1), 'no wake inside one of the foreground\'s DOS calls');

  await session.waitFor(async () => (await row1()).startsWith('REST'), { what: 'DOSWORK to end its work', timeoutMs: 30000 });
  const resting = await session.textScreen();
  await m.openMenu(session);
  assert.equal((await session.memory(0x4F0, 1))[0], 0);
  await session.key('esc');
  await m.waitForScreenBack(session, resting, { skip: (row) => row === 1 });
  await session.key('q');
  await session.waitForPrompt();
});
