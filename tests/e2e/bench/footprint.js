'use strict';
// Prints the memory MIRELAP.COM keeps resident, on each emulator: the
// largest free DOS block before and after installation (FREEMEM probe),
// with and without expanded memory, and the swap file's size without it.
// A report, not a test: it asserts nothing.
//   node bench/footprint.js        (MIRELAP_COM and PROBES_DIR as for the tests)

const { startSession } = require('../lib/emulator');
const { mirelapCom, probes } = require('../lib/fixtures');

async function measure(backend, ems) {
  const session = await startSession({
    backend, ems,
    files: { 'MIRELAP.COM': mirelapCom(), ...probes('freemem', 'query') },
    autoexec: ['freemem before.txt', 'mirelap', 'freemem after.txt', 'query asleep.txt'],
  });
  try {
    const largest = async (name) => Number.parseInt(/LARGEST=([0-9A-F]{4})/.exec(await session.waitForText(name, { timeoutMs: 30000 }))[1], 16);
    const before = await largest('BEFORE.TXT');
    const after = await largest('AFTER.TXT');
    await session.waitForText('ASLEEP.TXT');
    const swap = await session.fileSize('MIRELAP.SWP');
    return { backend, ems, footprintBytes: (before - after) * 16, swapFileBytes: swap };
  } finally {
    await session.close();
  }
}

(async () => {
  const rows = [];
  for (const backend of ['dosbox', 'dosbox-x']) {
    for (const ems of [true, false]) rows.push(await measure(backend, ems));
  }
  for (const { backend, ems, footprintBytes, swapFileBytes } of rows) {
    console.log(`${backend.padEnd(8)} ems=${String(ems).padEnd(5)} resident footprint ${footprintBytes} bytes` +
      (swapFileBytes === null ? ', no swap file' : `, swap file ${swapFileBytes} bytes`));
  }
  process.exit(0);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
