'use strict';
// Scenes with the real MIRELAP.COM: a machine with the program, the probes
// and test fonts; installing it; the font list window as it must look; and
// waiting for it to open and close.

const { startSession, Key } = require('./emulator');
const { mirelapCom, probes, CATALOGUE, catalogueFonts, counterCell } = require('./fixtures');
const { Screen, compareScreen, describeDifferences, decodeCell, renderCell, cp437 } = require('./screen');
const { backend, readStatus, sharedSession } = require('./suite');
const assert = require('node:assert/strict');
const { heardFallbackCue, describeTones } = require('./sound');
const { noteRetry } = require('./retries');

const ALL_PROBES = ['glyphs', 'query', 'freemem', 'counter', 'cls', 'run', 'fattr', 'vectors', 'busy', 'held', 'watch', 'crit', 'emsmap', 'mouse', 'jam'];

// The window: rows 5 to 20, columns 34 to 47; 14 list rows (6 to 19).
const MENU = { top: 5, left: 34, bottom: 20, right: 47, rows: 14, lastScroll: 13 };
const FRAME = 0x70;
const HIGHLIGHT = 0x07;

// The cell of the open window at row, column (null outside it), with the
// list scrolled by scroll names and list row selected (1 to 14) highlighted.
function menuCell(row, column, { scroll = 0, selected = 1 } = {}) {
  if (row < MENU.top || row > MENU.bottom || column < MENU.left || column > MENU.right) return null;
  const edge = (left, middle, right) => ({
    ch: column === MENU.left ? left : column === MENU.right ? right : middle, attr: FRAME,
  });
  if (row === MENU.top) return edge(0xD5, 0xCD, 0xB8);
  if (row === MENU.bottom) return edge(0xD4, 0xCD, 0xBE);
  if (column === MENU.left || column === MENU.right) return { ch: 0xB3, attr: FRAME };
  if (column === MENU.right - 1) return { ch: 0x20, attr: FRAME };
  const listRow = row - MENU.top;
  const [name] = CATALOGUE[listRow + scroll - 1];
  const text = (' ' + name).padEnd(11, ' ');
  return { ch: text.charCodeAt(column - MENU.left - 1), attr: listRow === selected ? HIGHLIGHT : FRAME };
}

// The name the window highlights in a state.
function selectedName({ scroll, selected }) {
  return CATALOGUE[scroll + selected - 1][0];
}

// A machine with MIRELAP.COM, the probes and one pattern font per catalogue
// file in C:\ (the start-up directory). The built-in font is dumped first to
// BUILTIN.FNT, for reading the screen.
async function startMachine({ ems = true, files = {}, fonts = catalogueFonts(), autoexec = [], ...options } = {}) {
  const session = await startSession({
    backend,
    ems,
    files: { 'MIRELAP.COM': mirelapCom(), ...probes(...ALL_PROBES), ...fonts, ...files },
    autoexec: ['glyphs builtin.fnt', ...autoexec],
    ...options,
  });
  try {
    session.builtinFont = await session.waitForFile('BUILTIN.FNT');
  } catch (error) {
    await session.close();
    throw error;
  }
  return session;
}

// Starts MIRELAP.COM through the RUN probe, which reports how it ended:
// { type, code } (type 3: stayed resident, 0: ended).
let runCount = 0;
async function startMirelap(session) {
  runCount += 1;
  const report = `R${runCount}.TXT`;
  await session.run(`${session.cRoot}run ${session.cRoot}${report.toLowerCase()} mirelap.com`);
  const text = await session.waitForText(report, { timeoutMs: 20000 });
  const match = /^EXIT=([0-9A-F]{2})([0-9A-F]{2})/.exec(text);
  if (!match) throw new Error(`RUN could not start MIRELAP.COM: ${text.trim()}`);
  return { type: Number.parseInt(match[1], 16), code: Number.parseInt(match[2], 16) };
}

// What the installation query answers: { ax, dx } as hex text.
let queryCount = 0;
async function queryAnswer(session) {
  queryCount += 1;
  const report = `Q${queryCount}.TXT`;
  await session.run(`${session.cRoot}query ${session.cRoot}${report.toLowerCase()}`);
  const text = await session.waitForText(report);
  const match = /^AX=([0-9A-F]{4}) DX=([0-9A-F]{4})/.exec(text);
  return { ax: match[1], dx: match[2] };
}

