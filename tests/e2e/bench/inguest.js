'use strict';
// Prints how long the user waits, clocked inside the machine: the RTCLOG
// probe, loaded before Mirelap, counts the real-time clock's periodic
// interrupt (1,024 a second) and logs the hot key's keyboard interrupt, the
// menu's first look for a key, the Escape or Enter key's interrupt, the
// sleep's last DOS call (AX=5D0Ah) and the interrupted program (COUNTER)
// polling the keyboard again. Over COUNTER, Enter and Escape in turn, on
// each back-end and store: DOSBox and DOSBox-X with expanded memory and
// with the swap file, FreeDOS and Enhanced DR-DOS in QEMU with the swap
// file on the hard disk (C:) and on a floppy (B:); and on the real kernels
// under DOS load (the scenes of realdos/dosload.test.js: DOSWORK, and the
// shell's copy loop), presses during the work with the window's time and
// how many presses opened it. A report, not a test: it asserts nothing.
//   node bench/inguest.js [activations] [back-ends]
//     activations: per back-end and store (10); back-ends: a comma-separated
//     list of dosbox, dosbox-x, qemu-freedos, qemu-edrdos (all four)
//   (MIRELAP_COM, PROBES_DIR and FONTS_DIR as for the tests)
// Figures in BIOS ticks (18.2 a second) and ms, min / median / max; the
// clock's count over the run against the BIOS tick count's is printed as a
// ratio (1.000: the clock kept 1,024 a second by the BIOS's ticks).

const { Key } = require('../lib/emulator');
const { mirelapCom, probes, catalogueFonts, CATALOGUE } = require('../lib/fixtures');
const m = require('../lib/mirelap');
const { readStatus } = require('../lib/suite');
const { startQemu } = require('../lib/qemu');
const r = require('../lib/realdos');

const RTC_HZ = 1024;
const TICK_HZ = 1193182 / 65536;
const activations = Number.parseInt(process.argv[2] || '10', 10);
const backends = (process.argv[3] || 'dosbox,dosbox-x,qemu-freedos,qemu-edrdos').split(',');

// The report: { count, startTicks, nowTicks, registerA, registerB, entries:
// [{ kind, at, value }] }.
function parseLog(bytes) {
  const b = Buffer.from(bytes);
  if (b.toString('latin1', 0, 4) !== 'RTCL') throw new Error('RTCLOG wrote no log');
  const entries = [];
  const n = b.readUInt16LE(16);
  for (let i = 0; i < n; i++) {
    const o = 20 + 8 * i;
    entries.push({ kind: String.fromCharCode(b[o]), at: b.readUInt32LE(o + 2), value: b.readUInt16LE(o + 6) });
  }
  return {
    count: b.readUInt32LE(4), startTicks: b.readUInt32LE(8), nowTicks: b.readUInt32LE(12),
    registerA: b[18], registerB: b[19], entries,
  };
}

// The intervals of each activation, in clock counts: window (H to K),
// back (E to B) and sleepEnd (E to the last D before B), by the key.
function intervals(log) {
  const found = { window: [], back: { Escape: [], Enter: [] }, lastDos: { Escape: [], Enter: [] } };
  let hot = null;
  let closing = null;
  let lastDos = null;
  for (const { kind, at, value } of log.entries) {
    if (kind === 'H') hot = at;
    else if (kind === 'K' && hot !== null) { found.window.push(at - hot); hot = null; }
    else if (kind === 'E') { closing = { at, key: value === 0x011B ? 'Escape' : 'Enter' }; lastDos = null; }
    else if (kind === 'D' && closing) lastDos = at;
    else if (kind === 'B' && closing) {
      found.back[closing.key].push(at - closing.at);
      if (lastDos !== null) found.lastDos[closing.key].push(lastDos - closing.at);
      closing = null;
    }
  }
  return found;
}

function summary(counts) {
  if (!counts.length) return 'none';
  const sorted = [...counts].sort((a, b) => a - b);
  const show = (c) => `${(c * TICK_HZ / RTC_HZ).toFixed(1)} (${Math.round(c * 1000 / RTC_HZ)} ms)`;
  return `${show(sorted[Math.floor(sorted.length / 2)])}, min ${show(sorted[0])}, max ${show(sorted[sorted.length - 1])} [${counts.length}]`;
}

// DOSBox and DOSBox-X: the window and COUNTER's screen through screenshots.
async function onDosbox(backend, ems) {
  const session = await m.startMachine({ backend, ems, files: probes('rtclog'), autoexec: ['rtclog', 'mirelap'] });
  try {
    const builtin = session.builtinFont;
    const loaded = m.loadedGlyphs(catalogueFonts()[CATALOGUE[0][1]], builtin);
    await m.startCounter(session);
    let font = builtin;
    for (let i = 0; i < activations; i++) {
      await m.openMenu(session, { font, timeoutMs: 60000 });
      const frozen = await readStatus(session, font);
      const enter = i % 2 === 0;
      await session.tap(enter ? Key.Enter : Key.Escape);
      font = enter ? loaded : builtin;
      await m.waitForCounterScreen(session, font, { timeoutMs: 60000 });
      await m.waitForCount(session, frozen ? frozen.count : 0, font);
    }
    await session.tap(Key.letter('Q'));
    await session.run('rtclog log.bin');
    return parseLog(await session.waitForFile('LOG.BIN', { timeoutMs: 30000 }));
  } finally {
    await session.close();
  }
}

