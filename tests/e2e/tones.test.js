'use strict';
// needs: dosbox
// The DOS build's tone queue, run where it runs. SELFTEST.COM is the DOS
// back-end alone (the same tone queue and timer handler as MIRELAP.COM); at
// a wake, key U makes it measure the queue's rules in BIOS ticks and show
// the figures on row 1. Ticks are counted by the emulated timer itself, so
// the figures are exact on both emulators, where the speaker's samples
// drift (DOSBox-X stretches tones by up to 2.6 times).
//
//   S  the first tone after more than two silent ticks waits for the next tick: 1
//   N  a tone within two ticks of the last one does not wait: 0
//   W  32 tones wait besides the one sounding: the 34th of a row of one-tick
//      tones is taken when the first has played: 1
//   D  a duration of 0 drops the rest: the sleep's wait ends at the first
//      tick after the silence began (the second), not after 34 ticks of
//      tones: 2
//   R  32 tones of 1.5/32 tick play to the nearest 1/32 tick (2 sub-ticks
//      each, the first starting one sub-tick into the first tick): they end
//      in the third tick, and the wait with it: 3
//   R  32 tones of 1.4/32 tick play 1 sub-tick each, ending in the second
//      tick: 2
//   M  32 tones of 1/65536 tick play at least 1/32 tick each: 2

const path = require('node:path');
const fs = require('node:fs');
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession, Key } = require('./lib/emulator');
const { Screen, screenText } = require('./lib/screen');
const { MIRELAP_COM, probes, fresh } = require('./lib/fixtures');
const { backend, finish } = require('./lib/suite');

after(finish);

const SELFTEST_COM = path.join(path.dirname(MIRELAP_COM), 'SELFTEST.COM');

test('the DOS tone queue keeps its rules: 1/32 tick, 32 waiting, the wait after silence, duration 0, the registers it interrupts', async (t) => {
  if (!fs.existsSync(SELFTEST_COM)) throw new Error(`SELFTEST.COM is not built: ${SELFTEST_COM} does not exist`);
  const session = await startSession({
    backend,
    files: { 'SELFTEST.COM': fresh(fs.readFileSync(SELFTEST_COM)), ...probes('glyphs') },
    autoexec: ['glyphs builtin.fnt', 'selftest'],
  });
  t.after(() => session.close());
  const font = await session.waitForFile('BUILTIN.FNT');
  const lines = async () => screenText(new Screen(await session.screenshot()), font);
  const rowOne = async () => (await lines())[0];
  await session.waitFor(async () => (await lines()).some((text) => text.includes('Selftest resident')),
    { what: 'SELFTEST resident', timeoutMs: 20000 });
  await session.hotKey();
  await session.waitFor(async () => (await rowOne()).startsWith('Selftest awake'), { what: 'the wake' });
  await session.tap(Key.letter('U'));
  let line = '';
  await session.waitFor(async () => /^Queue( [0-9A-F]{4}){8}/.test(line = await rowOne()),
    { what: 'the figures of the tone queue', timeoutMs: 30000 });
  // k: the interrupted code's 32-bit registers kept through the timer's
  // hand-back.
  const [s, n, w, d, r1, r2, m, k] = line.trim().split(/\s+/).slice(1, 9).map((hex) => Number.parseInt(hex, 16));
  assert.deepEqual({ s, n, w, d, r1, r2, m, k }, { s: 1, n: 0, w: 1, d: 2, r1: 3, r2: 2, m: 2, k: 1 }, line);
  await session.tap(Key.Escape);
});
