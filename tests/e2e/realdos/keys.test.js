'use strict';
// needs: real-kernel
// The hot key, the keyboard and the swap file on a real DOS with SeaBIOS in
// QEMU, where the emulators' DOS and BIOS cannot show the difference:
// - QEMU's keyboard controller gives each byte to its first reader, so a
//   resident program that reads port 60h before the BIOS takes keys from
//   it; SeaBIOS has the keyboard intercept (INT 15h AH=4Fh), through which
//   the hot key is watched instead. No key may be lost or doubled, asleep or
//   with the window open.
// - Ctrl+Alt+Calculator sends E0h 21h: F after the prefix, never the hot key.
// - Fifty activations in a row, each hot key pressed as soon as the
//   program's screen is back, each open the window and none reaches the
//   program as Alt+F (the hot key in the menu and right after Escape is
//   hotkey.test.js's, on every back-end).
// - A real DOS writes the swap file's directory entry only when the handle is
//   committed: after a power-off while resident it must say the file's size,
//   and the disk must check clean.
// The tests share one machine, with the program loaded at the prompt, in
// this order: the power-off ends it.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { finish } = require('../lib/suite');
const m = require('../lib/mirelap');
const r = require('../lib/realdos');
const { expectedSwapBytes } = require('../lib/fixtures');

const machine = m.sharedMachine();
after(async () => {
  await machine.close();
  finish();
});

// The list's last position: 27 names, 14 rows.
const LAST = { scroll: 13, selected: 14 };
const FIRST = { scroll: 0, selected: 1 };

test(`${r.kernel}: 150 grey Down keys typed to a program while asleep all arrive, once each`, () => machine(async (session) => {
  await m.startCounter(session, { keys: 'downs.txt', halt: true });
  for (let i = 0; i < 150; i += 1) await session.bufferedKey('down');
  await session.key('q');
  await session.waitForPrompt();
  const keys = (await session.typeFile('downs.txt')).trim().split(/\s+/);
  const downs = keys.filter((key) => key === '5000').length;
  assert.deepEqual([downs, keys.length], [150, 151], `COUNTER read: ${keys.join(' ')}`);
}));

test(`${r.kernel}: no arrow key is lost over 208 presses with the window open`, () => machine(async (session) => {
  const before = await session.atPrompt();
  await m.openMenu(session);
  for (let round = 1; round <= 4; round += 1) {
    for (let i = 0; i < 26; i += 1) await session.bufferedKey('down');
    await m.waitForMenu(session, LAST, { timeoutMs: 30000 });
    for (let i = 0; i < 26; i += 1) await session.bufferedKey('up');
    await m.waitForMenu(session, FIRST, { timeoutMs: 30000 });
  }
  await m.closeMenuAtPrompt(session, { before: before });
}));

test(`${r.kernel}: Ctrl+Alt+Calculator (E0h 21h) does not wake it; Ctrl+Alt+F still does`, () => machine(async (session) => {
  const before = await session.atPrompt();
  await session.key('ctrl-alt-calculator', 100);
  const deadline = Date.now() + 2000;
  while (Date.now() < deadline) {
    assert.ok(!m.menuShown(await session.textScreen()), 'no window after Ctrl+Alt+Calculator');
    await r.pause(100);
  }
  await m.openMenu(session);
  await m.closeMenuAtPrompt(session, { before: before });
}));

test(`${r.kernel}: fifty activations, the next hot key as soon as the program's screen is back: each opens the window, none reaches the program`, () => machine(async (session) => {
  await m.startCounter(session, { keys: 'fifty.txt', halt: true });
  const before = await session.textScreen();
  for (let round = 1; round <= 50; round++) {
    await session.hotKey();
    const seen = await session.waitFor(async () => {
      const screen = await session.textScreen();
      const status = m.counterStatus(screen);
      if (status && status.key !== '0000') return { leaked: status.key };
      return m.menuShown(screen) && { shown: true, count: status && status.count };
    }, { what: `the window of round ${round}`, timeoutMs: 15000 });
    assert.ok(!seen.leaked, `round ${round}: the program read key ${seen.leaked} instead of the window opening`);
    await session.key('esc');
    try {
      await m.waitForScreenBack(session, before, { skip: r.belowStatus, what: `the screen to come back in round ${round}` });
    } catch (error) {
      const now = m.counterStatus(await session.textScreen());
      error.message += `\ncount when the window opened: ${seen.count}, now: ${now && now.count}`;
      await session.key('esc');
      const again = await m.waitForScreenBack(session, before, { skip: r.belowStatus, timeoutMs: 10000 }).then(() => 'yes', () => 'no');
      error.message += `; a second Escape brings the screen back: ${again}`;
      throw error;
    }
  }
  const status = await m.waitForCount(session, m.counterStatus(await session.textScreen()).count);
  assert.equal(status.memory, 'OK');
  await session.key('q');
  await session.waitForPrompt();
  assert.equal((await session.typeFile('fifty.txt')).trim(), '1071', 'the program read only the q that ends it');
}));

test(`${r.kernel}: after a power-off while resident the swap file's entry has its size and the disk checks clean`, () => machine(async (session) => {
  await session.powerOff();
  const entry = session.entry('MIRELAP.SWP');
  assert.ok(entry, 'the swap file is there');
  assert.equal(entry.size, expectedSwapBytes(), 'the entry holds the swap file\'s whole size');
  const check = session.fsck();
  assert.ok(check.clean, check.output);
}, { last: true }));
