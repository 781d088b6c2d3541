"use strict";
// The 27 fonts of the font list, in the order the list shows them, with the
// file each one loads: read from the font set's manifest
// (tools/fontset/manifest.txt, its `font FILE ...` lines), the one list the
// demo, the DOS package, the end-to-end fixtures and the tools' tests share.
// Every font file holds 256 glyphs of 16 bytes.
const fs = require("fs");
const path = require("path");

const MANIFEST = path.join(__dirname, "..", "..", "..", "tools", "fontset", "manifest.txt");

// [{ file, name, package, source }] in menu order.
function readManifest(text = fs.readFileSync(MANIFEST, "utf8")) {
  const fonts = [];
  for (const line of text.split("\n")) {
    const words = line.trim().split(/\s+/);
    if (words[0] !== "font") continue;
    const [, file, pkg, source] = words;
    fonts.push({ file, name: file.replace(/\.[^.]*$/, ""), package: pkg, source });
  }
  if (fonts.length !== 27) throw new Error(`${MANIFEST}: ${fonts.length} font lines, not 27`);
  return fonts;
}

const FONTS = readManifest();
const FONT_FILES = FONTS.map((font) => font.file);
const FONT_NAMES = FONTS.map((font) => font.name);
const FONT_FILE_SIZE = 4096;
const GLYPH_BYTES = 16;

module.exports = { FONTS, FONT_FILES, FONT_NAMES, FONT_FILE_SIZE, GLYPH_BYTES, MANIFEST, readManifest };
