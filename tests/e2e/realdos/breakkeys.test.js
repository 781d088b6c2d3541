'use strict';
// needs: real-kernel
// Ctrl+Break, Ctrl+C, PrtSc and Pause pressed while the window is open are
// the window's: none of them reaches the interrupted program or its DOS
// afterwards. The BIOS sets its break flag (0040:0071 bit 7) on Ctrl+Break
// and keeps it, and FreeDOS looks at that flag itself: at the sleep the
// flag must be as it was at the wake, and no code of those keys may be left
// for the program. Over CONREAD (a program reading keys through DOS with
// BREAK ON, counting the Ctrl+C that DOS acts on) and over the SVED editor.
// One machine, Mirelap loaded at the prompt; SVED last.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { finish } = require('../lib/suite');
const { probes } = require('../lib/fixtures');
const m = require('../lib/mirelap');
const r = require('../lib/realdos');

const machine = m.sharedMachine({ tools: ['sved'], files: { ...probes('conread'), 'NOTES.TXT': 'first line\r\n' } });
after(async () => {
  await machine.close();
  finish();
});

// QEMU's key names: `pause` with Ctrl held is Ctrl+Break (typed to CONREAD
// with no window, the BIOS called INT 1Bh), `print` is PrtSc.
const KEYS = [
  { says: 'Ctrl+Break', key: 'ctrl-pause' },
  { says: 'Ctrl+C', key: 'ctrl-c' },
  { says: 'PrtSc', key: 'print' },
  { says: 'Pause', key: 'pause' },
];

// Waits until the line at the cursor reads text; returns the screen.
// The cursor must stand just past the text: the BIOS writes a character
// before it moves the cursor, and a screen read between the two would be
// one that never comes back.
function lineAtCursor(session, text, what = `"${text}" at the cursor`) {
  return session.waitFor(async () => {
    const screen = await session.textScreen();
    const lines = await session.screenLines(screen);
    return lines[screen.cursor.row - 1] === text && screen.cursor.column === text.length + 1 && screen;
  }, { what, timeoutMs: 15000 });
}

// n BIOS ticks from now, read from the guest.
async function ticksPass(session, n) {
  const from = await r.ticks(session);
  await session.waitFor(async () => (await r.ticks(session)) - from >= n, { what: `${n} BIOS ticks` });
}

// Bit 7 of 0040:0071, the BIOS's break flag: 0 or 1.
async function breakFlag(session) {
  return (await session.memory(0x471, 1))[0] >> 7;
}

let run = 0;

// The probe itself: Ctrl+C typed to it with no window is seen (DOS writes
// ^C and calls its INT 23h), and the text around it still arrives.
test(`${r.kernel}: CONREAD sees a Ctrl+C typed to it: INT 23h once, ^C on the screen`, () => machine(async (session) => {
  run += 1;
  const report = `br${run}.txt`;
  await session.run(`conread ${report}`, { wait: false });
  await lineAtCursor(session, 'READY>');
  await session.type('ab');
  await lineAtCursor(session, 'READY>ab');
  await session.key('ctrl-c');
  await ticksPass(session, 10);
  await session.type('cd');
  await session.key('ret');
  await session.waitForPrompt({ timeoutMs: 15000 });
  const all = await session.screenLines();
  assert.ok(all.slice(all.findLastIndex((line) => line.startsWith('READY>'))).some((line) => line.includes('^C')),
    `^C on the screen:\n${all.join('\n')}`);
  assert.match((await session.typeFile(report)).trim(), /^TEXT=abcd INT23=1 INT1B=0 BREAK=1 FLAG=0$/);
}));

// Each key alone in a window closed with Escape, and all four in one window
// closed with Enter on a font.
const ROWS = [
  ...KEYS.map(({ says, key }) => ({ says, keys: [key], close: { says: 'Escape', key: 'esc' } })),
  { says: 'all four', keys: KEYS.map(({ key }) => key), close: { says: 'Enter on a font', key: 'ret' } },
];

for (const { says, keys, close } of ROWS) {
  test(`${r.kernel}: ${says} in the window, closed with ${close.says}: text typed afterwards reaches CONREAD whole, no ^C, no break`, () => machine(async (session) => {
    run += 1;
    const report = `br${run}.txt`;
    await session.run(`conread ${report}`, { wait: false });
    await lineAtCursor(session, 'READY>');
    await session.type('ab');
    const before = await lineAtCursor(session, 'READY>ab');
    await m.openMenu(session);
    for (const key of keys) {
      await session.key(key, 100);
      await ticksPass(session, 4);
    }
    await session.key(close.key);
    await m.waitForScreenBack(session, before, { timeoutMs: 10000, what: `the screen back after ${says} and ${close.says}` });
    // FreeDOS wrote its ^C about 0.2 s after the close: the text comes
    // once that would have happened.
    await ticksPass(session, 20);
    await session.type('cd');
    await session.key('ret');
    await session.waitForPrompt({ timeoutMs: 15000 });
    // The lines from this run's READY> on.
    const all = await session.screenLines();
    const lines = all.slice(all.findLastIndex((line) => line.startsWith('READY>'))).filter(Boolean);
    const text = (await session.typeFile(report)).trim();
    assert.equal(text, 'TEXT=abcd INT23=0 INT1B=0 BREAK=1 FLAG=0', `screen:\n${lines.join('\n')}`);
    assert.ok(!lines.some((line) => line.includes('^C')), `no ^C on the screen:\n${lines.join('\n')}`);
  }));
}

test(`${r.kernel}: over SVED, Ctrl+Break in the window: the text typed before and after lands in the file, no ^C`, () => machine(async (session) => {
  await session.run('sved notes.txt', { wait: false });
  const line1 = async (text) => session.waitFor(async () => {
    const screen = await session.textScreen();
    return (await session.screenLines(screen))[0].startsWith(text) && screen;
  }, { what: `SVED to show "${text}"`, timeoutMs: 15000 });
  await line1('first line');
  await session.type('abc');
  const before = await line1('abcfirst line');
  const flagBefore = await breakFlag(session);
  await m.openMenu(session);
  await session.key('ctrl-pause', 100);
  await ticksPass(session, 4);
  await session.key('esc');
  await m.waitForScreenBack(session, before, { timeoutMs: 10000 });
  await ticksPass(session, 20);
  const flagAfter = await breakFlag(session);
  await session.type('def');
  await line1('abcdeffirst line');
  const prompt = await r.svedSaveAndQuit(session);
  const lines = await session.screenLines(prompt);
  assert.ok(!lines.some((line) => line.includes('^C')), `no ^C on the screen:\n${lines.join('\n')}`);
  await session.close();
  assert.equal(session.readText('NOTES.TXT'), 'abcdeffirst line\r\n');
  assert.equal(flagAfter, flagBefore, 'the break flag after the close as it was before the hot key');
}, { last: true }));
