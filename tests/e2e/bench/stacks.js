'use strict';
// Prints the deepest use of the image's C++ stack and of the kernel's private
// stack after a soak of activations, on each emulator. Both stacks are
// painted with A5h bytes (the private stack in the file, the image's stack by
// the start-up code), so the bytes still A5h at their bottom were never
// reached. The image's stack is read from the swap file's first half, where
// the image sleeps; the private stack from the resident kernel (PEEK, through
// the INT 2Fh vector; on QEMU straight from guest memory). The offsets come
// from the linked program's symbols. On QEMU's real DOS kernels the shell
// waits inside DOS, so those wakes come from the idle call, and SeaBIOS's
// and the DOS kernel's interrupt handlers run on the private stack.
// On the emulators the soak ends with a missing font file chosen and a font
// loaded. The deepest chain the C++ code allows on any path is worked out by
// the build (platform/dos/stack_depth.cmake); this shows what the BIOS, DOS
// and the interrupt handlers of each back-end take on top of real paths.
// A report, not a test: it asserts nothing.
//   node bench/stacks.js [activations] [back-ends...]   (MIRELAP_COM and PROBES_DIR as for the tests;
//   back-ends: dosbox dosbox-x qemu-freedos qemu-edrdos, the first two by default)

const { execFileSync } = require('node:child_process');
const { MIRELAP_COM, probes, CATALOGUE, catalogueFonts } = require('../lib/fixtures');
const m = require('../lib/mirelap');

const PAINT = 0xA5;
const ACTIVATIONS = Number(process.argv[2] || 12);
const BACKENDS = process.argv.length > 3 ? process.argv.slice(3) : ['dosbox', 'dosbox-x'];

function symbols() {
  const found = {};
  const text = execFileSync('nm', [`${MIRELAP_COM}.elf`], { encoding: 'latin1' });
  for (const line of text.split('\n')) {
    const [address, , name] = line.trim().split(/\s+/);
    if (name) found[name] = Number.parseInt(address, 16);
  }
  return found;
}

// Bytes used: the stack's size less the painted bytes left at its bottom.
function deepest(bytes) {
  let untouched = 0;
  while (untouched < bytes.length && bytes[untouched] === PAINT) untouched += 1;
  return bytes.length - untouched;
}

// On a real DOS in QEMU: activations at the prompt (from the idle call),
// then the private stack from guest memory while resident and the image's
// stack from the swap file once QEMU has quit.
async function measureRealDos(backend, sym) {
  const session = await m.startMachine({ backend });
  try {
    await session.run('mirelap');
    for (let i = 0; i < ACTIVATIONS; i += 1) {
      const before = await session.atPrompt();
      await m.openMenu(session);
      await session.keys(i % 2 ? ['end', 'pgup', 'down'] : ['pgdn', 'home', 'up']);
      await m.closeMenuAtPrompt(session, { before: before });
    }
    // As many over a running program (wakes from the timer tick).
    await m.startCounter(session);
    for (let i = 0; i < ACTIVATIONS; i += 1) {
      await m.openMenu(session);
      await session.keys(['pgdn', 'up']);
      const frozen = m.counterStatus(await session.textScreen());
      await session.key('esc');
      await m.waitForCount(session, frozen ? frozen.count : 0);
    }
    await session.key('q');
    await session.waitForPrompt();
    const vectors = await session.memory(0x2F * 4, 4);
    const segment = vectors[2] | vectors[3] << 8;
    const privateBytes = sym.private_stack_top - sym.private_stack;
    const kernel = await session.memory(segment * 16 + sym.private_stack, privateBytes);
    await session.close();
    const swap = session.readFile('MIRELAP.SWP');
    const image = swap.subarray(sym.ImageStackBottom - sym.KernelEnd, sym.ImageStackTop - sym.KernelEnd);
    return { backend, activations: 2 * ACTIVATIONS, image: [deepest(image), image.length], kernel: [deepest(kernel), privateBytes] };
  } finally {
    await session.close();
  }
}

async function measure(backend, sym) {
  if (backend.startsWith('qemu-')) return measureRealDos(backend, sym);
  // The third name's file missing: choosing it creates it empty.
  const fonts = catalogueFonts();
  delete fonts[CATALOGUE[2][1]];
  const session = await m.startMachine({ backend, ems: false, files: probes('peek'), fonts });
  try {
    await m.startMirelap(session);
    await m.startCounter(session);
    for (let i = 0; i < ACTIVATIONS; i += 1) {
      await m.openMenu(session);
      await m.pressKeys(session, i % 2 ? ['End', 'PgUp', 'Down'] : ['PgDn', 'Home', 'Up']);
      await m.closeMenuOverCounter(session);
    }
    await m.quitCounter(session);
    // A missing file at the prompt: the open creates it, the read comes up
    // short. Then the font load last.
    await m.openMenu(session);
    await m.pressKeys(session, ['Down', 'Down']);
    await m.closeMenuAtPrompt(session, { key: m.Key.Enter });
    await m.openMenu(session);
    await m.pressKeys(session, ['Down']);
    await m.closeMenuAtPrompt(session, { key: m.Key.Enter });
    const swap = await session.readFile('MIRELAP.SWP');
    const image = swap.subarray(sym.ImageStackBottom - sym.KernelEnd, sym.ImageStackTop - sym.KernelEnd);
    const privateBytes = sym.private_stack_top - sym.private_stack;
    await session.run(`c:\\peek c:\\ps.bin 2f ${sym.private_stack.toString(16)} ${privateBytes.toString(16)}`);
    const kernel = await session.waitForFile('PS.BIN');
    return { backend, activations: ACTIVATIONS + 2, image: [deepest(image), image.length], kernel: [deepest(kernel), privateBytes] };
  } finally {
    await session.close();
  }
}

(async () => {
  const sym = symbols();
  const rows = [];
  for (const backend of BACKENDS) rows.push(await measure(backend, sym));
  for (const { backend, activations, image, kernel } of rows) {
    console.log(`${backend.padEnd(12)} after ${activations} activations: image stack ${image[0]} of ${image[1]} bytes used, ` +
      `private stack ${kernel[0]} of ${kernel[1]} bytes`);
  }
  process.exit(0);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
