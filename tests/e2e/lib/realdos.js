'use strict';
// Scenes with the real MIRELAP.COM on a real DOS in QEMU: the machine (the
// kernel named by E2E_BACKEND, qemu-freedos or qemu-edrdos), with the
// program, the probes and the pattern fonts on C:; the window read from text
// memory cell by cell; waiting for it to open and for the screen to come
// back. The window's cells are those of lib/mirelap.js.

const { startQemu, QemuSession, KERNELS, realdosTool, pause, PROMPT } = require('./qemu');
const { noteRetry } = require('./retries');
const { mirelapCom, probes, catalogueFonts, patternBytes } = require('./fixtures');
const { menuCell, selectedName } = require('./mirelap');
const { cp437 } = require('./screen');
const { sharedSession } = require('./suite');

const backend = process.env.E2E_BACKEND || 'qemu-freedos';
const kernel = backend.replace(/^qemu-/, '');
if (!(kernel in KERNELS)) {
  throw new Error(`E2E_BACKEND=${backend}: the real-DOS tests run on qemu-freedos or qemu-edrdos`);
}

const BANNER = 'Font List available as CTRL-ALT-F';
const REFUSAL = 'Mirelap is already loaded.';
const NOT_LOADED = 'Mirelap is not loaded.';
const ALL_PROBES = ['glyphs', 'query', 'freemem', 'counter', 'cls', 'run', 'fattr', 'vectors', 'busy', 'unlink'];

// The DOS tools a test can ask for on C: by name.
const TOOLS = {
  mem: ['MEM.EXE'], chkdsk: ['CHKDSK.EXE'], sved: ['SVED.COM', 'SVED.LNG'],
  keyb: ['KEYB.EXE', 'KEYBOARD.SYS'], debug: ['DEBUG.COM'],
};

// A real DOS with MIRELAP.COM, the probes and one pattern font per catalogue
// file in C:\ (the current directory at the prompt). tools: names of TOOLS.
// Returns the session; close it in an after hook (t.after(() => s.close())).
async function startRealDos({ tools = [], files = {}, fonts = catalogueFonts(), ...options } = {}) {
  const toolFiles = {};
  for (const tool of tools) for (const name of TOOLS[tool]) toolFiles[name] = realdosTool(name);
  return startQemu({
    kernel,
    files: { 'MIRELAP.COM': mirelapCom(), ...probes(...ALL_PROBES), ...fonts, ...toolFiles, ...files },
    ...options,
  });
}

// One real-DOS machine shared by the tests of a file that start from the
// same state and leave the program asleep at the prompt (lib/suite.js's
// sharedSession): one boot and one start instead of one a test (a boot with
// its start-up lines and the program's start take about 2.5 s of QEMU's
// processor time). prepare(session) readies the new machine: by default it
// starts MIRELAP.COM at the prompt. After a failure Escape, Q and Escape
// take the machine back to the prompt (a window closed, COUNTER ended, a
// stray q wiped).
function sharedRealDos(options = {}, prepare = (session) => session.run('mirelap')) {
  return sharedSession({
    boot: () => startRealDos(options),
    prepare,
    recover: async (session) => {
      for (const key of ['esc', 'q', 'esc']) {
        await session.key(key).catch(() => {});
        await pause(500);
      }
      await session.waitForPrompt({ timeoutMs: 10000 }).catch(() => {});
    },
  });
}

// The differences between the screen and expected(row, column) -> { ch,
// attr } or null (not compared): [{ row, column, want, seen }].
function screenDifferences(screen, expected) {
  const differences = [];
  for (let row = 1; row <= screen.rows; row++) {
    for (let column = 1; column <= screen.columns; column++) {
      const want = expected(row, column);
      if (!want) continue;
      const seen = QemuSession.cell(screen, row, column);
      if (seen.ch !== want.ch || seen.attr !== want.attr) differences.push({ row, column, want, seen });
    }
  }
  return differences;
}

