// Choosing, for each code page 437 character, the glyph a font drew for it.
#include <array>
#include <map>

#include "font_source.h"

namespace mirelap_font {

namespace {

using Glyph = std::array<uint8_t, kGlyphRows>;

Glyph Pack(const SourceGlyph& glyph) {
  Glyph packed{};
  for (int row = 0; row < kGlyphRows; ++row)
    for (int column = 0; column < 8; ++column)
      if (glyph.pixels[row][column]) packed[row] |= static_cast<uint8_t>(0x80 >> column);
  return packed;
}

// The single and double line characters of code page 437.
constexpr int kFirstLine = 0xb3, kLastLine = 0xda;

bool IsLineOrBlock(uint32_t code_point) { return code_point >= 0x2500 && code_point <= 0x259f; }

// Which cell edges each line and block character of code page 437 reaches:
// Up, Down, Left, Right. Frames drawn with a glyph that stops short of one
// show gaps.
const char* EdgesReached(int slot) {
  static const char* const kLines[] = {
      "UD",   "UDL",  "UDL",  "UDL",  "DL",   "DL",   "UDL",  "UD",    // B3-BA
      "DL",   "UL",   "UL",   "UL",   "DL",   "UR",   "ULR",  "DLR",   // BB-C2
      "UDR",  "LR",   "UDLR", "UDR",  "UDR",  "UR",   "DR",   "ULR",   // C3-CA
      "DLR",  "UDR",  "LR",   "UDLR", "ULR",  "ULR",  "DLR",  "DLR",   // CB-D2
      "UR",   "UR",   "DR",   "DR",   "UDLR", "UDLR", "UL",   "DR",    // D3-DA
      "UDLR", "DLR",  "UDL",  "UDR",  "ULR"};                          // DB-DF
  return slot >= 0xb3 && slot <= 0xdf ? kLines[slot - 0xb3] : "";
}

bool IsBlank(const Glyph& glyph) {
  for (uint8_t row : glyph)
    if (row) return false;
  return true;
}

bool ReachesItsEdges(int slot, const Glyph& glyph) {
  for (const char* edge = EdgesReached(slot); *edge; ++edge) {
    bool reached = *edge == 'U' ? glyph[0] != 0
                 : *edge == 'D' ? glyph[kGlyphRows - 1] != 0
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
// line character take a glyph drawn for another line character.
void FillFrom(const SourceFont& font, std::array<Glyph, kGlyphCount>& table,
              std::array<bool, kGlyphCount>& filled, std::vector<int>* filled_now,
              std::vector<int>* rejected, std::vector<int>* short_lines,
              std::vector<int>* blanks) {
  std::map<uint32_t, size_t> drawn_for, standing_in_for;
  for (size_t g = 0; g < font.glyphs.size(); ++g) {
    std::vector<uint32_t> code_points = font.glyphs[g].code_points;
    if (code_points.empty() && font.code_page_437_order && g < kGlyphCount)
      code_points.push_back(kCodePage437[g]);
    for (size_t i = 0; i < code_points.size(); ++i) {
      auto& index = i == 0 ? drawn_for : standing_in_for;
      index.emplace(code_points[i], g);  // the first glyph listed keeps the code point
    }
  }
  std::vector<int> stand_ins;
  for (int slot = 1; slot < kGlyphCount; ++slot) {
    if (filled[slot]) continue;
    uint32_t code_point = kCodePage437[slot];
    auto drawn = drawn_for.find(code_point);
    if (drawn != drawn_for.end()) {
      Glyph glyph = Pack(font.glyphs[drawn->second]);
      // Some fonts hold an empty glyph for a character they never drew.
      if (IsBlank(glyph) && code_point != 0x20 && code_point != 0xa0) {
        if (blanks) blanks->push_back(slot);
        continue;
      }
      if (!ReachesItsEdges(slot, glyph)) {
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
      if (!ReachesItsEdges(slot, Pack(glyph))) {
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
        copy = other != slot && filled[other] && table[other] == table[slot];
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

GlyphTable MapToCodePage437(const SourceFont& font, const SourceFont* fallback,
                            MappingReport* report) {
  MappingReport local;
  MappingReport& out = report ? *report : local;
  out = MappingReport{};
  std::array<Glyph, kGlyphCount> table{};
  std::array<bool, kGlyphCount> filled{};
  filled[0] = true;  // character 0 stays blank
  FillFrom(font, table, filled, nullptr, &out.rejected_stand_ins, &out.short_lines,
           &out.blank_glyphs);
  // Frames join only when all their pieces share one design: a font that
  // cannot give every line character hands the whole set to the fallback.
  bool whole_line_set = true;
  for (int slot = kFirstLine; slot <= kLastLine; ++slot) whole_line_set &= filled[slot];
  if (fallback && !whole_line_set)
    for (int slot = kFirstLine; slot <= kLastLine; ++slot)
      if (filled[slot]) {
        filled[slot] = false;
        table[slot] = Glyph{};
        out.line_set_replaced.push_back(slot);
      }
  if (fallback) {
    std::vector<int> refused_in_fallback;
    FillFrom(*fallback, table, filled, &out.from_fallback, &refused_in_fallback,
             &refused_in_fallback, &refused_in_fallback);
  }
  for (int slot = 1; slot < kGlyphCount; ++slot)
    if (!filled[slot]) out.unmapped_slots.push_back(slot);
  GlyphTable bytes(kTableBytes, 0);
  for (int slot = 0; slot < kGlyphCount; ++slot)
    for (int row = 0; row < kGlyphRows; ++row) bytes[slot * kGlyphRows + row] = table[slot][row];
  return bytes;
}

}  // namespace mirelap_font
