// Fonts as the converter reads them, before they become a code page 437
// table of 8 x 16 glyphs.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirelap_font {

// Every failure the converter can meet ends as one of these, with a message
// fit for the user: the file name and what is wrong with it.
struct FontError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One glyph of a source font: a bitmap of the font's cell size and the code
// points the font ties to it, in the font's own order. The first code point is
// what the glyph was drawn for; the ones after it are stand-ins the font
// offers for similar characters.
struct SourceGlyph {
  std::vector<uint32_t> code_points;
  std::vector<std::vector<uint8_t>> pixels;  // [row][column], 0 or 1
};

struct SourceFont {
  std::string name;  // file name, for messages
  int width = 0;
  int height = 0;
  std::vector<SourceGlyph> glyphs;
  // False for a PSF font that came without a Unicode table: its glyphs have
  // no code points until a Unicode map is applied or code page 437 order is
  // assumed.
  bool has_unicode_table = true;
  // Glyph i is code page 437 character i (a font without a table, by the
  // user's word).
  bool code_page_437_order = false;
};

// A finished table: 256 glyphs of 16 scan lines, glyph c at offset 16 c, the
// top line first, the most significant bit the leftmost pixel.
constexpr int kGlyphCount = 256;
constexpr int kGlyphRows = 16;
constexpr int kTableBytes = kGlyphCount * kGlyphRows;
using GlyphTable = std::vector<uint8_t>;  // kTableBytes long

// Readers. Each throws FontError for a file it cannot read.
std::vector<uint8_t> ReadWholeFile(const std::string& path);  // gunzips .gz
SourceFont ReadPsf(const std::string& name, const std::vector<uint8_t>& bytes);
SourceFont ReadHex(const std::string& name, const std::vector<uint8_t>& bytes);
SourceFont ReadWithFreeType(const std::string& path);
// Picks the reader by the file's content: PSF1/PSF2 magic, .hex lines, or
// anything FreeType knows (PCF, BDF).
SourceFont ReadSourceFont(const std::string& path);
// Ties glyphs to code points by a screen font map: lines of a glyph position
// (or a range "0x20-0x7e") and its code points "U+0041 U+0391" (or "idem",
// or a code point range "U+0020-U+007E"), "#" comments. Replaces any table.
void ApplyUnicodeMap(SourceFont& font, const std::string& map_path);

// The Unicode code point that code page 437 shows for each byte, with the
// usual symbols for the control range and the house for 7Fh. Byte 0 has none.
extern const uint32_t kCodePage437[kGlyphCount];

// The font brought to 8 x 16 cells: padded, cropped or narrowed.
SourceFont NormalizeToCell(const SourceFont& font);

struct MappingReport {
  std::vector<int> unmapped_slots;       // no glyph found, left blank
  std::vector<int> rejected_stand_ins;   // a stand-in that copied another slot
  std::vector<int> short_lines;          // a line glyph that misses a cell edge
  std::vector<int> blank_glyphs;         // an empty glyph for a visible character
  std::vector<int> line_set_replaced;    // the font's own line glyphs, dropped
                                         // because the set was not whole
  std::vector<int> from_fallback;        // filled from the fallback font
};

// Builds the code page 437 table from a normalized font and, for the slots it
// leaves empty, from an optional normalized fallback font.
GlyphTable MapToCodePage437(const SourceFont& font, const SourceFont* fallback,
                            MappingReport* report);

// Output files are written to a temporary file beside the target and renamed
// over it, so that a failure never leaves a partial file.
void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);
GlyphTable ReadGlyphTable(const std::string& path);  // exactly 4096 bytes

// Pictures: the 16 x 16 glyph sheet of one table, and a contact sheet with one
// line of sample text per font, each written in its own glyphs.
std::vector<uint8_t> RenderGlyphSheetPng(const GlyphTable& table);
struct ContactEntry {
  std::string label;
  GlyphTable table;
};
std::vector<uint8_t> RenderContactSheetPng(const std::vector<ContactEntry>& fonts);

}  // namespace mirelap_font