// Dumps the glyphs the adapter holds now.
let glyphCount = 0;
async function currentGlyphs(session) {
  glyphCount += 1;
  const dump = `G${glyphCount}.FNT`;
  await session.run(`${session.cRoot}glyphs ${session.cRoot}${dump.toLowerCase()}`);
  return session.waitForFile(dump);
}

// Waits until the screen shows the window in state, and returns the
// screenshot. font: the glyphs on screen (the built-in font by default).
async function waitForMenu(session, state = {}, { font = session.builtinFont, timeoutMs = 20000 } = {}) {
  let differences = [];
  let image = null;
  try {
    return await session.waitFor(async () => {
      image = await session.screenshot();
      const screen = new Screen(image);
      differences = compareScreen(screen, font, (row, column) => menuCell(row, column, state));
      return differences.length === 0 && image;
    }, { what: `the font list showing ${selectedName({ scroll: 0, selected: 1, ...state })}`, timeoutMs });
  } catch (error) {
    error.message += `\n--- window differences ---\n${describeDifferences(differences)}`;
    throw error;
  }
}

// Ctrl+Alt+F, then the window as it opens (first name highlighted).
async function openMenu(session, options = {}) {
  await session.hotKey(options.extraHeld || []);
  return waitForMenu(session, { scroll: 0, selected: 1 }, options);
}

const KEYS = {
  Up: Key.Up, Down: Key.Down, Left: Key.Left, Right: Key.Right, Home: Key.Home, End: Key.End,
  PgUp: Key.PageUp, PgDn: Key.PageDown, Ins: Key.Insert, A: Key.letter('A'), 7: Key.letter('7'),
};

async function pressKeys(session, names) {
  for (const name of names) {
    if (!(name in KEYS)) throw new Error(`no key ${name}`);
    await session.tap(KEYS[name]);
  }
}

// The foreground program's screen as expected: COUNTER's pattern on rows
// 2 to 25 (drawn with font), and null (not compared) for the status line.
function counterScreen(font) {
  return (row, column) => (row >= 2 ? { ...counterCell(row, column), font } : null);
}

// Waits until the screen shows COUNTER's pattern again in font (the window
// gone), and returns the screenshot.
async function waitForCounterScreen(session, font, { timeoutMs = 20000 } = {}) {
  let differences = [];
  try {
    return await session.waitFor(async () => {
      const image = await session.screenshot();
      differences = compareScreen(new Screen(image), font, counterScreen(font), { cursorCells: [[12, 41]] });
      return differences.length === 0 && image;
    }, { what: 'the foreground program\'s screen to come back', timeoutMs });
  } catch (error) {
    error.message += `\n--- screen differences ---\n${describeDifferences(differences)}`;
    throw error;
  }
}

// Starts COUNTER and waits until it counts; returns its status. keys: the
// file for its key log (a name of its own for each run in a machine: COUNTER
// renames its log to it and does not replace one).
async function startCounter(session, { font = session.builtinFont, keys = 'keys.txt' } = {}) {
  await session.run(`${session.cRoot}counter ${session.cRoot}${keys.toLowerCase()}`);
  return session.waitFor(async () => {
    const status = await readStatus(session, font);
    return status && status.count >= 1 && status;
  }, { what: 'COUNTER to run' });
}

// Waits until COUNTER's count passes a value (it runs on).
function waitForCount(session, above, font = session.builtinFont) {
  return session.waitFor(async () => {
    const status = await readStatus(session, font);
    return status && status.count > above && status;
  }, { what: `COUNTER to count past ${above}` });
}

// Waits until the text cursor is seen blinking at row, column over the
// expected cell: the cell differs from the plain glyph only on the lowest
// scan lines.
async function waitForCursorAt(session, row, column, expected, font = session.builtinFont) {
  return session.waitFor(async () => {
    const screen = new Screen(await session.screenshot());
    const actual = screen.cell(row, column);
    const image = renderCell(font, expected.ch, expected.attr, screen.cellWidth, screen.cellHeight);
    let upperSame = true;
    let lowerDifferent = false;
    for (let y = 0; y < actual.length; y++) {
      for (let x = 0; x < actual[y].length; x++) {
        if (actual[y][x] === image[y][x]) continue;
        if (y >= 12) lowerDifferent = true;
        else upperSame = false;
      }
    }
    return upperSame && lowerDifferent;
  }, { what: `the cursor at row ${row}, column ${column}`, timeoutMs: 10000 });
}

