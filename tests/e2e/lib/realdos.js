'use strict';
// The steps with the program that only a real DOS in QEMU shows (lib/qemu.js):
// MEM /C's report, the BIOS tick count and guest memory, DOS-heavy work for
// presses of the hot key to land in, the SVED editor. Mirelap's own steps,
// the same on every back-end, are in lib/mirelap.js.

const { QemuSession, pause, PROMPT } = require('./qemu');
const { noteRetry } = require('./retries');
const { probes, patternBytes } = require('./fixtures');
const { backend, backendInfo } = require('./session');
const { cp437 } = require('./screen');
const { menuShown, waitForMenu, waitForScreenBack } = require('./mirelap');

// The kernel this process's back-end boots (freedos or edrdos; null off
// QEMU).
const kernel = backendInfo(backend).kernel || null;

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

// COUNTER's screen except its status line (which changes at every tick).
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

// waitForMenu, waitForScreenBack and pause are lib/mirelap.js's and
// lib/qemu.js's, given here too for the benchmarks that drive QEMU with
// these steps.
module.exports = {
  svedSaveAndQuit,
  backend, kernel, belowStatus, pause, ticks, memReport, waitForMenu, waitForScreenBack,
  BIG_FILE, dosLoadFiles, startDosLoad, stopDosLoad, pressesDuring,
};
