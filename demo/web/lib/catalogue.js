"use strict";
// The 27 fonts of the font list, in the order the list shows them, with the
// file each one loads. Every font file holds 256 glyphs of 16 bytes.
const FONT_FILES = [
  "TARNE.BIN", "TARNE2.BIN", "GWIMBO.BIN", "GWIMBO2.BIN", "ZEL.BIN", "VOSK.BIN",
  "PLESTOR.F16", "NUV.F16", "DRAVE.F16", "HUNE.F16", "QUILMERE.F16", "SAVENTIL.F16",
  "FIRA.F16", "OMBLIX.F16", "ZOTHEN.F16", "WYR.F16", "KARNISTO.F16", "PELUTA.F16",
  "PELUTA-R.F16", "ISKEL.F16", "ISKEL-1.F16", "VENDRA-1.F16", "VENDRA-2.F16",
  "TOLMA-1.F16", "TOLMA-2.F16", "TOLMA-3.F16", "GRUNE.F16",
];
const FONT_FILE_SIZE = 4096;
const GLYPH_BYTES = 16;

module.exports = { FONT_FILES, FONT_FILE_SIZE, GLYPH_BYTES };
