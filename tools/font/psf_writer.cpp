// PC Screen Font version 2 output, for the Linux console (setfont): the
// table's 256 glyphs and a Unicode table naming the character of each.
#include <set>

#include "font_source.h"

namespace mirelap_font {

namespace {

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutUtf8(std::vector<uint8_t>& b, uint32_t c) {
  if (c < 0x80) {
    b.push_back(static_cast<uint8_t>(c));
  } else if (c < 0x800) {
    b.push_back(static_cast<uint8_t>(0xc0 | (c >> 6)));
    b.push_back(static_cast<uint8_t>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    b.push_back(static_cast<uint8_t>(0xe0 | (c >> 12)));
    b.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3f)));
    b.push_back(static_cast<uint8_t>(0x80 | (c & 0x3f)));
  } else {
    b.push_back(static_cast<uint8_t>(0xf0 | (c >> 18)));
    b.push_back(static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3f)));
    b.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3f)));
    b.push_back(static_cast<uint8_t>(0x80 | (c & 0x3f)));
  }
}

}  // namespace

std::vector<uint8_t> WritePsf2(const GlyphTable& table, const CodePage& code_page) {
  std::vector<uint8_t> b = {0x72, 0xb5, 0x4a, 0x86};
  Put32(b, 0);            // version
  Put32(b, 32);           // header size
  Put32(b, 1);            // flags: a Unicode table follows
  Put32(b, kGlyphCount);  // glyphs
  const uint32_t rows = static_cast<uint32_t>(TableHeight(table.size()));
  Put32(b, rows);         // bytes per glyph
  Put32(b, rows);         // height
  Put32(b, 8);            // width
  b.insert(b.end(), table.begin(), table.end());
  // A character two bytes show (§ and ¶ in some code pages, once among the
  // symbols of 01h-1Fh and once as a letter) is listed at its printable byte
  // only: the console takes one glyph per character.
  std::vector<uint32_t> listed(kGlyphCount, 0);
  std::set<uint32_t> taken;
  for (int pass = 0; pass < 2; ++pass)
    for (int slot = 1; slot < kGlyphCount; ++slot) {
      bool printable = slot >= 0x20 && slot != 0x7f;
      if (printable != (pass == 0)) continue;
      uint32_t code_point = code_page.code_points[slot];
      if (code_point && taken.insert(code_point).second) listed[slot] = code_point;
    }
  for (int slot = 0; slot < kGlyphCount; ++slot) {
    if (listed[slot]) PutUtf8(b, listed[slot]);
    b.push_back(0xff);
  }
  return b;
}

}  // namespace mirelap_font
