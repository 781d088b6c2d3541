'use strict';
// needs: dosbox
// The font list window over a running program and over the prompt: where it
// opens, what every row shows, how the keys move the highlight and scroll
// the list, and that the interrupted program gets its screen, its cursor and
// its time back.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { finish, readStatus, textAt } = require('./lib/suite');
const { pause } = require('./lib/emulator');
const { Screen, compareScreen, describeDifferences, decodeCell } = require('./lib/screen');
const m = require('./lib/mirelap');

after(finish);

// MOUSE counts the calls of its movement handler on row 1. While the window
// is open its memory holds Mirelap's image, so the driver must not call the
// handler then (it would run whatever lies there); afterwards the handler is
// back and counts again. Both store kinds, as the image lies elsewhere.
for (const ems of [true, false]) {
  test(`a program's mouse handler is not called while the window is open, and works again after (${ems ? 'expanded memory' : 'swap file'})`, async (t) => {
    const session = await m.startMachine({ ems });
    t.after(() => session.close());
    assert.equal((await m.startMirelap(session)).code, 0);
    await session.run('mouse mouse.txt');
    const moves = async () => {
      const text = textAt(new Screen(await session.screenshot()), session.builtinFont, 1, [1, 11]);
      return /^MOVES \d{5}$/.test(text) ? Number(text.slice(6)) : null;
    };
    const move = async (count, dx) => {
      for (let i = 0; i < count; i++) {
        session.ci.sendMouseRelativeMotion(dx, 2);
        await pause(60);
      }
    };
    await session.waitFor(async () => (await moves()) === 0, { what: 'MOUSE to run' });
    await move(5, 4);
    await session.waitFor(async () => (await moves()) >= 5, { what: 'the handler to count' });
    // The hot key while the mouse moves, so that the driver is busy with
    // its events as the wake sets it aside (the emulator's driver, whose
    // state taken then was put back at the sleep, reported nothing after).
    let moving = true;
    const mover = (async () => {
      for (let dx = 4; moving; dx = -dx) {
        session.ci.sendMouseRelativeMotion(dx, 0);
        await pause(7);
      }
    })();
    try {
      await m.openMenu(session);
    } finally {
      moving = false;
      await mover;
    }
    await pause(300);
    const before = await moves();
    await move(12, -4);
    await session.tap(m.Key.Escape);
    const windowCells = (row, column) => m.menuCell(row, column);
    await session.waitFor(async () => {
      const image = await session.screenshot();
      return compareScreen(new Screen(image), session.builtinFont, windowCells).length > 0 && (await moves()) !== null;
    }, { what: 'MOUSE\'s screen back' });
    await pause(300);
    assert.equal(await moves(), before, 'no handler call while the window was open');
    await move(5, 4);
    await session.waitFor(async () => (await moves()) >= before + 5, { what: 'the handler to count again' });
    await session.tap(m.Key.letter('Q'));
    assert.match(await session.waitForText('MOUSE.TXT'), /^MOVES=\d{5}/);
  });
}

// The tests from here on need nothing loaded before Mirelap: they share one
// machine with it resident, each leaving it asleep at the prompt (the last
// in the file, so that it is not left waiting while the others run).
const shared = m.sharedMachine();
after(shared.close);

test('Ctrl+Alt+F over a running program opens the list framed at rows 5-20, columns 34-47, and Escape gives the program back', async (t) => shared(async (session) => {
  const font = session.builtinFont;
  const before = await m.startCounter(session, { keys: 'keys1.txt' });
  assert.deepEqual([before.cursorRow, before.cursorColumn], [11, 40]);

  const open = await m.openMenu(session);
  // Everything outside the window is the program's screen, untouched.
  const screen = new Screen(open);
  const outside = compareScreen(screen, font, (row, column) =>
    (m.menuCell(row, column) ? null : m.counterScreen(font)(row, column)), { cursorCells: [[20, 1], [12, 41]] });
  assert.deepEqual(outside, [], describeDifferences(outside));
  // The program is frozen while the window is open: keys that change
  // nothing redraw the rows, and the count stands still meanwhile.
  const frozen = await readStatus(session, font, open);
  await m.pressKeys(session, ['Left', 'Right', 'Ins', 'Left', 'Right']);
  const still = await m.waitForMenu(session, { scroll: 0, selected: 1 });
  assert.equal((await readStatus(session, font, still)).count, frozen.count, 'the interrupted program must not run');

  await session.tap(m.Key.Escape);
  await m.waitForCounterScreen(session, font);
  const after = await m.waitForCount(session, frozen.count + 2);
  assert.deepEqual([after.cursorRow, after.cursorColumn], [11, 40], 'the BIOS cursor is back');
  assert.equal(after.memory, 'OK', 'the program\'s memory and DTA are as it left them');
  await m.waitForCursorAt(session, 12, 41, m.counterScreen(font)(12, 41));
  assert.equal(await m.quitCounter(session, 'KEYS1.TXT'), '1071 ', 'the program read none of the pop-up\'s keys');
}));

