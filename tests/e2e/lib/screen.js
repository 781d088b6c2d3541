'use strict';
// Reads a text screen out of a screenshot. Each cell (8 x 16 pixels on
// DOSBox, 9 x 16 on DOSBox-X) is matched against a font dump, which gives its
// character, foreground and background colour; the same font can render an
// expected cell, so a test compares what the user sees (text, attributes and
// which font's glyphs are shown) in one step.

// The 16 text colours as the emulators show them.
const PALETTE = [
  [0x00, 0x00, 0x00], [0x00, 0x00, 0xAA], [0x00, 0xAA, 0x00], [0x00, 0xAA, 0xAA],
  [0xAA, 0x00, 0x00], [0xAA, 0x00, 0xAA], [0xAA, 0x55, 0x00], [0xAA, 0xAA, 0xAA],
  [0x55, 0x55, 0x55], [0x55, 0x55, 0xFF], [0x55, 0xFF, 0x55], [0x55, 0xFF, 0xFF],
  [0xFF, 0x55, 0x55], [0xFF, 0x55, 0xFF], [0xFF, 0xFF, 0x55], [0xFF, 0xFF, 0xFF],
];

function nearestColour(r, g, b) {
  let best = 0;
  let bestDistance = Infinity;
  for (let i = 0; i < 16; i++) {
    const [pr, pg, pb] = PALETTE[i];
    const distance = (r - pr) ** 2 + (g - pg) ** 2 + (b - pb) ** 2;
    if (distance < bestDistance) { bestDistance = distance; best = i; }
  }
  return best;
}

// Rows of the cell that a blinking cursor may cover (the text-mode cursor
// sits on the lowest scan lines).
const CURSOR_ROWS = [12, 13, 14, 15];

// A screenshot as a grid of colour numbers, one per pixel (image: the
// package's screenshot, or a session's textScreen() that holds one).
class Screen {
  constructor(image, { columns = 80, rows = 25 } = {}) {
    if (image.image) image = image.image;
    this.width = image.width;
    this.height = image.height;
    this.columns = columns;
    this.rows = rows;
    this.cellWidth = image.width / columns;
    this.cellHeight = image.height / rows;
    if (!Number.isInteger(this.cellWidth) || !Number.isInteger(this.cellHeight)) {
      throw new Error(`a ${image.width} x ${image.height} screenshot is not a ${columns} x ${rows} text screen`);
    }
    this.pixels = new Uint8Array(image.width * image.height);
    const data = image.data;
    // Most pixels repeat the one before (a screenshot was taken 20 times a
    // second in some waits): only a change of colour looks in the cache.
    const cache = new Map();
    const words = data.byteOffset % 4 === 0 ? new Uint32Array(data.buffer, data.byteOffset, this.pixels.length) : null;
    let lastKey = -1;
    let colour = 0;
    for (let i = 0; i < this.pixels.length; i++) {
      const key = words ? words[i] & 0xFFFFFF : data[4 * i] | (data[4 * i + 1] << 8) | (data[4 * i + 2] << 16);
      if (key !== lastKey) {
        lastKey = key;
        colour = cache.get(key);
        if (colour === undefined) {
          colour = nearestColour(data[4 * i], data[4 * i + 1], data[4 * i + 2]);
          cache.set(key, colour);
        }
      }
      this.pixels[i] = colour;
    }
  }

  pixel(x, y) {
    return this.pixels[y * this.width + x];
  }

  // The colour numbers of one cell (rows and columns from 1), cellHeight
  // arrays of cellWidth.
  cell(row, column) {
    const x0 = (column - 1) * this.cellWidth;
    const y0 = (row - 1) * this.cellHeight;
    const lines = [];
    for (let y = 0; y < this.cellHeight; y++) {
      const line = new Uint8Array(this.cellWidth);
      for (let x = 0; x < this.cellWidth; x++) line[x] = this.pixel(x0 + x, y0 + y);
      lines.push(line);
    }
    return lines;
  }
}

// What a cell would look like: character ch in attribute attr drawn with
// font (256 glyphs of 16 bytes). On 9-dot-wide cells the ninth column
// repeats the eighth for the line-drawing characters C0h to DFh.
function renderCell(font, ch, attr, cellWidth = 8, cellHeight = 16) {
  const fg = attr & 0x0F;
  const bg = (attr >> 4) & 0x07;
  const lines = [];
  for (let y = 0; y < cellHeight; y++) {
    const bits = font[ch * 16 + y];
    const line = new Uint8Array(cellWidth);
    for (let x = 0; x < cellWidth; x++) {
      let on;
      if (x < 8) on = (bits >> (7 - x)) & 1;
      else on = ch >= 0xC0 && ch <= 0xDF ? bits & 1 : 0;
      line[x] = on ? fg : bg;
    }
    lines.push(line);
  }
  return lines;
}

function sameCell(actual, expected, ignoreRows = []) {
  for (let y = 0; y < actual.length; y++) {
    if (ignoreRows.includes(y)) continue;
    for (let x = 0; x < actual[y].length; x++) if (actual[y][x] !== expected[y][x]) return false;
  }
  return true;
}

// Index of a font: glyph bitmap (8 columns x 16 rows) -> character codes.
function glyphIndex(font) {
  if (font._index) return font._index;
  const index = new Map();
  for (let ch = 0; ch < 256; ch++) {
    const key = Buffer.from(font.subarray(ch * 16, ch * 16 + 16)).toString('hex');
    if (!index.has(key)) index.set(key, []);
    index.get(key).push(ch);
  }
  Object.defineProperty(font, '_index', { value: index, enumerable: false });
  return index;
}

