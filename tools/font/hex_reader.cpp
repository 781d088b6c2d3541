// GNU Unifont's .hex format: one "CODEPOINT:BITMAP" line per glyph, the
// bitmap in hex, 32 digits for an 8 x 16 glyph and 64 for a 16 x 16 one.
#include <cctype>

#include "font_source.h"

namespace mirelap_font {

SourceFont ReadHex(const std::string& name, const std::vector<uint8_t>& bytes) {
  SourceFont font;
  font.name = name;
  font.width = 8;
  font.height = 16;
  size_t at = 0;
  int line_number = 0;
  while (at < bytes.size()) {
    size_t end = at;
    while (end < bytes.size() && bytes[end] != '\n') ++end;
    ++line_number;
    std::string line(bytes.begin() + at, bytes.begin() + end);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::string where = name + ": line " + std::to_string(line_number) + ": ";
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon < 4 || colon > 8)
      throw FontError(where + "not a CODEPOINT:BITMAP line");
    uint32_t code_point = 0;
    for (size_t i = 0; i < colon; ++i) {
      if (!std::isxdigit(static_cast<unsigned char>(line[i])))
        throw FontError(where + "bad code point");
      code_point = code_point * 16 + std::stoi(line.substr(i, 1), nullptr, 16);
    }
    std::string bitmap = line.substr(colon + 1);
    for (char digit : bitmap)
      if (!std::isxdigit(static_cast<unsigned char>(digit))) throw FontError(where + "bad bitmap");
    if (bitmap.size() == 64) continue;  // a double-width glyph: no use in an 8-pixel cell
    if (bitmap.size() != 32)
      throw FontError(where + "bitmap of " + std::to_string(bitmap.size()) +
                      " digits; 32 (8 x 16) or 64 (16 x 16) expected");
    SourceGlyph glyph;
    glyph.code_points.push_back(code_point);
    glyph.pixels.assign(16, std::vector<uint8_t>(8, 0));
    for (int row = 0; row < 16; ++row) {
      int value = std::stoi(bitmap.substr(row * 2, 2), nullptr, 16);
      for (int column = 0; column < 8; ++column) glyph.pixels[row][column] = (value >> (7 - column)) & 1;
    }
    font.glyphs.push_back(std::move(glyph));
  }
  if (font.glyphs.empty()) throw FontError(name + ": no 8 x 16 glyphs in the .hex file");
  return font;
}

}  // namespace mirelap_font
