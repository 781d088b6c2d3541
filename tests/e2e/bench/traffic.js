'use strict';
// Prints the DOS calls and the bytes one activation makes, on each emulator
// and with each store, as counted by the IOCOUNT probe on INT 21h (loaded
// before Mirelap, so it sees every call the kernel and the image make at a
// wake, in the window and at a sleep: the swap file's reads and writes, the
// vector exchange among them): the calls, and the bytes moved by reads and
// writes; and with expanded memory, the bytes the kernel exchanges in place
// (its used part once at the wake and once at the sleep, and the 1,024-byte
// vector table at each), from the used part as linked. The cost of a
// report of the probe itself (the shell starting it, its own calls) is
// taken from two reports with nothing between and left out. A report, not
// a test: it asserts nothing.
//   node bench/traffic.js        (MIRELAP_COM and PROBES_DIR as for the tests)

const { startSession, Key } = require('../lib/emulator');
const { mirelapCom, probes, mirelapSymbol } = require('../lib/fixtures');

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

(async () => {
  const rows = [];
  for (const backend of ['dosbox', 'dosbox-x']) {
    for (const ems of [false, true]) rows.push(await measure(backend, ems));
  }
  for (const { backend, ems, image, used, calls, bytes, report, emsBytes } of rows) {
    const store = ems ? 'expanded memory' : 'swap file';
    console.log(`${backend.padEnd(8)} ${store.padEnd(15)} one activation (hot key, Escape): ${calls} DOS calls, ` +
      `${bytes} bytes read and written` +
      (ems ? `; ${emsBytes} bytes exchanged with expanded memory (used part ${used})` : ` (image ${image} bytes, used part ${used})`) +
      `; a report's own cost left out: ${report.calls} calls, ${report.bytes} bytes`);
  }
  process.exit(0);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
