'use strict';
// Mirelap's own steps, on every back-end (lib/session.js's contract): a
// machine with the program, the probes and test fonts; installing it and
// asking the installation query; the font list window as it must look,
// opening it, choosing, closing it at the prompt or over COUNTER; COUNTER's
// status line. Steps that need one family's extras (DOSBox's screenshots
// and speaker samples below; MEM, DOS loads and SVED in lib/realdos.js)
// say so.

const { Key } = require('./emulator');
const { startSession, backend, backendInfo } = require('./session');
const { mirelapCom, probes, CATALOGUE, catalogueFonts, counterCell } = require('./fixtures');
const { Screen, compareScreen, decodeCell, renderCell, cp437 } = require('./screen');
const { sharedSession } = require('./suite');
const assert = require('node:assert/strict');
const { heardFallbackCue, describeTones } = require('./sound');
const { noteRetry } = require('./retries');
const { realdosTool, pause } = require('./qemu');

const BANNER = 'Font List available as CTRL-ALT-F';
const REFUSAL = 'Mirelap is already loaded.';
const NOT_LOADED = 'Mirelap is not loaded.';

// The probes on every machine's C:.
const ALL_PROBES = ['glyphs', 'query', 'freemem', 'counter', 'cls', 'run', 'fattr', 'vectors', 'busy', 'held', 'watch', 'crit', 'emsmap', 'mouse', 'jam', 'unlink'];

// The real kernels' DOS tools a test can ask for on C: by name (QEMU).
const TOOLS = {
  mem: ['MEM.EXE'], chkdsk: ['CHKDSK.EXE'], sved: ['SVED.COM', 'SVED.LNG'],
  keyb: ['KEYB.EXE', 'KEYBOARD.SYS'], debug: ['DEBUG.COM'],
};

// A key by name, or (DOSBox) by GLFW code.
function pressKey(session, key) {
  return typeof key === 'number' ? session.tap(key) : session.key(key);
}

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
// file in C:\ (the start-up directory), on this process's back-end (or
// options.backend). On DOSBox the built-in font is dumped first to
// BUILTIN.FNT, for reading the screen (session.builtinFont); QEMU reads
// text memory and needs none. ems (DOSBox): an expanded memory manager;
// tools (QEMU): names of TOOLS to put on C:. Close it in an after hook.
async function startMachine({ ems = true, files = {}, fonts = catalogueFonts(), autoexec = [], tools = [], ...options } = {}) {
  const name = options.backend || backend;
  const all = { 'MIRELAP.COM': mirelapCom(), ...probes(...ALL_PROBES), ...fonts };
  if (backendInfo(name).family === 'qemu') {
    for (const tool of tools) for (const file of TOOLS[tool]) all[file] = realdosTool(file);
    return startSession({ ...options, backend: name, files: { ...all, ...files }, autoexec });
  }
  const session = await startSession({
    ...options,
    backend: name,
    ems,
    files: { ...all, ...files },
    autoexec: ['glyphs builtin.fnt', ...autoexec],
  });
  try {
    session.builtinFont = await session.waitForFile('BUILTIN.FNT');
  } catch (error) {
    await session.close();
    throw error;
  }
  return session;
}

// Starts MIRELAP.COM (or commandLine) through the RUN probe, which reports
// how it ended: { type, code } (type 3: stayed resident, 0: ended), and on
// QEMU lines, the screen's lines the program left.
let runCount = 0;
async function startMirelap(session, commandLine = 'mirelap.com') {
  runCount += 1;
  const report = `R${runCount}.TXT`;
  const lines = await session.run(`${session.cRoot}run ${session.cRoot}${report.toLowerCase()} ${commandLine}`);
  const text = await session.report(report, { timeoutMs: 20000 });
  const match = /EXIT=([0-9A-F]{2})([0-9A-F]{2})/.exec(text);
  if (!match) throw new Error(`RUN could not start ${commandLine}: ${text.trim()}${lines ? `\n${lines.join('\n')}` : ''}`);
  const ended = { type: Number.parseInt(match[1], 16), code: Number.parseInt(match[2], 16) };
  return lines ? { ...ended, lines } : ended;
}

