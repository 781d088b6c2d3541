'use strict';
// Prints the DOS calls and the bytes one activation makes, on each emulator
// and with each store (and at the prompt of both real kernels in QEMU, the
// swap file on C:), as counted by the IOCOUNT probe on INT 21h (loaded
// before Mirelap, so it sees every call the kernel and the image make at a
// wake, in the window and at a sleep: the swap file's reads and writes, the
// vector exchange among them): the calls, and the bytes moved by reads and
// writes; and with expanded memory, the bytes the kernel exchanges in place
// (its used part once at the wake and once at the sleep, and the 1,024-byte
// vector table at each), from the used part as linked. The cost of a
// report of the probe itself (the shell starting it, its own calls) is
// taken from two reports with nothing between and left out. A report, not
// a test: it asserts nothing.
//   node bench/traffic.js [back-ends]   (dosbox, dosbox-x, qemu-freedos,
//     qemu-edrdos, comma-separated: all four; MIRELAP_COM and PROBES_DIR as
//     for the tests)

const { startSession, Key } = require('../lib/emulator');
const { mirelapCom, probes, mirelapSymbol, catalogueFonts } = require('../lib/fixtures');
const { startQemu } = require('../lib/qemu');
const r = require('../lib/realdos');

async function measure(backend, ems) {
  const session = await startSession({
    backend, ems,
    files: { 'MIRELAP.COM': mirelapCom(), ...probes('iocount', 'query') },
    autoexec: ['iocount', 'mirelap', 'query asleep.txt', 'iocount before.txt', 'iocount idle.txt'],
  });
  try {
    const counts = async (name) => {
      const match = /BYTES=([0-9A-F]{8}) CALLS=([0-9A-F]{8})/.exec(await session.waitForText(name, { timeoutMs: 30000 }));
      return { bytes: Number.parseInt(match[1], 16), calls: Number.parseInt(match[2], 16) };
    };
    const before = await counts('BEFORE.TXT');
    const idle = await counts('IDLE.TXT');
    const image = ems ? null : (await session.fileSize('MIRELAP.SWP')) / 2;
    await session.hotKey();
    // The window is open once the query is no longer answered; Escape closes
    // it and the query answers again once the image is away.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await session.tap(Key.Escape);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await session.run('iocount after.txt');
    const after = await counts('AFTER.TXT');
    const activation = (key) => (after[key] - idle[key]) - (idle[key] - before[key]);
    const used = mirelapSymbol('ImageUsedBytes');
    return {
      backend, ems, image, used, calls: activation('calls'), bytes: activation('bytes'),
      report: { calls: idle.calls - before.calls, bytes: idle.bytes - before.bytes }, emsBytes: 2 * used + 2 * 1024,
    };
  } finally {
    await session.close();
  }
}

// A real DOS in QEMU (the swap file on C:): the window at the prompt comes
// from the idle call; the reports are typed there and read after QEMU quits.
async function measureQemu(kernel) {
  const session = await startQemu({
    kernel,
    files: { 'MIRELAP.COM': mirelapCom(), ...probes('iocount'), ...catalogueFonts() },
    autoexec: ['iocount', 'mirelap'],
  });
  try {
    // Typed at the prompt alike (the shell's own calls for a line it reads
    // differ from a batch file's), names of one length.
    await session.run('iocount r1.txt');
    await session.run('iocount r2.txt');
    const prompt = await session.waitForPrompt();
    await session.hotKey();
    await r.waitForMenu(session, {}, { timeoutMs: 60000 });
    await session.key('esc');
    await r.waitForScreenBack(session, prompt);
    await r.pause(1500);
    await session.run('iocount r3.txt');
    await session.close();
    if (process.env.TRAFFIC_RAW) for (const name of ['R1.TXT', 'R2.TXT', 'R3.TXT']) console.log(name, session.readText(name).trim());
    const counts = (name) => {
      const match = /BYTES=([0-9A-F]{8}) CALLS=([0-9A-F]{8})/.exec(session.readText(name));
      return { bytes: Number.parseInt(match[1], 16), calls: Number.parseInt(match[2], 16) };
    };
    const [before, idle, after] = ['R1.TXT', 'R2.TXT', 'R3.TXT'].map(counts);
    const activation = (key) => (after[key] - idle[key]) - (idle[key] - before[key]);
    const used = mirelapSymbol('ImageUsedBytes');
    return {
      backend: `qemu-${kernel}`, ems: false, image: session.entry('MIRELAP.SWP').size / 2, used,
      calls: activation('calls'), bytes: activation('bytes'),
      report: { calls: idle.calls - before.calls, bytes: idle.bytes - before.bytes },
    };
  } finally {
    await session.close();
  }
}

(async () => {
  const rows = [];
  const backends = (process.argv[2] || 'dosbox,dosbox-x,qemu-freedos,qemu-edrdos').split(',');
  for (const backend of backends) {
    if (backend.startsWith('qemu-')) rows.push(await measureQemu(backend.replace(/^qemu-/, '')));
    else for (const ems of [false, true]) rows.push(await measure(backend, ems));
  }
  for (const { backend, ems, image, used, calls, bytes, report, emsBytes } of rows) {
    const store = ems ? 'expanded memory' : 'swap file';
    console.log(`${backend.padEnd(12)} ${store.padEnd(15)} one activation (hot key, Escape): ${calls} DOS calls, ` +
      `${bytes} bytes read and written` +
      (ems ? `; ${emsBytes} bytes exchanged with expanded memory (used part ${used})`
        : ` (swap file's half ${image} bytes; used part ${used}, read up to the screen buffers ` +
          `${mirelapSymbol('ImageReadBytes')}, kept part ${mirelapSymbol('ImageKeptBytes')})`) +
      `; a report's own cost left out: ${report.calls} calls, ${report.bytes} bytes`);
  }
  process.exit(0);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
