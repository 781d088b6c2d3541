'use strict';
// needs: real-kernel
// Beside real DOS programs: a critical-error prompt (the kernel's INT 24h
// asking Abort, Retry, Fail), the keyboard layout driver KEYB, and SVED, a
// full-screen editor.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { finish } = require('../lib/suite');
const m = require('../lib/mirelap');
const r = require('../lib/realdos');
const { noteRetry } = require('../lib/retries');

// The three critical-error cases share one machine: B: a drive with no disk
// in it (DIR B: asks Abort, Retry, Fail), CHKDSK on C:, Mirelap loaded by
// the start-up lines. Each answer must leave the kernel's count of DOS calls
// right for the next case as well.
const critical = m.sharedMachine({ floppyB: 'empty', tools: ['chkdsk'], autoexec: ['mirelap'] }, async () => {});
after(async () => {
  await critical.close();
  finish();
});

// FreeCOM: "(A)bort, (I)gnore, (R)etry, (F)ail?"; SvarCOM words it its own way.
const CRITICAL_PROMPT = /bort.*ail|ail.*bort/i;

// Whether the line of the cursor asks (an earlier case's question may still
// stand higher up on the screen).
async function asksNow(session, screen) {
  const lines = await session.screenLines(screen);
  return CRITICAL_PROMPT.test(lines[screen.cursor.row - 1] || '');
}

test(`${r.kernel}: during a critical-error prompt no window opens; the answer reaches DOS; the next hot key opens the window`, (t) => critical(async (session) => {
  await session.run('dir b:', { wait: false });
  // FreeCOM writes the prompt's last blanks a moment after its text (on two
  // loaded cores the cursor was seen one or two columns short): the prompt
  // counts once two reads in a row show the same text and cursor.
  let previous = null;
  const asking = await session.waitFor(async () => {
    const screen = await session.textScreen();
    const lines = await session.screenLines(screen);
    const seen = `${lines.join('\n')}|${screen.cursor.row},${screen.cursor.column}`;
    const settled = seen === previous;
    previous = seen;
    return settled && (await asksNow(session, screen)) && screen;
  }, { what: 'the critical-error prompt', timeoutMs: 30000 });
  await session.hotKey();
  // More than 18 ticks with the prompt unanswered: the press is not served.
  const deadline = (await r.ticks(session)) + 30;
  while ((await r.ticks(session)) < deadline) {
    const screen = await session.textScreen();
    assert.ok(!m.menuShown(screen), 'no window while DOS asks');
    await r.pause(100);
  }
  await m.waitForScreenBack(session, asking, { what: 'the prompt unchanged' });
  await session.key('f');
  const prompt = await session.waitForPrompt({ timeoutMs: 30000 });
  assert.ok(!m.menuShown(prompt));
  t.diagnostic(`after Fail:\n${(await session.screenLines(prompt)).slice(prompt.cursor.row - 4, prompt.cursor.row).join('\n')}`);
  await m.openMenu(session);
  await m.closeMenuAtPrompt(session, { before: prompt });
}));

// Abort at the critical-error prompt ends the program inside its DOS call,
// which never returns: the kernel's count of DOS calls in progress must not
// keep that call for ever, or the hot key would be dead from then on. The
// shell's own DIR (DOS restarts the shell) and CHKDSK (DOS ends the child
// and its parent goes on).
const ABORTED_CALLS = [
  { what: 'the shell\'s DIR', command: 'dir b:' },
  { what: 'CHKDSK, a program', command: 'chkdsk b:', last: true },
];

for (const { what, command, last = false } of ABORTED_CALLS) {
  test(`${r.kernel}: after Abort at the critical-error prompt of ${what}, the hot key opens the window`, () => critical(async (session) => {
    await session.run(command, { wait: false });
    await session.waitFor(async () => asksNow(session, await session.textScreen()),
      { what: 'the critical-error prompt', timeoutMs: 30000 });
    // The shells empty the keyboard buffer as they ask: a key that QEMU plays
    // before that (on a loaded machine) is lost, so Abort is pressed again
    // until the prompt comes back.
    let prompt = null;
    for (let attempt = 1; !prompt; attempt++) {
      await session.key('a');
      prompt = await session.waitForPrompt({ timeoutMs: 8000 }).catch((error) => {
        if (attempt === 4) throw error;
        noteRetry(`no prompt after Abort at the critical-error prompt of ${what}: Abort again`);
        return null;
      });
    }
    await m.openMenu(session);
    await m.closeMenuAtPrompt(session, { before: prompt });
  }, { last }));
}

test(`${r.kernel}: with KEYB GR loaded first, the German layout holds before and after an activation, and the hot key opens the window`, async (t) => {
  const session = await m.startMachine({ tools: ['keyb'], autoexec: ['keyb gr', 'mirelap'] });
  t.after(() => session.close());
  // A name without y or z: the shell's line is typed on the German layout.
  await session.run('counter kb.txt', { wait: false });
  await m.waitForCount(session, 0);
  const before = await session.textScreen();
  // The key right of T types z on a German keyboard, the key left of X y.
  // KEYB gives the German key's scan code as well as its character.
  const typed = async (key, word) => {
    await session.key(key);
    return session.waitFor(async () => m.counterStatus(await session.textScreen()).key === word && true,
      { what: `COUNTER to read ${word} for ${key}`, timeoutMs: 10000 });
  };
  await typed('y', '2C7A');
  await typed('z', '1579');
  await session.hotKey();
  await m.waitForMenu(session);
  await session.key('esc');
  await m.waitForScreenBack(session, before, { skip: r.belowStatus });
  await m.waitForCount(session, m.counterStatus(await session.textScreen()).count);
  await typed('y', '2C7A');
  await typed('z', '1579');
  await session.key('q');
  await session.waitForPrompt();
  await session.close();
  assert.equal(session.readText('KB.TXT'), '2C7A 1579 2C7A 1579 1071 ');
});

test(`${r.kernel}: over SVED the screen comes back cell for cell, and text typed after the activation lands in the file`, async (t) => {
  const session = await m.startMachine({ tools: ['sved'], autoexec: ['mirelap'], files: { 'NOTES.TXT': 'first line\r\n' } });
  t.after(() => session.close());
  await session.run('sved notes.txt', { wait: false });
  const line1 = async (text) => session.waitFor(async () => {
    const screen = await session.textScreen();
    return (await session.screenLines(screen))[0].startsWith(text) && screen;
  }, { what: `SVED to show "${text}"` });
  await line1('first line');
  await session.type('abc');
  const before = await line1('abcfirst line');
  await session.hotKey();
  await m.waitForMenu(session);
  await session.key('esc');
  const back = await m.waitForScreenBack(session, before);
  assert.deepEqual(back.cursor, before.cursor, 'the cursor where SVED had it');
  await session.type('def');
  await line1('abcdeffirst line');
  await r.svedSaveAndQuit(session);
  await session.close();
  assert.equal(session.readText('NOTES.TXT'), 'abcdeffirst line\r\n');
});
