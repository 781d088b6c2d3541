"use strict";
// Reads an 80 x 25 text screen off the page's canvas, 8 x 16 pixels a cell
// (js-dos's 2D canvas holds the emulator's 640 x 400 frame pixel for pixel).
// Cells are compared with glyphs without knowing the colours: a cell shows a
// glyph when every pixel of the glyph's set bits has one colour and every
// other pixel another, which holds for any attribute.
const COLUMNS = 80;
const ROWS = 25;
const CELL_WIDTH = 8;
const CELL_HEIGHT = 16;
const WIDTH = COLUMNS * CELL_WIDTH;
const HEIGHT = ROWS * CELL_HEIGHT;

class Screen {
  constructor(rgba) {
    if (rgba.length !== WIDTH * HEIGHT * 4) throw new Error(`canvas holds ${rgba.length} bytes, not 640 x 400 pixels`);
    this.rgba = rgba;
  }

  pixel(x, y) {
    const at = (y * WIDTH + x) * 4;
    return (this.rgba[at] << 16) | (this.rgba[at + 1] << 8) | this.rgba[at + 2];
  }

  // The colours of one cell (row and column from 1), row by row.
  cellPixels(row, column) {
    const pixels = new Array(CELL_WIDTH * CELL_HEIGHT);
    const left = (column - 1) * CELL_WIDTH;
    const top = (row - 1) * CELL_HEIGHT;
    for (let y = 0; y < CELL_HEIGHT; y++) {
      for (let x = 0; x < CELL_WIDTH; x++) pixels[y * CELL_WIDTH + x] = this.pixel(left + x, top + y);
    }
    return pixels;
  }

  // The cell's single colour, or null when it shows some ink.
  uniformColour(row, column) {
    const pixels = this.cellPixels(row, column);
    return pixels.every((pixel) => pixel === pixels[0]) ? pixels[0] : null;
  }

  // Whether any pixel of the cell differs from the paper colour.
  hasInk(row, column, paper) {
    return this.cellPixels(row, column).some((pixel) => pixel !== paper);
  }

  // Whether the cell shows exactly this glyph (16 bytes, top row first, bit 7
  // the leftmost pixel), in any two colours.
  showsGlyph(row, column, glyph) {
    const pixels = this.cellPixels(row, column);
    let ink = null;
    let paper = null;
    for (let y = 0; y < CELL_HEIGHT; y++) {
      for (let x = 0; x < CELL_WIDTH; x++) {
        const pixel = pixels[y * CELL_WIDTH + x];
        if (glyph[y] & (0x80 >> x)) {
          if (ink === null) ink = pixel;
          else if (ink !== pixel) return false;
        } else if (paper === null) paper = pixel;
        else if (paper !== pixel) return false;
      }
    }
    return ink === null || paper === null || ink !== paper;
  }

  // The cell as a glyph: bits set where the pixel is not the paper colour.
  // Returns null when the cell has a third colour, so it cannot be a glyph
  // on that paper.
  glyphOn(row, column, paper) {
    const pixels = this.cellPixels(row, column);
    if (new Set(pixels.filter((pixel) => pixel !== paper)).size > 1) return null;
    const glyph = Buffer.alloc(CELL_HEIGHT);
    for (let y = 0; y < CELL_HEIGHT; y++) {
      for (let x = 0; x < CELL_WIDTH; x++) if (pixels[y * CELL_WIDTH + x] !== paper) glyph[y] |= 0x80 >> x;
    }
    return glyph;
  }
}

module.exports = { Screen, COLUMNS, ROWS, WIDTH, HEIGHT, CELL_HEIGHT };
