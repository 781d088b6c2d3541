#!/usr/bin/env node
"use strict";
// Writes 27 stand-in font files for trying the browser demo before the real
// fonts are built: node make-fonts.js OUT_DIR. Each font is a different
// pattern of bits, plain enough to tell apart from any real font on the
// screen; slot 0 and the space stay blank as in a real font.
const fs = require("node:fs");
const path = require("node:path");
const { FONT_FILES, FONT_FILE_SIZE, GLYPH_BYTES } = require("../../lib/catalogue");

const out = process.argv[2];
if (!out) {
  process.stderr.write("usage: node make-fonts.js OUT_DIR\n");
  process.exit(2);
}
fs.mkdirSync(out, { recursive: true });
FONT_FILES.forEach((name, index) => {
  const font = Buffer.alloc(FONT_FILE_SIZE);
  for (let character = 1; character < 256; character++) {
    if (character === 0x20) continue;
    for (let row = 1; row < 15; row++) {
      const bits = (character * 37 + (index + 1) * 101 + row * 13) ^ (row * (index + 3));
      font[character * GLYPH_BYTES + row] = bits & 0xff;
    }
  }
  fs.writeFileSync(path.join(out, name), font);
});
