// Fonts as the converter reads them, before they become a table of 256
// glyphs of 8 x 16 pixels in one DOS code page.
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
  // no code points until a Unicode map is applied or a code page order is
  // assumed.
  bool has_unicode_table = true;
  // When not 0: glyph i is character i of this code page (a DOS code-page
  // font, a Mirelap table, or a font without a table by the user's word).
  // Its glyphs carry no code points of their own.
  int glyph_order_code_page = 0;
};

// A finished table: 256 glyphs of 16 scan lines, glyph c at offset 16 c, the
// top line first, the most significant bit the leftmost pixel. Companions
// for the screens of other cell heights hold 256 glyphs of 14 or 8 lines
// (3584 or 2048 bytes), glyph c at offset 14 c or 8 c.
constexpr int kGlyphCount = 256;
constexpr int kGlyphRows = 16;
constexpr int kTableBytes = kGlyphCount * kGlyphRows;
using GlyphTable = std::vector<uint8_t>;  // 256 x its cell height long
// The cell heights a table can have: 16, 14 and 8.
inline bool IsTableHeight(int rows) { return rows == 16 || rows == 14 || rows == 8; }
// The cell height of a table by its length; 0 for a length no table has.
inline int TableHeight(size_t bytes) {
  return bytes % kGlyphCount == 0 && IsTableHeight(static_cast<int>(bytes / kGlyphCount))
             ? static_cast<int>(bytes / kGlyphCount) : 0;
}

// A DOS code page: the Unicode character each byte shows on the screen.
// 01h-1Fh and 7Fh show the symbols of code page 437 in every code page;
// byte 0, and a byte the code page leaves undefined, show none (0).
struct CodePage {
  int number = 0;
  uint32_t code_points[kGlyphCount] = {};
  int SlotOf(uint32_t code_point) const;  // the first byte showing it, or -1
};
// Built once per number from the C library's converter (iconv "CPnnn");
// throws FontError for a number it does not know as a single-byte code page.
const CodePage& GetCodePage(int number);

// Readers. Each throws FontError for a file it cannot read.
std::vector<uint8_t> ReadWholeFile(const std::string& path);  // gunzips .gz
SourceFont ReadPsf(const std::string& name, const std::vector<uint8_t>& bytes);
SourceFont ReadHex(const std::string& name, const std::vector<uint8_t>& bytes);
// Only the glyphs of characters in `code_page` are drawn. `format` ("PCF",
// "BDF") names the format the file's mark showed, so that a refusal says the
// file is damaged; `hint` is added to the message for an unknown format.
SourceFont ReadWithFreeType(const std::string& path, int code_page = 437,
                            const std::string& format = "", const std::string& hint = "");
// The 8 x `height` font (16 unless given) of code page `code_page` from a
// DOS code-page font file (the FONT layout of MS-DOS and PC DOS, FONT.NT, or
// DR-DOS's DRFONT).
SourceFont ReadCpi(const std::string& name, const std::vector<uint8_t>& bytes, int code_page,
                   int height = kGlyphRows);
// A code-page font file packed by UPX into a DOS .COM (FreeDOS's .CPX):
// the file it holds, unpacked with the UCL library, the header's checksums
// verified and the packer's filter undone. Throws FontError naming what is
// damaged, or the format, method or filter it does not support.
std::vector<uint8_t> UnpackUpxCom(const std::string& name, const std::vector<uint8_t>& bytes);
// The offset of "UPX!" within the first `within` bytes, or std::string::npos.
size_t FindUpxHeader(const std::vector<uint8_t>& bytes, size_t within);
// A raw table of 256 glyphs of 8, 14 or 16 lines (2048, 3584 or 4096 bytes;
// a 4096-byte one is a Mirelap table), its glyphs in the order of
// `code_page`.
SourceFont ReadTable(const std::string& name, const std::vector<uint8_t>& bytes, int code_page);
// Picks the reader by the file's content: PSF1/PSF2 magic, CPI magic (plain
// or packed into a .CPX), .hex lines, the PCF and BDF marks (FreeType), a
// raw table by its name (.F08, .F14, .F16, .BIN) and size, or anything else
// FreeType knows. With `raw_table` (--raw) the file is a raw table whatever
// its name.
// `code_page` picks the font of a CPI file, gives the order of a table's
// glyphs, and limits what FreeType draws; `height` picks the cell size of a
// CPI file's font.
SourceFont ReadSourceFont(const std::string& path, int code_page = 437, bool raw_table = false,
                          int height = kGlyphRows);
// The input formats, for messages.
extern const char kAcceptedFormats[];
// Ties glyphs to code points by a screen font map: lines of a glyph position
// (or a range "0x20-0x7e") and its code points "U+0041 U+0391" (or "idem",
// or a code point range "U+0020-U+007E"), "#" comments. Replaces any table.
void ApplyUnicodeMap(SourceFont& font, const std::string& map_path);

// The Unicode code point that code page 437 shows for each byte, with the
// usual symbols for the control range and the house for 7Fh. Byte 0 has none.
extern const uint32_t kCodePage437[kGlyphCount];

// The font brought to cells of 8 x `height` (16, 14 or 8): padded, cropped,
// scaled or narrowed.
SourceFont NormalizeToCell(const SourceFont& font, int height = kGlyphRows);

struct MappingReport {
  std::vector<int> undefined_slots;      // no character in the code page: blank
  std::vector<int> unmapped_slots;       // no glyph found, left blank
  std::vector<int> rejected_stand_ins;   // a stand-in that copied another slot
  std::vector<int> short_lines;          // a line glyph that misses a cell edge
  std::vector<int> blank_glyphs;         // an empty glyph for a visible character
  std::vector<int> line_set_replaced;    // the font's own line glyphs, dropped
                                         // because the set was not whole
  std::vector<int> from_fallback;        // filled from the fallback font
  std::vector<int> soft_hyphen_as_hyphen;  // U+00AD drawn as the font's hyphen
};

// Builds the table of code page `code_page` from a normalized font and, for
// the slots it leaves empty, from an optional normalized fallback font of
// the same cell height; the table has the fonts' height.
GlyphTable MapToCodePage(const SourceFont& font, const SourceFont* fallback,
                         const CodePage& code_page, MappingReport* report);
inline GlyphTable MapToCodePage437(const SourceFont& font, const SourceFont* fallback,
                                   MappingReport* report) {
  return MapToCodePage(font, fallback, GetCodePage(437), report);
}

// A PSF2 font of the table's 256 glyphs with a Unicode table: each glyph
// listed with the character the code page shows for it (a character shown
// by two bytes is listed once, at the first of 20h-FFh, 01h-1Fh, 7Fh).
std::vector<uint8_t> WritePsf2(const GlyphTable& table, const CodePage& code_page);

// Output files are written to a temporary file beside the target and renamed
// over it, so that a failure never leaves a partial file.
void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);
GlyphTable ReadGlyphTable(const std::string& path);  // exactly 4096, 3584 or 2048 bytes

// Pictures: the 16 x 16 glyph sheet of one table, and a contact sheet with one
// line of sample text per font, each written in its own glyphs.
std::vector<uint8_t> RenderGlyphSheetPng(const GlyphTable& table);
struct ContactEntry {
  std::string label;
  GlyphTable table;
};
std::vector<uint8_t> RenderContactSheetPng(const std::vector<ContactEntry>& fonts,
                                           const CodePage& code_page);

}  // namespace mirelap_font
