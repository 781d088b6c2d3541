// PCF and BDF bitmap fonts (gzip included) through FreeType.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <set>

#include "font_source.h"

namespace mirelap_font {

namespace {

struct Library {
  FT_Library handle = nullptr;
  Library() {
    if (FT_Init_FreeType(&handle)) throw FontError("cannot start FreeType");
  }
  ~Library() { FT_Done_FreeType(handle); }
};

struct Face {
  FT_Face handle = nullptr;
  ~Face() {
    if (handle) FT_Done_Face(handle);
  }
};

}  // namespace

SourceFont ReadWithFreeType(const std::string& path, int code_page, const std::string& format,
                            const std::string& hint) {
  Library library;
  Face face;
  FT_Error error = FT_New_Face(library.handle, path.c_str(), 0, &face.handle);
  // A file whose mark names its format is damaged when FreeType refuses it.
  if (error && !format.empty())
    throw FontError(path + ": a damaged " + format + " file (FreeType error " +
                    std::to_string(error) + ")");
  if (error == FT_Err_Unknown_File_Format)
    throw FontError(path + ": unsupported font format (expected " + kAcceptedFormats + ")" + hint);
  if (error) throw FontError(path + ": unreadable or truncated font (FreeType error " +
                             std::to_string(error) + ")");
  if (FT_IS_SCALABLE(face.handle) || face.handle->num_fixed_sizes < 1)
    throw FontError(path + ": not a bitmap font");
  if (FT_Select_Size(face.handle, 0)) throw FontError(path + ": cannot select the bitmap size");
  if (FT_Select_Charmap(face.handle, FT_ENCODING_UNICODE))
    throw FontError(path + ": the font has no Unicode mapping (use an ISO10646-1 version)");

  SourceFont font;
  font.name = path;
  const FT_Size_Metrics& metrics = face.handle->size->metrics;
  int ascent = static_cast<int>(metrics.ascender >> 6);
  int descent = static_cast<int>(-metrics.descender >> 6);
  font.height = ascent + descent;
  font.width = static_cast<int>(metrics.max_advance >> 6);
  // Fonts that mix single and double width (CJK-style Unicode fonts) give
  // the double width as their maximum: the cell is the width of a letter.
  FT_UInt letter = FT_Get_Char_Index(face.handle, 'M');
  if (letter && !FT_Load_Glyph(face.handle, letter, FT_LOAD_DEFAULT))
    font.width = static_cast<int>(face.handle->glyph->advance.x >> 6);
  if (font.height <= 0 || font.width <= 0 || font.height > 128 || font.width > 64)
    throw FontError(path + ": unusable cell size " + std::to_string(font.width) + "x" +
                    std::to_string(font.height));

  // Only the glyphs a table in the code page can use are drawn; big Unicode
  // fonts hold tens of thousands of others.
  const CodePage& page = GetCodePage(code_page);
  std::set<uint32_t> wanted(std::begin(page.code_points) + 1, std::end(page.code_points));
  wanted.erase(0);
  std::map<FT_UInt, std::vector<uint32_t>> code_points_of_glyph;
  FT_UInt glyph_index = 0;
  for (FT_ULong code = FT_Get_First_Char(face.handle, &glyph_index); glyph_index != 0;
       code = FT_Get_Next_Char(face.handle, code, &glyph_index))
    code_points_of_glyph[glyph_index].push_back(static_cast<uint32_t>(code));

  // Glyphs may reach outside the nominal cell (the slanted strokes of an
  // oblique face, accents above the ascent): the cell grows to hold every
  // glyph's ink, so that nothing is clipped here; fitting to 8 x 16 comes
  // later, by one rule for the whole font.
  struct Drawn {
    std::vector<uint32_t> code_points;
    int left, top, width, rows;
    std::vector<uint8_t> ink;  // width x rows, row-major
  };
  std::vector<Drawn> drawn;
  int min_x = 0, max_x = font.width, min_y = 0, max_y = font.height;
  for (auto& [index, code_points] : code_points_of_glyph) {
    std::sort(code_points.begin(), code_points.end());
    bool useful = std::any_of(code_points.begin(), code_points.end(),
                              [&](uint32_t c) { return wanted.count(c) != 0; });
    if (!useful) continue;
    if (FT_Load_Glyph(face.handle, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO))
      throw FontError(path + ": cannot load glyph " + std::to_string(index));
    FT_GlyphSlot slot = face.handle->glyph;
    if ((slot->advance.x >> 6) > font.width) continue;  // a double-width glyph
    const FT_Bitmap& bitmap = slot->bitmap;
    Drawn glyph{code_points, slot->bitmap_left, ascent - slot->bitmap_top,
                static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows), {}};
    glyph.ink.assign(size_t(glyph.width) * glyph.rows, 0);
    int ink_left = glyph.width, ink_right = -1, ink_top = glyph.rows, ink_bottom = -1;
    for (int row = 0; row < glyph.rows; ++row) {
      const uint8_t* line = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
      for (int column = 0; column < glyph.width; ++column) {
        bool on = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (line[column / 8] >> (7 - column % 8)) & 1
                                                          : line[column] >= 128;
        if (!on) continue;
        glyph.ink[size_t(row) * glyph.width + column] = 1;
        ink_left = std::min(ink_left, column);
        ink_right = std::max(ink_right, column);
        ink_top = std::min(ink_top, row);
        ink_bottom = std::max(ink_bottom, row);
      }
    }
    if (ink_right >= 0) {
      min_x = std::min(min_x, glyph.left + ink_left);
      max_x = std::max(max_x, glyph.left + ink_right + 1);
      min_y = std::min(min_y, glyph.top + ink_top);
      max_y = std::max(max_y, glyph.top + ink_bottom + 1);
    }
    drawn.push_back(std::move(glyph));
  }
  // Growing a cell of at most 9 pixels past 9 would only get it refused.
  if (font.width <= 9 && max_x - min_x > 9) max_x = min_x + std::max(9, font.width);
  font.width = max_x - min_x;
  font.height = max_y - min_y;
  for (const Drawn& glyph : drawn) {
    SourceGlyph result;
    result.code_points = glyph.code_points;
    result.pixels.assign(font.height, std::vector<uint8_t>(font.width, 0));
    for (int row = 0; row < glyph.rows; ++row)
      for (int column = 0; column < glyph.width; ++column) {
        int x = glyph.left + column - min_x, y = glyph.top + row - min_y;
        if (x >= 0 && x < font.width && y >= 0 && y < font.height)
          result.pixels[y][x] = glyph.ink[size_t(row) * glyph.width + column];
      }
    font.glyphs.push_back(std::move(result));
  }
  if (font.glyphs.empty()) throw FontError(path + ": no glyph for any character of code page " +
                                                 std::to_string(code_page));
  return font;
}

}  // namespace mirelap_font