// Key sequences from a freshly opened window, and the state they leave:
// scroll = names scrolled off above, selected = highlighted list row. The
// menu's whole key table is the unit tests' (tests/unit/font_menu_test.cpp);
// these rows show that each of its keys reaches the menu from DOSBox's
// keyboard and that other keys are ignored there too.
const KEY_TABLE = [
  { keys: ['End', 'Down'], scroll: 1, selected: 14, says: 'End goes to the last visible row, Down there scrolls one name' },
  { keys: ['PgDn', 'PgDn', 'PgUp'], scroll: 13, selected: 1, says: 'PgDn twice shows positions 14-27, PgUp then moves to the top row' },
  { keys: ['PgDn', 'PgDn', 'Home', 'Up'], scroll: 12, selected: 1, says: 'Home goes to the top row, Up there scrolls one name back' },
  { keys: ['Down', 'Left', 'Right', 'Ins', 'A', '7'], scroll: 0, selected: 2, says: 'Down moves the highlight; Left, Right, Ins, letters and digits change nothing' },
];

test('the menu keys move the highlight and scroll the list as the key table says', async (t) => shared(async (session) => {
  await m.startCounter(session, { keys: 'keys2.txt' });
  for (const { keys, scroll, selected, says } of KEY_TABLE) {
    await t.test(says, async () => {
      await m.openMenu(session);
      await m.pressKeys(session, keys);
      await m.waitForMenu(session, { scroll, selected });
      await m.closeMenuOverCounter(session);
    });
  }
  assert.equal(await m.quitCounter(session, 'KEYS2.TXT'), '1071 ', 'none of the menu keys reached the program');
}));

test('over the DOS prompt the window opens and Escape puts the prompt screen back', async (t) => shared(async (session) => {
  const font = session.builtinFont;
  await session.run('cls');
  await session.run('echo prompt screen');
  // The prompt screen as it is before the hot key, cell by cell; the prompt
  // (and the cursor after it) is on the first "C:\\>" row after the echo.
  let promptRow = 0;
  const shown = await session.waitFor(async () => {
    const screen = new Screen(await session.screenshot());
    const rows = Array.from({ length: 25 }, (_, i) => m.textOf(screen, font, i + 1));
    const echoRow = rows.findIndex((text) => text.startsWith('prompt screen'));
    if (echoRow < 0) return null;
    promptRow = rows.findIndex((text, i) => i > echoRow && text.startsWith('C:\\>')) + 1;
    return promptRow > 0 && screen;
  }, { what: 'the echo at the prompt' });
  const cells = [];
  for (let row = 1; row <= 25; row++) {
    for (let column = 1; column <= 80; column++) {
      const cell = decodeCell(shown, row, column, font);
      cells.push(cell.ch === null ? null : { ch: cell.ch, attr: ((cell.bg ?? 0) << 4) | (cell.fg ?? cell.bg ?? 0) });
    }
  }
  const expected = (row, column) => cells[(row - 1) * 80 + column - 1];
  await m.openMenu(session);
  await session.tap(m.Key.Escape);
  let differences = [];
  await session.waitFor(async () => {
    differences = compareScreen(new Screen(await session.screenshot()), font, expected, { cursorCells: [[promptRow, 5]] });
    return differences.length === 0;
  }, { what: 'the prompt screen to come back' }).catch((error) => {
    error.message += `\n${describeDifferences(differences)}`;
    throw error;
  });
  await m.waitForCursorAt(session, promptRow, 5, expected(promptRow, 5));
}));
