'use strict';
// Takes the README's pictures from a real emulator run: the font list open
// over the sample screen, and the same screen after a font was chosen.
// Usage: node scripts/screenshots.js OUTPUT_DIR   (after a build)

const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const root = path.resolve(__dirname, '..');
module.paths.push(path.join(root, 'tests', 'e2e', 'node_modules'));
const { startSession, Key } = require('../tests/e2e/lib/emulator');
const { crc32 } = require('../tests/e2e/lib/bundle');
const { CATALOGUE } = require('../tests/e2e/lib/fixtures');

function png(image) {
  const { width, height, data } = image;
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 3 + 1)] = 0;
    for (let x = 0; x < width; x++) {
      const from = (y * width + x) * 4;
      const to = y * (width * 3 + 1) + 1 + x * 3;
      raw[to] = data[from]; raw[to + 1] = data[from + 1]; raw[to + 2] = data[from + 2];
    }
  }
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])) >>> 0, 0);
    return Buffer.concat([head, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; header[9] = 2;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

// The light grey of attribute 70h at the window's top-left corner cell.
function windowShown(image) {
  const x = 33 * 8 + 7, y = 4 * 16 + 1;
  const i = (y * image.width + x) * 4;
  return image.data[i] > 150 && image.data[i] < 190;
}

async function main() {
  const out = path.resolve(process.argv[2] || path.join(root, 'docs'));
  const build = path.join(root, 'build');
  const files = {
    'MIRELAP.COM': new Uint8Array(fs.readFileSync(path.join(build, 'dos', 'MIRELAP.COM'))),
    'SAMPLE.TXT': new Uint8Array(fs.readFileSync(path.join(root, 'demo', 'SAMPLE.TXT'))),
  };
  for (const [, file] of CATALOGUE) {
    files[file] = new Uint8Array(fs.readFileSync(path.join(build, 'fonts', file)));
  }
  const session = await startSession({ files, autoexec: ['cls', 'type SAMPLE.TXT', 'mirelap'] });
  try {
    // The banner goes out through the BIOS, which the console capture does not
    // see; the start-up lines have all run when the session starts.
    await session.hotKey();
    await session.waitFor(async () => windowShown(await session.screenshot()), { what: 'the font list' });
    const steps = 10;  // down to QUILMERE
    for (let i = 0; i < steps; i++) await session.tap(Key.Down);
    await new Promise((resolve) => setTimeout(resolve, 500));
    fs.writeFileSync(path.join(out, 'popup.png'), png(await session.screenshot()));
    await session.tap(Key.Enter);
    await session.waitFor(async () => !windowShown(await session.screenshot()), { what: 'the window to close' });
    await new Promise((resolve) => setTimeout(resolve, 500));
    fs.writeFileSync(path.join(out, 'popup-chosen.png'), png(await session.screenshot()));
  } finally {
    await session.close();
  }
  process.exit(0);
}

main().catch((error) => { console.error(error); process.exit(1); });
