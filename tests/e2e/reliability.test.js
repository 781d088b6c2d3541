'use strict';
// needs: dosbox
// Safety of the pop-up: it waits while DOS or the BIOS is busy (InDOS set,
// a critical error, a print-screen): a press is served once the flag clears
// within 18 timer ticks and dropped for good when it stays longer; it comes
// up from the DOS idle call when that is safe; never inside a handler that
// has not acknowledged its interrupt; hot keys while the menu reads keys are
// forgotten; and it survives many activations in a row. DOSBox's
// own DOS never sets InDOS nor calls INT 28h: the HOLD, BUSY and HELD probes
// do, as DOS would.

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { finish, textAt, readStatus } = require('./lib/suite');
const { catalogueFonts, mirelapSymbol, probes } = require('./lib/fixtures');
const { Screen, compareScreen } = require('./lib/screen');
const { pause } = require('./lib/emulator');
const m = require('./lib/mirelap');

after(finish);

// BUSY's row 1: { busy, count } or null.
async function busyStatus(session, image = null) {
  const screen = new Screen(image || await session.screenshot());
  const word = textAt(screen, session.builtinFont, 1, [1, 4]);
  const count = Number.parseInt(textAt(screen, session.builtinFont, 1, [6, 10]), 10);
  if ((word !== 'BUSY' && word !== 'FREE') || Number.isNaN(count)) return null;
  return { busy: word === 'BUSY', count };
}

function menuShown(session, image) {
  const differences = compareScreen(new Screen(image), session.builtinFont, (row, column) => m.menuCell(row, column));
  return differences.length === 0;
}

// Starts BUSY and presses the hot key as soon as it shows BUSY.
async function pressWhileBusy(session, commandLine) {
  await session.run(commandLine);
  const start = await session.waitFor(async () => {
    const status = await busyStatus(session);
    return status && status.busy && status;
  }, { what: 'BUSY to set its flag' });
  await session.hotKey();
  return start;
}

// Watches the screen until BUSY has counted to count; returns the first
// screenshot that shows the window, or null.
async function watchUntil(session, count) {
  let shown = null;
  await session.waitFor(async () => {
    const image = await session.screenshot();
    if (!shown && menuShown(session, image)) shown = image;
    if (shown) return true;
    const status = await busyStatus(session, image);
    return status && status.count >= count;
  }, { what: `BUSY to count to ${count}`, timeoutMs: 90000 });
  return shown;
}

// HOLD sets a flag and clears it a number of ticks after the first press
// of F (its keyboard handler runs before the resident copy's), writing
// HELD.TXT once set, PRESSED.TXT at the press and CLEARED.TXT when cleared.
// Each run reports afresh: the reports go before the next.
async function startHold(session, kind, ticks) {
  for (const name of ['HELD.TXT', 'PRESSED.TXT', 'CLEARED.TXT']) {
    if ((await session.fileSize(name)) !== null) throw new Error(`${name} left from an earlier run`);
  }
  await session.run(`hold ${kind} ${ticks}`);
  await session.waitForFile('HELD.TXT');
}

async function endHold(session) {
  await session.tap(m.Key.letter('Q'));
  // HOLD's are the only .TXT files in this machine: one line (at 80 ms a
  // key) takes them all.
  await session.run('del *.txt');
  await session.waitFor(async () => {
    const files = await session.files();
    return !files.has('HELD.TXT') && !files.has('PRESSED.TXT') && !files.has('CLEARED.TXT');
  }, { what: 'the reports to go' });
}

// The flag, and when HOLD clears it after the press: within 18 ticks the
// press is served once the flag clears, after 18 it is dropped.
const HOLDS = [];
for (const [kind, flag] of [['i', 'InDOS'], ['c', 'the critical-error flag'], ['p', 'the print-screen status']]) {
  HOLDS.push({ kind, flag, ticks: 14, served: true }, { kind, flag, ticks: 40, served: false });
}

