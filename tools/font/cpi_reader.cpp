// DOS code-page font files (.CPI), as DISPLAY.SYS loads them: a list of code
// pages, each with fonts of several cell sizes. Three layouts: FONT (MS-DOS,
// PC DOS; pointers are file offsets), FONT.NT (the same, its pointers counted
// from each code page's entry) and DRFONT (DR-DOS: each code page holds a
// table of 256 glyph numbers into bitmaps shared by all code pages, one pool
// per cell size, listed in an extended file header).
#include <algorithm>
#include <set>

#include "font_source.h"

namespace mirelap_font {

namespace {

enum class Layout { kFont, kFontNt, kDrFont };

struct Reader {
  const std::string& name;
  const std::vector<uint8_t>& bytes;
  void Need(uint64_t at, uint64_t length, const std::string& what) const {
    if (at > bytes.size() || length > bytes.size() - at)
      throw FontError(name + ": truncated or bad pointer: " + what + " at offset " +
                      std::to_string(at) + " lies beyond the end of the file (" +
                      std::to_string(bytes.size()) + " bytes)");
  }
  uint32_t Byte(uint64_t at, const std::string& what) const { Need(at, 1, what); return bytes[at]; }
  uint32_t Word(uint64_t at, const std::string& what) const {
    Need(at, 2, what);
    return bytes[at] | (bytes[at + 1] << 8);
  }
  uint32_t Dword(uint64_t at, const std::string& what) const {
    Need(at, 4, what);
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (static_cast<uint32_t>(bytes[at + 3]) << 24);
  }
};

struct FontHeader {
  int height, width, count;
  uint64_t at;  // of the header
};

std::string SizeList(const std::vector<FontHeader>& fonts) {
  std::string text;
  for (const FontHeader& font : fonts)
    text += (text.empty() ? "" : ", ") + std::to_string(font.width) + "x" + std::to_string(font.height);
  return text.empty() ? "none" : text;
}

}  // namespace

SourceFont ReadCpi(const std::string& name, const std::vector<uint8_t>& bytes, int code_page,
                   int height) {
  const std::string size = "8x" + std::to_string(height);
  Reader r{name, bytes};
  r.Need(0, 0x17, "the file header");
  std::string id(bytes.begin() + 1, bytes.begin() + 8);
  Layout layout;
  if (bytes[0] == 0xff && id == "FONT   ") layout = Layout::kFont;
  else if (bytes[0] == 0xff && id == "FONT.NT") layout = Layout::kFontNt;
  else if (bytes[0] == 0x7f && id == "DRFONT ") layout = Layout::kDrFont;
  else throw FontError(name + ": not a DOS code-page font file");

  // DRFONT: the cell height and the offset of the shared bitmaps of each size.
  std::vector<std::pair<int, uint32_t>> pools;
  if (layout == Layout::kDrFont) {
    uint32_t sizes = r.Byte(0x17, "the DRFONT size count");
    for (uint32_t i = 0; i < sizes; ++i)
      pools.push_back({static_cast<int>(r.Byte(0x18 + i, "the DRFONT cell sizes")),
                       r.Dword(0x18 + sizes + 4 * i, "the DRFONT bitmap offsets")});
  }
  uint32_t info = r.Dword(0x13, "the font information pointer");
  uint32_t count = r.Word(info, "the code page count");
  if (count == 0) throw FontError(name + ": holds no code page");

  std::vector<int> pages;  // the display code pages found, for the message
  std::set<uint64_t> seen;
  uint64_t entry = static_cast<uint64_t>(info) + 2;
  for (uint32_t i = 0; i < count; ++i) {
    if (!seen.insert(entry).second)
      throw FontError(name + ": bad pointer: the code page entries run in a loop");
    std::string what = "code page entry " + std::to_string(i + 1);
    uint32_t next = r.Dword(entry + 2, what);
    uint32_t device = r.Word(entry + 6, what);
    int number = static_cast<int>(r.Word(entry + 0x10, what));
    uint64_t data = r.Dword(entry + 0x18, what);
    if (layout == Layout::kFontNt) data += entry;
    if (device == 1) pages.push_back(number);
    if (device == 1 && number == code_page) {
      std::string where = "the fonts of code page " + std::to_string(number);
      uint32_t version = r.Word(data, where);
      uint32_t fonts = r.Word(data + 2, where);
      if (version != (layout == Layout::kDrFont ? 2u : 1u))
        throw FontError(name + ": code page " + std::to_string(number) + ": font data of kind " +
                        std::to_string(version) + ", not screen fonts of this layout");
      std::vector<FontHeader> headers;
      uint64_t at = data + 6;
      for (uint32_t f = 0; f < fonts; ++f) {
        FontHeader header{static_cast<int>(r.Byte(at, where)), static_cast<int>(r.Byte(at + 1, where)),
                          static_cast<int>(r.Word(at + 4, where)), at};
        if (header.height == 0 || header.width == 0)
          throw FontError(name + ": code page " + std::to_string(number) + ": a font of size " +
                          std::to_string(header.width) + "x" + std::to_string(header.height));
        headers.push_back(header);
        at += 6;
        if (layout != Layout::kDrFont)  // the bitmaps follow their header
          at += static_cast<uint64_t>(header.count) * header.height * ((header.width + 7) / 8);
      }
      auto it = std::find_if(headers.begin(), headers.end(),
                             [&](const FontHeader& h) { return h.width == 8 && h.height == height; });
      if (it == headers.end())
        throw FontError(name + ": code page " + std::to_string(number) + " has no " + size +
                        " font (it has " + SizeList(headers) + ")");
      if (it->count < kGlyphCount)
        throw FontError(name + ": code page " + std::to_string(number) + ": the " + size +
                        " font has " + std::to_string(it->count) + " characters, not 256");
      SourceFont font;
      font.name = name;
      font.width = 8;
      font.height = height;
      font.glyph_order_code_page = number;
      font.glyphs.resize(kGlyphCount);
      std::vector<uint64_t> offsets(kGlyphCount);
      if (layout == Layout::kDrFont) {
        auto pool = std::find_if(pools.begin(), pools.end(),
                                 [&](const std::pair<int, uint32_t>& p) { return p.first == height; });
        if (pool == pools.end())
          throw FontError(name + ": the DRFONT header lists no bitmaps of " + std::to_string(height) +
                          " rows");
        uint64_t index = at;  // after the last header: 256 glyph numbers
        for (int c = 0; c < kGlyphCount; ++c)
          offsets[c] = pool->second + uint64_t(height) * r.Word(index + 2 * c, where + " (glyph numbers)");
      } else {
        for (int c = 0; c < kGlyphCount; ++c) offsets[c] = it->at + 6 + uint64_t(height) * c;
      }
      for (int c = 0; c < kGlyphCount; ++c) {
        r.Need(offsets[c], height, "the glyph of character " + std::to_string(c));
        auto& pixels = font.glyphs[c].pixels;
        pixels.assign(height, std::vector<uint8_t>(8, 0));
        for (int row = 0; row < height; ++row)
          for (int column = 0; column < 8; ++column)
            pixels[row][column] = (bytes[offsets[c] + row] >> (7 - column)) & 1;
      }
      return font;
    }
    if (i + 1 < count) {
      if (layout == Layout::kFontNt) entry += next;
      else entry = next;
      if (next == 0 || next == 0xffffffffu)
        throw FontError(name + ": bad pointer: code page entry " + std::to_string(i + 1) +
                        " is marked the last of " + std::to_string(count));
    }
  }
  std::string list;
  for (int number : pages) list += (list.empty() ? "" : ", ") + std::to_string(number);
  throw FontError(name + ": no screen font for code page " + std::to_string(code_page) +
                  " (the file holds " + (list.empty() ? "no screen fonts" : "code pages " + list) +
                  "; choose one with --code-page or --input-code-page)");
}

SourceFont ReadTable(const std::string& name, const std::vector<uint8_t>& bytes, int code_page) {
  const int rows = TableHeight(bytes.size());
  if (!rows)
    throw FontError(name + ": " + std::to_string(bytes.size()) +
                    " bytes; a raw table has 2048, 3584 or 4096 (256 glyphs of 8, 14 or 16 lines)");
  GetCodePage(code_page);  // a clear error for an unknown one
  SourceFont font;
  font.name = name;
  font.width = 8;
  font.height = rows;
  font.glyph_order_code_page = code_page;
  font.glyphs.resize(kGlyphCount);
  for (int c = 0; c < kGlyphCount; ++c) {
    auto& pixels = font.glyphs[c].pixels;
    pixels.assign(rows, std::vector<uint8_t>(8, 0));
    for (int row = 0; row < rows; ++row)
      for (int column = 0; column < 8; ++column)
        pixels[row][column] = (bytes[c * rows + row] >> (7 - column)) & 1;
  }
  return font;
}

}  // namespace mirelap_font