function describe(differences, limit = 12) {
  const hex = (v) => v.toString(16).padStart(2, '0');
  const lines = differences.slice(0, limit).map(({ row, column, want, seen }) =>
    `row ${row} column ${column}: want ${hex(want.ch)} '${cp437(want.ch)}' attr ${hex(want.attr)}, ` +
    `see ${hex(seen.ch)} '${cp437(seen.ch)}' attr ${hex(seen.attr)}`);
  if (differences.length > limit) lines.push(`... and ${differences.length - limit} more`);
  return lines.join('\n');
}

// Waits until text memory shows the window in state; returns the screen.
async function waitForMenu(session, state = {}, { timeoutMs = 30000 } = {}) {
  let differences = [];
  try {
    return await session.waitFor(async () => {
      const screen = await session.textScreen();
      differences = screenDifferences(screen, (row, column) => menuCell(row, column, state));
      return differences.length === 0 && screen;
    }, { what: `the font list showing ${selectedName({ scroll: 0, selected: 1, ...state })}`, timeoutMs });
  } catch (error) {
    error.message += `\n--- window differences ---\n${describe(differences)}`;
    throw error;
  }
}

function menuShown(screen, state = {}) {
  return screenDifferences(screen, (row, column) => menuCell(row, column, state)).length === 0;
}

// Ctrl+Alt+F and the window as it opens.
async function openMenu(session, options = {}) {
  await session.hotKey();
  return waitForMenu(session, {}, options);
}

// Waits until every cell of text memory is as in before (a textScreen()
// result), outside the cells skip(row, column) names, and the cursor (place
// and shape) is as in before; returns the screen. The kernel puts the cells
// back a moment before the cursor.
async function waitForScreenBack(session, before, { skip = () => false, timeoutMs = 30000, what = 'the screen to come back' } = {}) {
  let differences = [];
  let cursor = null;
  try {
    return await session.waitFor(async () => {
      const screen = await session.textScreen();
      differences = screenDifferences(screen, (row, column) =>
        (skip(row, column) ? null : QemuSession.cell(before, row, column)));
      cursor = { ...screen.cursor, shape: screen.cursorShape };
      const sameCursor = screen.cursor.row === before.cursor.row && screen.cursor.column === before.cursor.column &&
        screen.cursorShape === before.cursorShape;
      return differences.length === 0 && sameCursor && screen;
    }, { what, timeoutMs });
  } catch (error) {
    error.message += `\n--- screen differences ---\n${describe(differences)}\n--- cursor ---\n` +
      `want ${JSON.stringify({ ...before.cursor, shape: before.cursorShape })}, see ${JSON.stringify(cursor)}`;
    throw error;
  }
}

// Closes the window at the prompt with key and waits until the screen under
// it is back as before, and the resident copy sleeps again (the installation
// query answers it, not the previous handler).
async function closeMenuAtPrompt(session, before, { key = 'esc' } = {}) {
  await session.key(key);
  const back = await waitForScreenBack(session, before);
  await session.waitFor(async () => {
    const answer = await queryAnswer(session);
    return (answer.ax !== 'C000' || answer.dx !== '00FD') && answer;
  }, { what: 'the resident copy to sleep again', timeoutMs: 60000 });
  return back;
}

// Starts MIRELAP.COM through RUN and types the report: { type, code, lines }
// with the lines the program wrote.
let runCount = 0;
async function startMirelap(session, commandLine = 'mirelap.com') {
  runCount += 1;
  const report = `R${runCount}.TXT`;
  const lines = await session.run(`run ${report.toLowerCase()} ${commandLine}`);
  const text = await session.typeFile(report.toLowerCase());
  const match = /EXIT=([0-9A-F]{2})([0-9A-F]{2})/.exec(text);
  if (!match) throw new Error(`RUN could not start ${commandLine}: ${text.trim()}\n${lines.join('\n')}`);
  return { type: Number.parseInt(match[1], 16), code: Number.parseInt(match[2], 16), lines };
}

