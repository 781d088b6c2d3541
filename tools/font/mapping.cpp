// Choosing, for each character of a code page, the glyph a font drew for it.
#include <array>
#include <map>

#include "font_source.h"

namespace mirelap_font {

namespace {

using Glyph = std::array<uint8_t, kGlyphRows>;

// Rows past the font's cell height stay 0.
Glyph Pack(const SourceGlyph& glyph) {
  Glyph packed{};
  for (int row = 0; row < static_cast<int>(glyph.pixels.size()) && row < kGlyphRows; ++row)
    for (int column = 0; column < 8; ++column)
      if (glyph.pixels[row][column]) packed[row] |= static_cast<uint8_t>(0x80 >> column);
  return packed;
}

bool IsLineOrBlock(uint32_t code_point) { return code_point >= 0x2500 && code_point <= 0x259f; }
// The single and double line characters (┌ ═ ╬ ...), which draw frames.
bool IsLine(uint32_t code_point) { return code_point >= 0x2500 && code_point <= 0x257f; }

// Which cell edges each line and block character of the DOS code pages
// reaches: Up, Down, Left, Right. Frames drawn with a glyph that stops short
// of one show gaps. Every DOS code page takes its line and block characters
// from those of code page 437, at B3h-DFh there.
const char* EdgesReached(uint32_t code_point) {
  static const char* const kLines[] = {
      "UD",   "UDL",  "UDL",  "UDL",  "DL",   "DL",   "UDL",  "UD",    // B3-BA
      "DL",   "UL",   "UL",   "UL",   "DL",   "UR",   "ULR",  "DLR",   // BB-C2
      "UDR",  "LR",   "UDLR", "UDR",  "UDR",  "UR",   "DR",   "ULR",   // C3-CA
      "DLR",  "UDR",  "LR",   "UDLR", "ULR",  "ULR",  "DLR",  "DLR",   // CB-D2
      "UR",   "UR",   "DR",   "DR",   "UDLR", "UDLR", "UL",   "DR",    // D3-DA
      "UDLR", "DLR",  "UDL",  "UDR",  "ULR"};                          // DB-DF
  if (!IsLineOrBlock(code_point)) return "";
  for (int slot = 0xb3; slot <= 0xdf; ++slot)
    if (kCodePage437[slot] == code_point) return kLines[slot - 0xb3];
  return "";
}

bool IsBlank(const Glyph& glyph) {
  for (uint8_t row : glyph)
    if (row) return false;
  return true;
}

bool ReachesItsEdges(uint32_t code_point, const Glyph& glyph, int rows) {
  for (const char* edge = EdgesReached(code_point); *edge; ++edge) {
    bool reached = *edge == 'U' ? glyph[0] != 0
                 : *edge == 'D' ? glyph[rows - 1] != 0
                 : [&] {
                     uint8_t mask = *edge == 'L' ? 0x80 : 0x01;
                     for (uint8_t row : glyph)
                       if (row & mask) return true;
                     return false;
                   }();
    if (!reached) return false;
  }
  return true;
}

// Fills the empty slots from one font. A glyph drawn for the slot's character
// (its first code point) wins over a glyph that only lists the character as a
// stand-in; a stand-in whose bitmap merely copies another slot is refused, so
// that a double-line corner never shows as a single-line one; nor does a
// line character take a glyph drawn for another line character. A font
// whose glyphs are in the order of the table's own code page gives glyph c
// to slot c, so that a character two bytes show keeps both glyphs.
void FillFrom(const SourceFont& font, const CodePage& code_page,
              std::array<Glyph, kGlyphCount>& table,
              std::array<bool, kGlyphCount>& filled, std::vector<int>* filled_now,
              std::vector<int>* rejected, std::vector<int>* short_lines,
              std::vector<int>* blanks) {
  const CodePage* order =
      font.glyph_order_code_page ? &GetCodePage(font.glyph_order_code_page) : nullptr;
  bool same_order = order && order->number == code_page.number;
  std::map<uint32_t, size_t> drawn_for, standing_in_for;
  for (size_t g = 0; g < font.glyphs.size(); ++g) {
    std::vector<uint32_t> code_points = font.glyphs[g].code_points;
    if (code_points.empty() && order && g < kGlyphCount && order->code_points[g])
      code_points.push_back(order->code_points[g]);
    for (size_t i = 0; i < code_points.size(); ++i) {
      auto& index = i == 0 ? drawn_for : standing_in_for;
      index.emplace(code_points[i], g);  // the first glyph listed keeps the code point
    }
  }
  std::vector<int> stand_ins;
  for (int slot = 1; slot < kGlyphCount; ++slot) {
    if (filled[slot]) continue;
    uint32_t code_point = code_page.code_points[slot];
    auto drawn = drawn_for.find(code_point);
    if (same_order && slot < static_cast<int>(font.glyphs.size())) {
      // Glyph c is character c. A byte the code page leaves undefined takes
      // the font's glyph as it is.
      Glyph glyph = Pack(font.glyphs[slot]);
      if (code_point && IsBlank(glyph) && code_point != 0x20 && code_point != 0xa0) {
        if (blanks) blanks->push_back(slot);
        continue;
      }
      if (!ReachesItsEdges(code_point, glyph, font.height)) {
        if (short_lines) short_lines->push_back(slot);
        continue;
      }
      table[slot] = glyph;
      filled[slot] = true;
      if (filled_now) filled_now->push_back(slot);
      continue;
    }
    if (!code_point) continue;
    if (drawn != drawn_for.end()) {
      Glyph glyph = Pack(font.glyphs[drawn->second]);
      // Some fonts hold an empty glyph for a character they never drew.
      if (IsBlank(glyph) && code_point != 0x20 && code_point != 0xa0) {
        if (blanks) blanks->push_back(slot);
        continue;
      }
      if (!ReachesItsEdges(code_point, glyph, font.height)) {
        if (short_lines) short_lines->push_back(slot);
        continue;
      }
      table[slot] = glyph;
      filled[slot] = true;
      if (filled_now) filled_now->push_back(slot);
      continue;
    }
    auto stand_in = standing_in_for.find(code_point);
    if (stand_in != standing_in_for.end()) {
      // A glyph drawn for another line or block character (a heavy corner
      // offered for a double one) would break the frames drawn with it.
      const SourceGlyph& glyph = font.glyphs[stand_in->second];
      if (IsLineOrBlock(code_point) && !glyph.code_points.empty() &&
          IsLineOrBlock(glyph.code_points[0])) {
        if (rejected) rejected->push_back(slot);
        continue;
      }
      if (IsBlank(Pack(glyph)) && code_point != 0xa0) {
        if (blanks) blanks->push_back(slot);
        continue;
      }
      if (!ReachesItsEdges(code_point, Pack(glyph), font.height)) {
        if (short_lines) short_lines->push_back(slot);
        continue;
      }
      table[slot] = Pack(glyph);
      filled[slot] = true;
      stand_ins.push_back(slot);
    }
  }
  // Every comparison is made before any slot is emptied, so that two
  // stand-ins copying each other are both refused.
  std::vector<int> copies;
  for (int slot : stand_ins) {
    bool copy = false;
    if (!IsBlank(table[slot]))
      for (int other = 1; other < kGlyphCount && !copy; ++other)
        copy = other != slot && filled[other] && table[other] == table[slot] &&
               code_page.code_points[other] != code_page.code_points[slot];  // § at 15h and F5h
    if (copy) copies.push_back(slot);
    else if (filled_now) filled_now->push_back(slot);
  }
  for (int slot : copies) {
    table[slot] = Glyph{};
    filled[slot] = false;
    if (rejected) rejected->push_back(slot);
  }
}

}  // namespace

GlyphTable MapToCodePage(const SourceFont& font, const SourceFont* fallback,
                         const CodePage& code_page, MappingReport* report) {
  if (fallback && fallback->height != font.height)
    throw FontError(fallback->name + ": the fallback has cells of " + std::to_string(fallback->height) +
                    " rows, the font " + std::to_string(font.height));
  const int rows = font.height;
  MappingReport local;
  MappingReport& out = report ? *report : local;
  out = MappingReport{};
  std::array<Glyph, kGlyphCount> table{};
  std::array<bool, kGlyphCount> filled{};
  filled[0] = true;  // character 0 stays blank
  FillFrom(font, code_page, table, filled, nullptr, &out.rejected_stand_ins, &out.short_lines,
           &out.blank_glyphs);
  // A byte the code page leaves undefined stays blank unless the font, in
  // the code page's own order, had a glyph there.
  for (int slot = 1; slot < kGlyphCount; ++slot)
    if (!code_page.code_points[slot] && !filled[slot]) {
      filled[slot] = true;
      out.undefined_slots.push_back(slot);
    }
  // Frames join only when all their pieces share one design: a font that
  // cannot give every line character of the code page hands the whole set to
  // the fallback.
  bool whole_line_set = true;
  for (int slot = 1; slot < kGlyphCount; ++slot)
    if (IsLine(code_page.code_points[slot])) whole_line_set &= filled[slot];
  if (fallback && !whole_line_set)
    for (int slot = 1; slot < kGlyphCount; ++slot)
      if (IsLine(code_page.code_points[slot]) && filled[slot]) {
        filled[slot] = false;
        table[slot] = Glyph{};
        out.line_set_replaced.push_back(slot);
      }
  if (fallback) {
    std::vector<int> refused_in_fallback;
    FillFrom(*fallback, code_page, table, filled, &out.from_fallback, &refused_in_fallback,
             &refused_in_fallback, &refused_in_fallback);
  }
  // The soft hyphen (F0h in code pages 850, 852 and others) shows on a DOS
  // screen as a hyphen; few fonts draw it (Unifont only as a wide box), and
  // those that offer their hyphen for it have it refused as a copy.
  int hyphen = code_page.SlotOf('-');
  for (int slot = 1; slot < kGlyphCount; ++slot)
    if (!filled[slot] && code_page.code_points[slot] == 0x00ad && hyphen > 0 && filled[hyphen]) {
      table[slot] = table[hyphen];
      filled[slot] = true;
      out.soft_hyphen_as_hyphen.push_back(slot);
    }
  for (int slot = 1; slot < kGlyphCount; ++slot)
    if (!filled[slot]) out.unmapped_slots.push_back(slot);
  GlyphTable bytes(size_t(kGlyphCount) * rows, 0);
  for (int slot = 0; slot < kGlyphCount; ++slot)
    for (int row = 0; row < rows; ++row) bytes[slot * rows + row] = table[slot][row];
  return bytes;
}

}  // namespace mirelap_font