// Closes the window over COUNTER with key (Escape by default) and waits
// until the program's screen is back in font and the program counts again:
// only then is the resident copy asleep and the hot key live again (until
// the closing tones have played it is an ordinary key).
async function closeMenuOverCounter(session, { key = Key.Escape, font = session.builtinFont, shownFont = font } = {}) {
  const frozen = await readStatus(session, shownFont);
  await session.tap(key);
  await waitForCounterScreen(session, font);
  return waitForCount(session, frozen ? frozen.count : 0, font);
}

// Closes the window over the prompt with key and waits until the resident
// copy sleeps again: while it is awake the installation query goes past it
// to the previous handler (C000h/00FDh come back unchanged). Returns the
// answer it gives asleep.
async function closeMenuAtPrompt(session, { key = Key.Escape } = {}) {
  await session.tap(key);
  return session.waitFor(async () => {
    const answer = await queryAnswer(session);
    return (answer.ax !== 'C000' || answer.dx !== '00FD') && answer;
  }, { what: 'the resident copy to sleep again', timeoutMs: 40000 });
}

// Quits COUNTER and returns the keys it read ("hhhh " words).
async function quitCounter(session, keyFile = 'KEYS.TXT') {
  await session.tap(Key.letter('Q'));
  return session.waitForText(keyFile);
}

// A font as the adapter should hold it after loading file: the first 255
// glyphs from the file, glyph 255 as before.
function loadedGlyphs(file, before) {
  const font = Uint8Array.from(before);
  font.set(file.subarray(0, 255 * 16), 0);
  return font;
}

function textOf(screen, font, row) {
  let text = '';
  for (let column = 1; column <= 80; column++) text += cp437(decodeCell(screen, row, column, font).ch);
  return text;
}

// The window's frame alone, whatever name is highlighted: its top left and
// bottom right corners and the blank column 46 inside its right border on
// every list row, in attribute 70h and the glyphs now loaded (font). For
// screens whose list is not known (another program's font loaded, another
// mode); false when the screen is not 80 x 25 text.
function menuFrameCell(row, column) {
  if (row === MENU.top && column === MENU.left) return { ch: 0xD5, attr: FRAME };
  if (row === MENU.bottom && column === MENU.right) return { ch: 0xBE, attr: FRAME };
  if (row > MENU.top && row < MENU.bottom && column === MENU.right - 1) return { ch: 0x20, attr: FRAME };
  return null;
}

async function menuFrameShown(session, font = session.builtinFont, screenshot = null) {
  const image = screenshot || await session.screenshot();
  if (image.width < 640 || image.height !== 400) return false;
  return compareScreen(new Screen(image), font, menuFrameCell).length === 0;
}

function waitForMenuFrame(session, font = session.builtinFont, options = {}) {
  return session.waitFor(() => menuFrameShown(session, font), { what: 'the pop-up window', timeoutMs: 8000, ...options });
}

function waitForMenuFrameGone(session, font = session.builtinFont, options = {}) {
  return session.waitFor(async () => !(await menuFrameShown(session, font)),
    { what: 'the pop-up window to close', timeoutMs: 8000, ...options });
}

// Watches the screen for ms milliseconds: true when the window showed at
// any moment. For what must not happen, so it takes its time.
async function menuFrameSeenWithin(session, font, ms) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (await menuFrameShown(session, font)) return true;
    await new Promise((resolve) => setTimeout(resolve, 60));
  }
  return false;
}

// Closes the window over COUNTER with key and watches COUNTER until its
// count has gone up by ticks (one a BIOS tick, counted in the emulated
// machine, so a loaded host only makes it slower): true when a window showed
// again meanwhile. COUNTER stands still while a window is open, so a window
// that opens before it has counted at all is seen as well. The kernel serves
// a press it holds within 18 ticks of the sleep: 40 cover that. Then waits
// for the program's screen.
async function windowAgainAfterClose(session, { key = Key.Escape, ticks = 40, font = session.builtinFont } = {}) {
  const frozen = await readStatus(session, font);
  await session.tap(key);
  let start = frozen ? frozen.count : null;
  let moved = false;
  let frame = false;
  try {
    await session.waitFor(async () => {
      const image = await session.screenshot();
      frame = await menuFrameShown(session, font, image);
      const status = await readStatus(session, font, image);
      if (!status) return false;
      start ??= status.count;
      if (status.count > start) moved = true;
      return (moved && frame) || status.count - start >= ticks;
    }, { what: `COUNTER to count ${ticks} ticks after the close`, timeoutMs: 30000 });
  } catch (error) {
    if (frame) return true;
    throw error;
  }
  if (frame) return true;
  await waitForCounterScreen(session, font);
  return false;
}

