'use strict';
// needs: none
// The hot key: Ctrl+Alt+F wakes the program whatever the lock keys and
// Shift say, and is consumed; Alt+F and Ctrl+F alone go to the foreground
// program unchanged. A press while the menu reads keys is forgotten, one
// while the window closes is kept, on every back-end; the rest on DOSBox.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { finish, readStatus } = require('./lib/suite');
const { needs } = require('./lib/session');
const m = require('./lib/mirelap');
const { probes } = require('./lib/fixtures');

after(finish);

const VARIANTS = [
  { says: 'Num Lock on', toggle: m.Key.NumLock },
  { says: 'Caps Lock on', toggle: m.Key.CapsLock },
  { says: 'Scroll Lock on', toggle: m.Key.ScrollLock },
  { says: 'left Shift held', held: [m.Key.LeftShift] },
  { says: 'right Shift held', held: [m.Key.RightShift] },
];

// The hot key never reaches the program, whenever it is pressed. Pressed
// while the menu reads keys it is taken and forgotten: the menu goes on as
// before and no second window opens after the close (40 of COUNTER's ticks
// watched), the program's screen and cursor come back as they were. Pressed
// right after Escape, while the window closes, the tones play and the image
// goes away, it is kept and served as a new activation once the program
// sleeps (the window opens afresh, first name highlighted). COUNTER reads
// Alt+F before and Q at the end, and nothing else: neither press reached it,
// as Alt+F or otherwise. Both ways of watching the keyboard: the BIOS's
// keyboard intercept (INT 15h AH=4Fh, which both emulators' BIOSes and
// SeaBIOS call), and the port read in INT 09h where the BIOS has no
// configuration table (OLDBIOS, loaded first, says so): that one on DOSBox
// only, whose keyboard controller gives the same byte to every read of port
// 60h. QEMU's gives each byte to one read: with OLDBIOS there the port read
// before the BIOS took the grey Down's bytes from it, and the menu stayed on
// its first name. SeaBIOS has the intercept, and the port path is never
// taken where there is one.
const WATCHES = [
  { says: 'keyboard intercept', before: [] },
  { says: 'port 60h, no configuration table', before: ['oldbios'], skip: needs('dosbox') },
];
const statusRow = (row) => row === 1;

for (const { says, before, skip = false } of WATCHES) {
  test(`the hot key pressed while the menu reads keys is forgotten; pressed while the window closes it opens it again once the program sleeps (${says})`, { skip }, async (t) => {
    const session = await m.startMachine({ files: probes('oldbios') });
    t.after(() => session.close());
    for (const line of before) await session.run(line);
    assert.equal((await m.startMirelap(session)).code, 0);
    await m.startCounter(session);
    await session.key('alt-f');
    await session.waitFor(async () => m.counterStatus(await session.textScreen())?.key === '2100',
      { what: 'COUNTER to read Alt+F' });
    const counting = await session.textScreen();

    await m.openMenu(session);
    await session.key('down');
    await m.waitForMenu(session, { selected: 2 });
    await session.hotKey();
    await session.key('down');
    await m.waitForMenu(session, { selected: 3 });
    assert.equal(await m.windowAgainAfterClose(session), false,
      'no second window within 40 ticks of the close: the press in the menu was forgotten');
    await m.waitForScreenBack(session, counting, { skip: statusRow });

    await m.openMenu(session);
    await session.key('down');
    await m.waitForMenu(session, { selected: 2 });
    await session.key('esc');
    await session.hotKey();
    await m.waitForMenu(session, { selected: 1 });

    await m.closeMenuOverCounter(session);
    assert.equal(await m.quitCounter(session), '2100 1071 ', 'the program read Alt+F and Q, never the hot key');
  });
}

// The tests from here on need nothing loaded before Mirelap: they share one
// machine with it resident, each leaving it asleep at the prompt (the last
// in the file, so that it is not left waiting while the others run).
const shared = m.sharedMachine({ files: probes('keycall') });
after(shared.close);

test('Ctrl+Alt+F pops the list up with a lock key on or Shift held, and the program never sees it', { skip: needs('dosbox') }, async (t) => shared(async (session) => {
  await m.startCounter(session, { keys: 'keys1.txt' });
  for (const { says, toggle, held = [] } of VARIANTS) {
    await t.test(says, async () => {
      if (toggle) await session.tap(toggle);
      await m.openMenu(session, { extraHeld: held });
      await m.closeMenuOverCounter(session);
      if (toggle) await session.tap(toggle);
    });
  }
  assert.equal(await m.quitCounter(session, 'KEYS1.TXT'), '1071 ', 'only the Q that ends the program reached it');
}));

test('Alt+F and Ctrl+F alone reach the foreground program unchanged and open nothing', { skip: needs('dosbox') }, async (t) => shared(async (session) => {
  await m.startCounter(session, { keys: 'keys2.txt' });
  await session.chord([m.Key.LeftAlt, m.Key.letter('F')]);
  await session.waitFor(async () => (await readStatus(session, session.builtinFont))?.key === '2100',
    { what: 'COUNTER to read Alt+F' });
  await session.chord([m.Key.LeftCtrl, m.Key.letter('F')]);
  await session.waitFor(async () => (await readStatus(session, session.builtinFont))?.key === '2106',
    { what: 'COUNTER to read Ctrl+F' });
  // No window came up meanwhile: the program's screen is whole.
  await m.waitForCounterScreen(session, session.builtinFont);
  assert.equal(await m.quitCounter(session, 'KEYS2.TXT'), '2100 2106 1071 ');
  // And the hot key still works afterwards.
  await m.openMenu(session);
  await m.closeMenuAtPrompt(session);
}));

// The keyboard intercept itself, with the BIOS's part played by KEYCALL:
// F after the E0h prefix (E0h 21h, a multimedia key) goes on to the BIOS,
// F alone with Ctrl+Alt is taken (carry clear, the BIOS drops it) and only
// marked, because the BIOS has not acknowledged the interrupt yet; the next
// keyboard interrupt, once the BIOS has returned, opens the window.
test('the keyboard intercept takes Ctrl+Alt+F but not E0h-prefixed F, and the next keyboard interrupt serves it', { skip: needs('dosbox') }, async (t) => shared(async (session) => {
  await session.run(`${session.cRoot}keycall ${session.cRoot}i.txt`);
  assert.match(await session.waitForText('I.TXT'), /^PREFIXED=1 PLAIN=0/);
  await session.tap(m.Key.LeftShift);
  await m.waitForMenu(session);
  await m.closeMenuAtPrompt(session);
}));