test('a press while DOS or the BIOS is busy waits for the flag to clear: served within 18 ticks, dropped after', async (t) => {
  const session = await m.startMachine({ files: probes('hold'), autoexec: ['mirelap'] });
  t.after(() => session.close());
  const builtin = session.builtinFont;
  for (const { kind, flag, ticks, served } of HOLDS) {
    await t.test(`${flag} cleared ${ticks} ticks after the press: ${served ? 'the window comes then' : 'the press is dropped'}`, async () => {
      await startHold(session, kind, ticks);
      await session.hotKey();
      await session.waitForFile('PRESSED.TXT');
      if (served) {
        assert.equal(await m.menuFrameSeenWithin(session, builtin, 300), false, 'no window while the flag is set');
        assert.equal(await session.fileSize('CLEARED.TXT'), null, 'the flag was still set while the screen was watched');
        await m.waitForMenuFrame(session, builtin);
        assert.notEqual(await session.fileSize('CLEARED.TXT'), null, 'the window came after the flag cleared');
        await session.tap(m.Key.Escape);
        await m.waitForMenuFrameGone(session, builtin);
        await m.settle();
      } else {
        const watch = async () => {
          while ((await session.fileSize('CLEARED.TXT')) === null) {
            if (await m.menuFrameShown(session, builtin)) return true;
            await pause(60);
          }
          return false;
        };
        assert.equal(await watch(), false, 'no window while the flag is set');
        assert.equal(await m.menuFrameSeenWithin(session, builtin, 1500), false, 'nothing opens once the flag clears late');
        // The resident copy is still there for the next press.
        await m.escapeActivation(session, builtin);
      }
      await endHold(session);
    });
  }
});

test('inside the DOS idle call with InDOS set the window comes up at once; with a critical error it does not; the idle chain runs with interrupts on', async (t) => {
  const session = await m.startMachine({ files: probes('idleif') });
  t.after(() => session.close());
  // IDLEIF, loaded first, is the next link of Mirelap's idle handler, where
  // a power manager halts until the next interrupt: it needs them on.
  await session.run('idleif');
  assert.equal((await m.startMirelap(session)).code, 0);
  await pressWhileBusy(session, 'busy d 200 i');
  const shown = await watchUntil(session, 60);
  assert.ok(shown, 'the window comes up from INT 28h');
  assert.ok((await busyStatus(session, shown)).busy, 'while InDOS is still set');
  await session.tap(m.Key.Escape);
  await session.tap(m.Key.letter('Q'));
  await m.queryAnswer(session);

  await pressWhileBusy(session, 'busy c 60 i');
  assert.equal(await watchUntil(session, 90), null, 'a critical error blocks the idle call too');
  await session.tap(m.Key.letter('Q'));
  await m.queryAnswer(session);

  await session.run('idleif if.txt');
  assert.match(await session.waitForText('IF.TXT'), /^IF=1 CALLS=[0-9A-F]{4}/, 'the chain after Mirelap\'s idle handler sees interrupts on');
});

// The tests from here on need nothing loaded before Mirelap: they share one
// machine with it resident, each leaving it asleep at the prompt (the last
// in the file, so that it is not left waiting while the others run).
const shared = m.sharedMachine();
after(shared.close);

// HELD's row 1 says BUSY while InDOS is set, HELD while its keyboard
// handler holds the keyboard's line in service with interrupts on, FREE
// after. A wake inside that handler would run the whole activation with the
// keyboard's line blocked: the window would come up and no key would reach it.
test('a held-back press is not served inside a handler that has not acknowledged its interrupt', async (t) => shared(async (session) => {
  await session.run('held 6');
  const heldStatus = async (image = null) => {
    const screen = new Screen(image || await session.screenshot());
    const word = textAt(screen, session.builtinFont, 1, [1, 4]);
    return ['BUSY', 'HELD', 'FREE'].includes(word) ? word : null;
  };
  await session.waitFor(async () => (await heldStatus()) === 'BUSY', { what: 'HELD to set InDOS' });
  await session.hotKey();  // held back by InDOS; the release of F starts the hold
  let shown = null;
  await session.waitFor(async () => {
    const image = await session.screenshot();
    if (menuShown(session, image)) shown = image;
    return shown;
  }, { what: 'the window', timeoutMs: 15000 });
  assert.equal(await heldStatus(shown), 'FREE', 'the window came up only after the handler acknowledged its interrupt');
  await session.tap(m.Key.Escape);
  await session.waitFor(async () => !menuShown(session, await session.screenshot()),
    { what: 'Escape to close the window (the keyboard is not blocked)', timeoutMs: 8000 });
  await session.tap(m.Key.letter('Q'));
  await m.queryAnswer(session);
}));