// In the open window: the name at catalogue position (from 1), then Enter.
async function chooseFont(session, position) {
  for (let i = 1; i < position; i++) await session.tap(Key.Down);
  await session.tap(Key.Enter);
}

// After the window has gone the program is still awake for a moment: it
// puts the screen back, lets the closing cues play and swaps the image out.
// At the prompt nothing shows when it sleeps again; where each press is
// meant as an activation of its own and no query can tell (a foreground
// probe runs), the test gives the sleep this long.
const SLEEP_MS = 500;
function settle() {
  return new Promise((resolve) => setTimeout(resolve, SLEEP_MS));
}

// One activation at the prompt that leaves with Escape, then the sleep's
// time (settle).
async function escapeActivation(session, font = session.builtinFont) {
  await session.hotKey();
  await waitForMenuFrame(session, font);
  await session.tap(Key.Escape);
  await waitForMenuFrameGone(session, font);
  await settle();
}

// A refusal with its fallback cue heard: refuse() does what is refused and
// returns { samples() } of what sounded from then on. On a loaded machine
// the emulator's sound now and then comes out garbled (seen on DOSBox-X
// with two busy cores: the cue of one refusal never recognised), so a
// second refusal is tried then (counted and reported, lib/retries.js), and
// what the first sounded like is kept for the message: a cue that is never
// played fails both. Returns what the
// refusal that was heard returned.
async function refusedWithCue(session, refuse, what = 'refusals') {
  const heard = [];
  for (let attempt = 0; attempt < 2; attempt++) {
    const refused = await refuse();
    const cue = await session.waitFor(() => heardFallbackCue(refused.samples(), session.soundRate),
      { what: 'the fallback cue', timeoutMs: 10000 }).then(() => true, () => false);
    if (cue) return refused;
    heard.push(describeTones(refused.samples(), session.soundRate));
    if (attempt === 0) noteRetry(`no fallback cue heard after one of the ${what}: a second one (heard, Hz/ms: ${heard[0]})`);
  }
  assert.fail(`no fallback cue (1000, 2000, 3000 Hz) after two ${what}; heard (Hz/ms): ${heard.join(' | ')}`);
}

// After a failed case: Escape for a window still open, Q for a program
// still running, Escape again for a q typed at the prompt, so that the
// cases after it in the same machine are tried on their own.
async function backToPrompt(session) {
  for (const key of [Key.Escape, Key.letter('Q'), Key.Escape]) {
    await session.tap(key);
    await settle();
  }
}

// For a case's catch: the machine back at the prompt, the failure kept.
function recovered(session) {
  return async (error) => {
    await backToPrompt(session);
    throw error;
  };
}

// One machine with MIRELAP.COM resident, shared by the tests of a file that
// need nothing loaded before it and leave it asleep at the prompt: one boot
// (a DOSBox-X boot takes about 5 s) instead of one a test. Each test runs
// its body through the returned function, which starts the machine on first
// use; after a failure it takes the machine back to the prompt
// (backToPrompt), so that the tests after it are tried on their own. Close it
// in an after hook (after(shared.close)), and give the last test that uses
// it { last: true } when other tests follow: the machine then ends with it
// (an idle DOSBox still takes half a core).
function sharedMachine(options = {}) {
  return sharedSession({
    boot: () => startMachine(options),
    prepare: async (session) => assert.equal((await startMirelap(session)).code, 0, 'MIRELAP.COM goes resident'),
    recover: backToPrompt,
  });
}

module.exports = {
  sharedMachine, backToPrompt, recovered,
  menuFrameShown, waitForMenuFrame, waitForMenuFrameGone, menuFrameSeenWithin, windowAgainAfterClose, chooseFont, settle, escapeActivation,
  MENU, menuCell, selectedName, startMachine, startMirelap, queryAnswer, currentGlyphs, waitForMenu,
  openMenu, pressKeys, counterScreen, waitForCounterScreen, startCounter, waitForCount, waitForCursorAt,
  quitCounter, closeMenuOverCounter, closeMenuAtPrompt, loadedGlyphs, textOf, refusedWithCue, Key,
};