// QEMU: text memory. The swap file lies in the root of the drive current
// at Mirelap's start, C: or the floppy in B:, and the font files are looked
// for there too (without them on B: Enter plays the fallback cue).
async function onQemu(kernel, drive) {
  const session = await startQemu({
    kernel,
    files: { 'MIRELAP.COM': mirelapCom(), ...probes('rtclog', 'counter'), ...catalogueFonts() },
    autoexec: drive === 'c' ? ['rtclog', 'mirelap'] : ['rtclog', 'b:', 'c:\\mirelap', 'c:'],
    ...(drive === 'b' ? { floppyB: { files: catalogueFonts() } } : {}),
  });
  try {
    await m.startCounter(session);
    for (let i = 0; i < activations; i++) {
      await session.hotKey();
      await m.waitForMenu(session, {}, { timeoutMs: 60000 });
      const frozen = m.counterStatus(await session.textScreen());
      await session.key(i % 2 === 0 ? 'ret' : 'esc');
      await session.waitFor(async () => {
        const screen = await session.textScreen();
        const status = m.counterStatus(screen);
        return !m.menuShown(screen) && status && status.count > (frozen ? frozen.count : 0);
      }, { what: 'COUNTER to count again', timeoutMs: 60000 });
    }
    await session.key('q');
    await session.run('rtclog log.bin');
    await session.close();
    return parseLog(session.readFile('LOG.BIN'));
  } finally {
    await session.close();
  }
}

// QEMU under DOS load (lib/realdos.js's DOSWORK and copy loop): presses of
// the hot key while the work runs, Escape after each window, one boot for
// both. The log gives the window's time for the presses served; the
// presses' guest ticks as polled (press to window seen) come along.
async function onQemuLoad(kernel) {
  const session = await startQemu({
    kernel,
    files: { 'MIRELAP.COM': mirelapCom(), ...probes('rtclog'), ...catalogueFonts(), ...r.dosLoadFiles() },
    autoexec: ['rtclog', 'doswork r', 'mirelap'],
  });
  const logs = {};
  try {
    for (const name of ['doswork', 'copy']) {
      await r.startDosLoad(session, name);
      const presses = await r.pressesDuring(session, name, { count: activations });
      await r.stopDosLoad(session);
      await session.run(`rtclog ${name}.bin`);
      logs[name] = { presses };
    }
    await session.close();
    for (const name of Object.keys(logs)) logs[name].log = parseLog(session.readFile(`${name.toUpperCase()}.BIN`));
    return logs;
  } finally {
    await session.close();
  }
}

(async () => {
  const runs = [];
  const loads = [];
  for (const backend of backends) {
    const stores = backend.startsWith('qemu-')
      ? [['swap file on C:', () => onQemu(backend.replace(/^qemu-/, ''), 'c')], ['swap file on B:', () => onQemu(backend.replace(/^qemu-/, ''), 'b')]]
      : [['expanded memory', () => onDosbox(backend, true)], ['swap file', () => onDosbox(backend, false)]];
    for (const [store, run] of stores) {
      try {
        runs.push({ backend, store, log: await run() });
      } catch (error) {
        runs.push({ backend, store, error });
      }
    }
    if (backend.startsWith('qemu-')) {
      try {
        loads.push({ backend, logs: await onQemuLoad(backend.replace(/^qemu-/, '')) });
      } catch (error) {
        loads.push({ backend, error });
      }
    }
  }
  console.log(`${activations} activations each over COUNTER, Enter and Escape in turn; BIOS ticks (ms), median, min, max [samples]`);
  for (const { backend, store, log, error } of runs) {
    const name = `${backend} ${store}`;
    if (error) {
      console.log(`${name}: failed: ${error.message.split('\n')[0]}`);
      continue;
    }
    const ticks = log.nowTicks - log.startTicks;
    const ratio = ticks > 0 ? log.count / (ticks * RTC_HZ / TICK_HZ) : 0;
    const clock = `clock ${log.count} counts in ${ticks} BIOS ticks, ratio ${ratio.toFixed(3)} ` +
      `(register A ${log.registerA.toString(16)}h, B ${log.registerB.toString(16)}h)`;
    if (log.count === 0) {
      console.log(`${name}: no periodic interrupt from the real-time clock; ${clock}`);
      continue;
    }
    const found = intervals(log);
    console.log(`${name}: ${clock}`);
    console.log(`  window up (hot key to first key wait): ${summary(found.window)}`);
    console.log(`  program back after Escape: ${summary(found.back.Escape)}`);
    console.log(`  program back after Enter: ${summary(found.back.Enter)}`);
    console.log(`  Escape to the last DOS call: ${summary(found.lastDos.Escape)}`);
    console.log(`  Enter to the last DOS call: ${summary(found.lastDos.Enter)}`);
  }
  console.log(`Under DOS load (QEMU, swap file on C:): ${activations} presses during each work, Escape after each window`);
  for (const { backend, logs, error } of loads) {
    if (error) {
      console.log(`${backend}: failed: ${error.message.split('\n')[0]}`);
      continue;
    }
    for (const [name, { presses, log }] of Object.entries(logs)) {
      const found = intervals(log);
      const hot = log.entries.filter((e) => e.kind === 'H').length;
      const polled = presses.filter((p) => p.ticks !== null).map((p) => p.ticks).sort((a, b) => a - b);
      console.log(`${backend} during ${name === 'copy' ? 'COPY' : 'DOSWORK'}: ${found.window.length} of ${hot} hot keys ` +
        `(${presses.length} presses) opened the window; window up ${summary(found.window)}; press to window as polled, ` +
        `guest ticks: ${polled.length ? `median ${polled[Math.floor(polled.length / 2)]}, min ${polled[0]}, max ${polled[polled.length - 1]}` : 'none'}`);
    }
  }
  process.exit(0);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