// DOSBox's DOS never raises a critical error, so CRIT calls the resident
// copy's critical-error stub itself, as DOS would. Where DOS allows Fail the
// stub fails the call; where it does not, Fail would become Abort and end
// Mirelap's own PSP in the middle of a swap, so it answers Ignore (and the
// transfer under way halts). BREAK, switched off for each activation, is
// back as the user set it.
test('the critical-error stub answers Fail where DOS allows it and Ignore where not; BREAK survives an activation', async (t) => shared(async (session) => {
  const stub = mirelapSymbol('KernelCriticalStub').toString(16);
  let reports = 0;
  const crit = async () => {
    reports += 1;
    await session.run(`crit ${stub} c${reports}.txt`);
    return session.waitForText(`C${reports}.TXT`);
  };
  for (const setting of ['on', 'off']) {
    await session.run(`break ${setting}`);
    const before = await crit();
    assert.match(before, /^FAIL=03 NOFAIL=00 BREAK=[01]\r\n$/, 'Fail where allowed, Ignore where not');
    await m.openMenu(session);
    await m.closeMenuAtPrompt(session);
    assert.equal(await crit(), before, `BREAK ${setting}: the same state after an activation`);
  }
}));

test('forty activations in a row, alternating Enter and Escape, each give the running program back whole, memory included', async (t) => shared(async (session) => {
  const builtin = session.builtinFont;
  await m.startCounter(session, { keys: 'keys40.txt' });
  const tarne = m.loadedGlyphs(catalogueFonts()['TARNE.BIN'], builtin);
  let shown = builtin;
  for (let i = 1; i <= 40; i++) {
    await m.openMenu(session, { font: shown });
    const enter = i % 2 === 1;
    const next = enter ? tarne : builtin;
    const status = await m.closeMenuOverCounter(session, { key: enter ? m.Key.Enter : m.Key.Escape, font: next, shownFont: shown });
    assert.deepEqual([status.cursorRow, status.cursorColumn], [11, 40], `activation ${i}`);
    assert.equal(status.memory, 'OK', `the program's memory after activation ${i}`);
    shown = next;
  }
  assert.equal(await m.quitCounter(session, 'KEYS40.TXT'), '1071 ');
}));

// Pixels of the window, to see whether anything in it changed.
function windowPixels(image) {
  const screen = new Screen(image);
  const rows = [];
  for (let row = 5; row <= 20; row++) {
    for (let column = 34; column <= 47; column++) rows.push(...screen.cell(row, column).flatMap((line) => [...line]));
  }
  return rows;
}

// A hot key pressed while the menu reads keys is taken by the kernel and
// forgotten, never given to the menu or the foreground: nothing opens after
// the close (40 of COUNTER's ticks watched; a press the kernel holds is
// served within 18 of the sleep). Both cases in one machine, each over its
// own COUNTER.
test('hot keys while the menu reads keys: forgotten, nothing opens after Escape, the foreground never sees them', async (t) => shared(async (session) => {
  const builtin = session.builtinFont;

  await t.test('two presses change nothing in the window and open nothing after Escape', () => (async () => {
    await session.run('counter keys1.txt');
    await session.waitFor(() => readStatus(session, builtin), { what: 'the counter' });
    await session.hotKey();
    await m.waitForMenuFrame(session, builtin);
    await session.tap(m.Key.Down);
    await m.waitForMenu(session, { selected: 2 });
    const before = windowPixels(await session.screenshot());
    await session.hotKey();
    await session.hotKey();
    await pause(300);
    assert.deepEqual(windowPixels(await session.screenshot()), before, 'the menu does not change');
    assert.equal(await m.windowAgainAfterClose(session), false, 'no second window after Escape');
    assert.equal(await m.quitCounter(session, 'KEYS1.TXT'), '1071 ', 'the foreground read only its Q');
  })().catch(m.recovered(session)));

  await t.test('a burst of 20 in the open window changes nothing, opens nothing after Escape, and hangs nothing', async () => {
    await session.run('counter keys2.txt');
    await session.waitFor(() => readStatus(session, builtin), { what: 'the counter' });
    await session.hotKey();
    await m.waitForMenuFrame(session, builtin);
    await session.tap(m.Key.Down);
    await m.waitForMenu(session, { selected: 2 });
    await session.press(m.Key.LeftCtrl);
    await session.press(m.Key.LeftAlt);
    for (let i = 0; i < 20; i++) await session.tap(m.Key.letter('F'));
    await session.release(m.Key.LeftAlt);
    await session.release(m.Key.LeftCtrl);
    // The menu still reads its keys.
    await session.tap(m.Key.Down);
    await m.waitForMenu(session, { selected: 3 });
    assert.equal(await m.windowAgainAfterClose(session), false, 'no second window');
    assert.equal(await m.quitCounter(session, 'KEYS2.TXT'), '1071 ', 'no hot key reached the foreground');
    await m.escapeActivation(session, builtin);
  });
}));