function bitmapKey(lines, onColour, ignoreRows = []) {
  const bytes = Buffer.alloc(16);
  for (let y = 0; y < 16; y++) {
    if (ignoreRows.includes(y)) continue;
    let byte = 0;
    for (let x = 0; x < 8; x++) byte = (byte << 1) | (lines[y][x] === onColour ? 1 : 0);
    bytes[y] = byte;
  }
  return bytes.toString('hex');
}

// Decodes one cell: { ch, chars, fg, bg, cursor }. ch is the lowest code
// whose glyph matches (null when none does); for a cell of one colour only
// the background is known (fg null) and ch is a blank glyph.
function decodeCell(screen, row, column, font) {
  const lines = screen.cell(row, column);
  const index = glyphIndex(font);
  const attempt = (ignoreRows) => {
    const colours = new Set();
    for (let y = 0; y < 16; y++) {
      if (ignoreRows.includes(y)) continue;
      for (let x = 0; x < 8; x++) colours.add(lines[y][x]);
    }
    const list = [...colours];
    const blankKey = '00'.repeat(16);
    if (list.length === 1) {
      const mask = (key) => {
        if (ignoreRows.length === 0) return key;
        const bytes = Buffer.from(key, 'hex');
        for (const y of ignoreRows) bytes[y] = 0;
        return bytes.toString('hex');
      };
      const blanks = [...index.entries()].filter(([key]) => mask(key) === blankKey).flatMap(([, chars]) => chars);
      return { ch: blanks.length ? Math.min(...blanks) : null, chars: blanks, fg: null, bg: list[0] };
    }
    if (list.length !== 2) return null;
    const matches = [];
    for (const [on, off] of [[list[0], list[1]], [list[1], list[0]]]) {
      const key = bitmapKey(lines, on, ignoreRows);
      if (ignoreRows.length === 0) {
        const chars = index.get(key);
        if (chars) matches.push({ chars, fg: on, bg: off });
        continue;
      }
      for (const [glyph, chars] of index.entries()) {
        let masked = glyph;
        if (ignoreRows.length) {
          const bytes = Buffer.from(glyph, 'hex');
          for (const y of ignoreRows) bytes[y] = 0;
          masked = bytes.toString('hex');
        }
        if (masked === key) matches.push({ chars, fg: on, bg: off });
      }
    }
    if (matches.length === 0) return null;
    // Prefer a dark background, as text normally has.
    matches.sort((a, b) => a.bg - b.bg);
    const best = matches[0];
    return { ch: Math.min(...best.chars), chars: best.chars, fg: best.fg, bg: best.bg };
  };
  const exact = attempt([]);
  if (exact) return { ...exact, cursor: false };
  const underCursor = attempt(CURSOR_ROWS);
  if (underCursor) return { ...underCursor, cursor: true };
  return { ch: null, chars: [], fg: null, bg: null, cursor: false };
}

// Code page 437 as text, for messages and for reading what a program wrote.
const CP437_HIGH =
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ';
function cp437(ch) {
  if (ch === null) return '?';
  if (ch === 0) return ' ';
  if (ch < 32) return '·';
  if (ch < 127) return String.fromCharCode(ch);
  if (ch === 127) return '⌂';
  return CP437_HIGH[ch - 128];
}

// The screen as 25 lines of text.
function screenText(screen, font) {
  const lines = [];
  for (let row = 1; row <= screen.rows; row++) {
    let line = '';
    for (let column = 1; column <= screen.columns; column++) line += cp437(decodeCell(screen, row, column, font).ch);
    lines.push(line);
  }
  return lines;
}

// Compares the screen with expected cells. expected(row, column) gives
// { ch, attr } or null (not compared). Cells listed in cursorCells may show
// the cursor. Returns the differences, each with what the cell shows.
function compareScreen(screen, font, expected, { cursorCells = [] } = {}) {
  const differences = [];
  for (let row = 1; row <= screen.rows; row++) {
    for (let column = 1; column <= screen.columns; column++) {
      const want = expected(row, column);
      if (!want) continue;
      const actual = screen.cell(row, column);
      const image = renderCell(want.font || font, want.ch, want.attr, screen.cellWidth, screen.cellHeight);
      const cursorHere = cursorCells.some(([r, c]) => r === row && c === column);
      if (sameCell(actual, image) || (cursorHere && sameCell(actual, image, CURSOR_ROWS))) continue;
      const seen = decodeCell(screen, row, column, want.font || font);
      differences.push({ row, column, want, seen });
    }
  }
  return differences;
}

function describeDifferences(differences, limit = 12) {
  const hex = (v) => (v === null || v === undefined ? '--' : v.toString(16).padStart(2, '0'));
  const lines = differences.slice(0, limit).map(({ row, column, want, seen }) =>
    `row ${row} column ${column}: want ${hex(want.ch)} '${cp437(want.ch)}' attr ${hex(want.attr)}, ` +
    `see ${hex(seen.ch)} '${cp437(seen.ch)}' fg ${hex(seen.fg)} bg ${hex(seen.bg)}`);
  if (differences.length > limit) lines.push(`... and ${differences.length - limit} more`);
  return lines.join('\n');
}

module.exports = {
  sameCell, CURSOR_ROWS,
  Screen, renderCell, decodeCell, screenText, compareScreen, describeDifferences, cp437, PALETTE,
};