// What the installation query answers: { ax, dx } as hex text.
let queryCount = 0;
async function queryAnswer(session) {
  queryCount += 1;
  const report = `Q${queryCount}.TXT`;
  await session.run(`${session.cRoot}query ${session.cRoot}${report.toLowerCase()}`);
  const text = await session.report(report);
  const match = /AX=([0-9A-F]{4}) DX=([0-9A-F]{4})/.exec(text);
  if (!match) throw new Error(`QUERY wrote ${text}`);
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

// The screen's lines after a command line (ran: what session.run gave): on
// QEMU the command's own, between its line and the new prompt; on DOSBox,
// whose run() cannot tell when the command ended, the whole screen's once
// its last line is the prompt (a screenshot is the emulator's last frame:
// on two loaded cores RUN's report was once there before a frame showed the
// banner), or the last lines seen.
async function linesAfter(session, ran) {
  if (Array.isArray(ran)) return ran;
  let lines = [];
  await session.waitFor(async () => {
    lines = await session.screenLines();
    const last = lines.filter(Boolean).pop() || '';
    return /^C:\\>$/.test(last);
  }, { what: 'the prompt after the command', timeoutMs: 10000 }).catch(() => {});
  return lines;
}

// How long a window may take to show: QEMU's activation takes about 300
// ms of its processor time each way.
const menuTimeout = (session) => (session.family === 'qemu' ? 30000 : 20000);

// Waits until the screen shows the window in state, and returns the screen
// (textScreen()). font: the glyphs on screen (DOSBox: the built-in font by
// default).
async function waitForMenu(session, state = {}, { font = session.builtinFont, timeoutMs = menuTimeout(session) } = {}) {
  let differences = [];
  let screen = null;
  try {
    return await session.waitFor(async () => {
      screen = await session.textScreen({ font });
      differences = screen.differences((row, column) => menuCell(row, column, state));
      return differences.length === 0 && screen;
    }, { what: `the font list showing ${selectedName({ scroll: 0, selected: 1, ...state })}`, timeoutMs });
  } catch (error) {
    if (screen) error.message += `\n--- window differences ---\n${screen.describe(differences)}`;
    throw error;
  }
}

// Whether a screen (textScreen()) shows the window in state.
function menuShown(screen, state = {}) {
  return screen.differences((row, column) => menuCell(row, column, state)).length === 0;
}

// Ctrl+Alt+F, then the window as it opens (first name highlighted).
// extraHeld: keys held before Ctrl and Alt.
async function openMenu(session, options = {}) {
  await session.hotKey(options.extraHeld || []);
  return waitForMenu(session, { scroll: 0, selected: 1 }, options);
}

// The window's keys by the names the tests use.
const KEYS = {
  Up: 'up', Down: 'down', Left: 'left', Right: 'right', Home: 'home', End: 'end',
  PgUp: 'pgup', PgDn: 'pgdn', Ins: 'insert', A: 'a', 7: '7',
};

async function pressKeys(session, names) {
  for (const name of names) {
    if (!(name in KEYS)) throw new Error(`no key ${name}`);
    await session.key(KEYS[name]);
  }
}

// The foreground program's screen as expected: COUNTER's pattern on rows
// 2 to 25 (drawn with font), and null (not compared) for the status line.
function counterScreen(font) {
  return (row, column) => (row >= 2 ? { ...counterCell(row, column), font } : null);
}

// Waits until the screen shows COUNTER's pattern again (the window gone),
// on DOSBox drawn in font, and returns the textScreen().
async function waitForCounterScreen(session, font = session.builtinFont, { timeoutMs = 20000 } = {}) {
  let differences = [];
  let screen = null;
  try {
    return await session.waitFor(async () => {
      screen = await session.textScreen({ font });
      differences = screen.differences(counterScreen(font), { cursorCells: [[12, 41]] });
      return differences.length === 0 && screen;
    }, { what: 'the foreground program\'s screen to come back', timeoutMs });
  } catch (error) {
    if (screen) error.message += `\n--- screen differences ---\n${screen.describe(differences)}`;
    throw error;
  }
}

// COUNTER's status line (row 1 of a textScreen()) as { count, key,
// cursorRow, cursorColumn, memory } (memory: 'OK', or 'BAD' once its memory
// pattern was found changed), or null when row 1 does not show it.
function counterStatus(screen) {
  const match = /^COUNT=(\d{5}) KEY=([0-9A-F]{4}) CUR=(\d\d),(\d\d) MEM=(OK|BAD)/.exec(screen.line(1));
  if (!match) return null;
  return {
    count: Number(match[1]), key: match[2], cursorRow: Number(match[3]), cursorColumn: Number(match[4]),
    memory: match[5],
  };
}

// Starts COUNTER and waits until it counts; returns its status. keys: the
// file for its key log (a name of its own for each run in a machine: COUNTER
// renames its log to it and does not replace one). halt: COUNTER waits with
// HLT between ticks and keys (as a program in the BIOS's key wait does)
// instead of spinning. font: the glyphs on screen (DOSBox).
async function startCounter(session, { font = session.builtinFont, keys = 'keys.txt', halt = false } = {}) {
  await session.run(`${session.cRoot}counter ${session.cRoot}${keys.toLowerCase()}${halt ? ' h' : ''}`, { wait: false });
  return waitForCount(session, 0, font);
}

// Waits until COUNTER's count passes a value (it runs on).
function waitForCount(session, above, font = session.builtinFont) {
  return session.waitFor(async () => {
    const status = counterStatus(await session.textScreen({ font }));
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
async function closeMenuOverCounter(session, { key = 'esc', font = session.builtinFont, shownFont = font } = {}) {
  const frozen = counterStatus(await session.textScreen({ font: shownFont }));
  await pressKey(session, key);
  await waitForCounterScreen(session, font);
  return waitForCount(session, frozen ? frozen.count : 0, font);
}

// Waits until every cell of the screen is as in before (a textScreen()),
// outside the cells skip(row, column) names, and on QEMU the cursor (place
// and shape) too (the kernel puts the cells back a moment before the
// cursor; DOSBox's screenshot shows the cursor only when it blinks on).
// Returns the screen.
async function waitForScreenBack(session, before, { skip = () => false, timeoutMs = 30000, what = 'the screen to come back', font = session.builtinFont } = {}) {
  let differences = [];
  let screen = null;
  const exactCursor = before.cursorShape !== undefined;
  try {
    return await session.waitFor(async () => {
      screen = await session.textScreen({ font });
      differences = screen.changedCells(before, skip);
      const sameCursor = !exactCursor || (screen.cursor.row === before.cursor.row &&
        screen.cursor.column === before.cursor.column && screen.cursorShape === before.cursorShape);
      return differences.length === 0 && sameCursor && screen;
    }, { what, timeoutMs });
  } catch (error) {
    if (screen) {
      error.message += `\n--- screen differences ---\n${screen.describe(differences)}`;
      if (exactCursor) {
        error.message += `\n--- cursor ---\nwant ${JSON.stringify({ ...before.cursor, shape: before.cursorShape })}, ` +
          `see ${JSON.stringify({ ...screen.cursor, shape: screen.cursorShape })}`;
      }
    }
    throw error;
  }
}

// Closes the window over the prompt with key and waits until the resident
// copy sleeps again: while it is awake the installation query goes past it
// to the previous handler (C000h/00FDh come back unchanged). With before
// (a textScreen() of the prompt before the hot key) it first waits for
// that screen to come back and returns it; else it returns the answer the
// query gives asleep.
async function closeMenuAtPrompt(session, { key = 'esc', before = null } = {}) {
  await pressKey(session, key);
  const back = before && await waitForScreenBack(session, before);
  const answer = await session.waitFor(async () => {
    const answer = await queryAnswer(session);
    return (answer.ax !== 'C000' || answer.dx !== '00FD') && answer;
  }, { what: 'the resident copy to sleep again', timeoutMs: session.family === 'qemu' ? 60000 : 40000 });
  return back || answer;
}

// Quits COUNTER and returns the keys it read ("hhhh " words, each with its
// blank after it as in the log). On QEMU the log is read at the prompt, by
// TYPE, which drops the last blank: it is put back.
async function quitCounter(session, keyFile = 'KEYS.TXT') {
  await session.key('q');
  if (session.family === 'dosbox') return session.waitForText(keyFile);
  await session.waitForPrompt();
  const words = (await session.report(keyFile)).split(/\s+/).filter(Boolean);
  return words.map((word) => `${word} `).join('');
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
// for the program's screen. The window is known by its frame alone (on
// DOSBox in font), whatever name it highlights.
async function windowAgainAfterClose(session, { key = 'esc', ticks = 40, font = session.builtinFont } = {}) {
  const frozen = counterStatus(await session.textScreen({ font }));
  await pressKey(session, key);
  let start = frozen ? frozen.count : null;
  let moved = false;
  let frame = false;
  try {
    await session.waitFor(async () => {
      const screen = await session.textScreen({ font });
      frame = screen.differences(menuFrameCell).length === 0;
      const status = counterStatus(screen);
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
  for (let i = 1; i < position; i++) await session.key('down');
  await session.key('ret');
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
  await session.key('esc');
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
  for (const key of ['esc', 'q', 'esc']) {
    await session.key(key).catch(() => {});
    await settle();
  }
  if (session.waitForPrompt) await session.waitForPrompt({ timeoutMs: 10000 }).catch(() => {});
}

// For a case's catch: the machine back at the prompt, the failure kept.
function recovered(session) {
  return async (error) => {
    await backToPrompt(session);
    throw error;
  };
}

// One machine with MIRELAP.COM resident, shared by the tests of a file that
// start alike and leave it asleep at the prompt: one boot (a DOSBox-X boot
// takes about 5 s, a real DOS's boot and the program's start about 2.5 s of
// QEMU's processor time) instead of one a test. prepare(session) readies the
// new machine: by default it starts MIRELAP.COM (on DOSBox through RUN,
// checking the exit code; on QEMU at the prompt). Each test runs its body
// through the returned function, which starts the machine on first use;
// after a failure it takes the machine back to the prompt (backToPrompt),
// so that the tests after it are tried on their own. Close it in an after
// hook (after(shared.close)), and give the last test that uses it
// { last: true } when other tests follow: the machine then ends with it (an
// idle DOSBox still takes half a core).
async function startResident(session) {
  if (session.family === 'qemu') await session.run('mirelap');
  else assert.equal((await startMirelap(session)).code, 0, 'MIRELAP.COM goes resident');
}

function sharedMachine(options = {}, prepare = startResident) {
  return sharedSession({
    boot: () => startMachine(options),
    prepare,
    recover: backToPrompt,
  });
}

module.exports = {
  BANNER, REFUSAL, NOT_LOADED, TOOLS, pause, linesAfter, pressKey, menuShown, counterStatus, waitForScreenBack,
  sharedMachine, backToPrompt, recovered,
  menuFrameShown, waitForMenuFrame, waitForMenuFrameGone, menuFrameSeenWithin, windowAgainAfterClose, chooseFont, settle, escapeActivation,
  MENU, menuCell, selectedName, startMachine, startMirelap, queryAnswer, currentGlyphs, waitForMenu,
  openMenu, pressKeys, counterScreen, waitForCounterScreen, startCounter, waitForCount, waitForCursorAt,
  quitCounter, closeMenuOverCounter, closeMenuAtPrompt, loadedGlyphs, textOf, refusedWithCue, Key,
};