// The installation query's answer { ax, dx } (hex text).
let queryCount = 0;
async function queryAnswer(session) {
  queryCount += 1;
  const report = `Q${queryCount}.TXT`;
  await session.run(`query ${report.toLowerCase()}`);
  const text = await session.typeFile(report.toLowerCase());
  const match = /AX=([0-9A-F]{4}) DX=([0-9A-F]{4})/.exec(text);
  if (!match) throw new Error(`QUERY wrote ${text}`);
  return { ax: match[1], dx: match[2] };
}

// COUNTER's status line from text memory: { count, key, cursorRow,
// cursorColumn, memory } or null.
function counterStatus(screen) {
  const text = screen.cells[0].map(({ ch }) => cp437(ch)).join('');
  const match = /^COUNT=(\d{5}) KEY=([0-9A-F]{4}) CUR=(\d\d),(\d\d) MEM=(OK |BAD)/.exec(text);
  if (!match) return null;
  return {
    count: Number(match[1]), key: match[2], cursorRow: Number(match[3]), cursorColumn: Number(match[4]),
    memory: match[5].trim(),
  };
}

async function waitForCount(session, above) {
  return session.waitFor(async () => {
    const status = counterStatus(await session.textScreen());
    return status && status.count > above && status;
  }, { what: `COUNTER to count past ${above}` });
}

// Starts COUNTER (its key log in keyFile) and waits until it counts: a
// program busy all the time. With halt it waits with HLT between ticks and
// keys instead (QEMU's host core rests).
async function startCounter(session, keyFile = 'keys.txt', { halt = false } = {}) {
  await session.run(`counter ${keyFile}${halt ? ' h' : ''}`, { wait: false });
  return waitForCount(session, 0);
}

// The BIOS tick count (0040:006Ch), 18.2 a second.
async function ticks(session) {
  const bytes = await session.memory(0x46C, 4);
  return Buffer.from(bytes).readUInt32LE(0);
}

// Runs MEM /C and returns { modules: Map name -> bytes, free } (conventional
// memory, bytes).
async function memReport(session) {
  const lines = await session.run('mem /c');
  const modules = new Map();
  let free = null;
  for (const line of lines) {
    const match = /^\s+(\S+)\s+([\d,.]+)\s+\(\d+K\)/.exec(line);
    if (!match) continue;
    const bytes = Number(match[2].replace(/[,.]/g, ''));
    if (match[1] === 'Free') free = bytes;
    else modules.set(match[1].toUpperCase(), (modules.get(match[1].toUpperCase()) || 0) + bytes);
  }
  if (free === null) throw new Error(`MEM /C gave no free memory:\n${lines.join('\n')}`);
  return { modules, free, lines };
}

// Counter's screen except its status line (which changes at every tick).
const belowStatus = (row) => row === 1;

// DOS-heavy work for presses of the hot key to land in: DOSWORK reading 1
// byte at a time through INT 21h, or the shell copying a 2 MB file again
// and again (COPIES.BAT), each copy compared with the file by SAMEFILE (a
// line of SAME.TXT each). Q ends either: DOSWORK at its next tick, the copy
// loop at its next compare. dosLoadFiles() are the files they need on C:.
const BIG_FILE = patternBytes(2 << 20, 4321);
const COPY_LOOP = ['@echo off', ':top', 'if exist copy.dat del copy.dat', 'copy big.dat copy.dat',
  'samefile big.dat copy.dat same.txt', 'if not exist stop.txt goto top'];
