'use strict';
// Prints the bytes one activation moves, on each emulator: through the swap
// file as counted by the IOCOUNT probe on INT 21h (every read and write the
// kernel makes at a wake and a sleep, the vector exchange included, plus a
// few bytes of the probes' own reports), and with expanded memory as the
// kernel exchanges them in place (its used part once at the wake and once at
// the sleep, and the 1,024-byte vector table at each), from the used part
// as linked. A report, not a test: it asserts nothing.
//   node bench/traffic.js        (MIRELAP_COM and PROBES_DIR as for the tests)

const { startSession, Key } = require('../lib/emulator');
const { mirelapCom, probes, mirelapSymbol } = require('../lib/fixtures');

async function measure(backend) {
  const session = await startSession({
    backend, ems: false,
    files: { 'MIRELAP.COM': mirelapCom(), ...probes('iocount', 'query') },
    autoexec: ['iocount', 'mirelap', 'query asleep.txt', 'iocount before.txt'],
  });
  try {
    const bytes = async (name) => Number.parseInt(/BYTES=([0-9A-F]{8})/.exec(await session.waitForText(name, { timeoutMs: 30000 }))[1], 16);
    const before = await bytes('BEFORE.TXT');
    const image = (await session.fileSize('MIRELAP.SWP')) / 2;
    await session.hotKey();
    // The window is open once the query is no longer answered; Escape closes
    // it and the query answers again once the image is away.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await session.tap(Key.Escape);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await session.run('iocount after.txt');
    const moved = (await bytes('AFTER.TXT')) - before;
    const used = mirelapSymbol('ImageUsedBytes');
    return { backend, image, used, fileBytes: moved, emsBytes: 2 * used + 2 * 1024 };
  } finally {
    await session.close();
  }
}

(async () => {
  const rows = [];
  for (const backend of ['dosbox', 'dosbox-x']) rows.push(await measure(backend));
  for (const { backend, image, used, fileBytes, emsBytes } of rows) {
    console.log(`${backend.padEnd(8)} image ${image} bytes, used part ${used}: one activation moves ` +
      `${fileBytes} bytes through the swap file, exchanges ${emsBytes} bytes with expanded memory`);
  }
  process.exit(0);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
