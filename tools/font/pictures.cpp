// Glyph sheets and contact sheets as palette PNG images.
#include <png.h>

#include <algorithm>
#include <cstring>

#include "font_source.h"

namespace mirelap_font {

namespace {

struct Canvas {
  int width, height;
  std::vector<uint8_t> pixels;  // palette indices, row-major
  Canvas(int w, int h, uint8_t fill) : width(w), height(h), pixels(size_t(w) * h, fill) {}
  void Set(int x, int y, uint8_t colour) {
    if (x >= 0 && y >= 0 && x < width && y < height) pixels[size_t(y) * width + x] = colour;
  }
  void DrawGlyph(const GlyphTable& table, int code, int x, int y, int scale, uint8_t ink,
                 uint8_t paper) {
    const int rows = TableHeight(table.size());
    for (int row = 0; row < rows; ++row)
      for (int column = 0; column < 8; ++column) {
        bool on = (table[code * rows + row] >> (7 - column)) & 1;
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx)
            Set(x + column * scale + dx, y + row * scale + dy, on ? ink : paper);
      }
  }
};

// Palette: 0 black, 1 light grey (the text of a DOS screen), 2 grid blue,
// 3 yellow for labels.
const png_color kPalette[] = {{0, 0, 0}, {0xaa, 0xaa, 0xaa}, {0x20, 0x30, 0x60}, {0xff, 0xff, 0x55}};

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

std::vector<uint8_t> EncodePng(const Canvas& canvas) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) throw FontError("cannot start libpng");
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> out;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    throw FontError("cannot encode the PNG image");
  }
  png_set_write_fn(png, &out, AppendToVector, nullptr);
  png_set_IHDR(png, info, canvas.width, canvas.height, 2, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, kPalette, 4);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  png_set_packing(png);
  for (int y = 0; y < canvas.height; ++y)
    png_write_row(png, const_cast<png_bytep>(&canvas.pixels[size_t(y) * canvas.width]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

std::vector<uint8_t> RenderGlyphSheetPng(const GlyphTable& table) {
  // 16 x 16 cells at twice the size, a one-pixel grid between them; glyph c
  // is in row c / 16, column c % 16.
  const int scale = 2, cell_w = 8 * scale, cell_h = TableHeight(table.size()) * scale;
  Canvas canvas(16 * (cell_w + 1) + 1, 16 * (cell_h + 1) + 1, 2);
  for (int code = 0; code < kGlyphCount; ++code)
    canvas.DrawGlyph(table, code, 1 + (code % 16) * (cell_w + 1), 1 + (code / 16) * (cell_h + 1),
                     scale, 1, 0);
  return EncodePng(canvas);
}

std::vector<uint8_t> RenderContactSheetPng(const std::vector<ContactEntry>& fonts,
                                           const CodePage& code_page) {
  // Each line: the label, then a sample of letters, digits, accents, box and
  // block characters, all in the font itself, as on an 80-column screen. The
  // accents are six letters of the code page's own that code page 437 lacks
  // (code page 437 itself shows ÄÖÜßéç); a character the code page lacks
  // shows as a space.
  std::vector<uint32_t> sample;
  for (char c : std::string("The quick brown fox jumps 0123456789 ")) sample.push_back(c);
  std::vector<uint32_t> accents;
  const CodePage& cp437 = GetCodePage(437);
  for (int slot = 0x80; slot < kGlyphCount && accents.size() < 6; ++slot) {
    uint32_t c = code_page.code_points[slot];
    bool letter = (c >= 0xc0 && c < 0x250 && c != 0xd7 && c != 0xf7) || (c >= 0x370 && c < 0x600);
    if (letter && cp437.SlotOf(c) < 0) accents.push_back(c);
  }
  if (accents.size() < 6) accents = {0xc4, 0xd6, 0xdc, 0xdf, 0xe9, 0xe7};
  sample.insert(sample.end(), accents.begin(), accents.end());
  for (uint32_t c : {0x20, 0x2554, 0x2550, 0x2566, 0x2550, 0x2557, 0x250c, 0x2500, 0x252c, 0x2500,
                     0x2510, 0x20, 0x2591, 0x2592, 0x2593, 0x2588, 0x2584, 0x2580, 0x20, 0x263a,
                     0x2665, 0x266b, 0x2191, 0x2190})
    sample.push_back(c);
  std::string text;
  for (uint32_t c : sample) {
    int slot = code_page.SlotOf(c);
    text += static_cast<char>(slot > 0 ? slot : ' ');
  }
  const char* sample_text = text.c_str();
  const int label_columns = 9;
  const int columns = label_columns + static_cast<int>(std::strlen(sample_text));
  // Every line as tall as the tallest table's cells.
  int rows = 0;
  for (const ContactEntry& font : fonts) rows = std::max(rows, TableHeight(font.table.size()));
  Canvas canvas(columns * 8 + 16, static_cast<int>(fonts.size()) * (rows + 2) + 14, 0);
  int y = 8;
  for (const ContactEntry& font : fonts) {
    int x = 8;
    for (int i = 0; i < label_columns; ++i, x += 8) {
      int code = i < static_cast<int>(font.label.size()) ? static_cast<uint8_t>(font.label[i]) : ' ';
      canvas.DrawGlyph(font.table, code, x, y, 1, 3, 0);
    }
    for (const char* p = sample_text; *p; ++p, x += 8)
      canvas.DrawGlyph(font.table, static_cast<uint8_t>(*p), x, y, 1, 1, 0);
    y += rows + 2;
  }
  return EncodePng(canvas);
}

}  // namespace mirelap_font