function dosLoadFiles() {
  return { ...probes('doswork', 'samefile'), 'BIG.DAT': BIG_FILE, 'COPIES.BAT': COPY_LOOP.join('\r\n') + '\r\n' };
}
const row1 = (screen) => screen.cells[0].map(({ ch }) => cp437(ch)).join('');
const DOS_LOADS = {
  doswork: { command: 'doswork 3000', working: (screen) => row1(screen).startsWith('WORK') },
  copy: { command: 'copies', working: (screen) => !PROMPT.test(QemuSession.lineAtCursor(screen)) },
};

// Starts the work (a DOS_LOADS name) and waits until it runs.
async function startDosLoad(session, name) {
  const load = DOS_LOADS[name];
  await session.run(load.command, { wait: false });
  await session.waitFor(async () => load.working(await session.textScreen()), { what: `${name} to work` });
}

async function stopDosLoad(session) {
  await session.key('q');
  return session.waitForPrompt({ timeoutMs: 60000 });
}

// Presses the hot key up to count times while the work runs, each after
// gapTicks of the guest's clock; each press waits up to windowTicks guest
// ticks for the window, and Escape closes it. Returns [{ ticks (press to
// window as polled, in the guest's BIOS ticks; null: no window), dos, disk
// (DOSWORK R's counts at 0040:00F0 and F1h while the window is open) }].
async function pressesDuring(session, name, { count = 20, windowTicks = 36, gapTicks = 4 } = {}) {
  const { working } = DOS_LOADS[name];
  const presses = [];
  const wallLimit = () => Date.now() + 60000;
  while (presses.length < count && working(await session.textScreen())) {
    const pressed = await ticks(session);
    await session.hotKey();
    const limit = wallLimit();
    let press = { ticks: null };
    while ((await ticks(session)) - pressed < windowTicks && Date.now() < limit) {
      if (menuShown(await session.textScreen())) {
        const seen = await ticks(session);
        const [dos, disk] = await session.memory(0x4F0, 2);
        press = { ticks: seen - pressed, dos, disk };
        await session.key('esc');
        await session.waitFor(async () => !menuShown(await session.textScreen()), { what: 'the window to close' });
        break;
      }
      await pause(20);
    }
    presses.push(press);
    const next = (await ticks(session)) + gapTicks;
    const gapLimit = wallLimit();
    while ((await ticks(session)) < next && Date.now() < gapLimit) await pause(20);
  }
  return presses;
}

// SVED's menu (Escape): Save is the second entry, Quit the sixth. An Escape
// pressed right after other keys was sometimes not taken as one by SVED: it
// is pressed again when the menu does not come (counted as a retry). Down
// from the keypad (Num Lock off): one byte from the keyboard, where a grey
// Down is two (E0h and its code).
async function svedMenu(session, downs) {
  for (let attempt = 1; ; attempt++) {
    await session.key('esc');
    try {
      await session.waitFor(async () => (await session.screenLines()).some((l) => l.includes('Save as...')),
        { what: 'SVED\'s menu', timeoutMs: 3000 });
      break;
    } catch (error) {
      if (attempt === 3) throw error;
      noteRetry('SVED did not open its menu on Escape: Escape again');
    }
  }
  await session.keys([...Array(downs).fill('kp_2'), 'ret']);
}

// Saves SVED's file and quits to the prompt, which it returns.
async function svedSaveAndQuit(session) {
  await svedMenu(session, 1);
  await session.waitFor(async () => !(await session.screenLines())[24].includes('!'), { what: 'SVED to save' });
  await svedMenu(session, 5);
  return session.waitForPrompt();
}

module.exports = {
  svedSaveAndQuit,
  backend, kernel, BANNER, REFUSAL, NOT_LOADED, startRealDos, sharedRealDos, screenDifferences, describe, waitForMenu, menuShown,
  openMenu, waitForScreenBack, closeMenuAtPrompt, startMirelap, queryAnswer, counterStatus, waitForCount,
  startCounter, belowStatus, pause, ticks, memReport,
  BIG_FILE, dosLoadFiles, startDosLoad, stopDosLoad, pressesDuring,
};
