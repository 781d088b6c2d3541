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

SourceFont ReadWithFreeType(const std::string& path) {
  Library library;
  Face face;
  FT_Error error = FT_New_Face(library.handle, path.c_str(), 0, &face.handle);
  if (error == FT_Err_Unknown_File_Format)
    throw FontError(path + ": unsupported font format (PSF1, PSF2, .hex, PCF or BDF expected)");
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

  // Only the glyphs a code page 437 table can use are drawn; big Unicode
  // fonts hold tens of thousands of others.
  std::set<uint32_t> wanted(std::begin(kCodePage437) + 1, std::end(kCodePage437));
  std::map<FT_UInt, std::vector<uint32_t>> code_points_of_glyph;
  FT_UInt glyph_index = 0;
  for (FT_ULong code = FT_Get_First_Char(face.handle, &glyph_index); glyph_index != 0;
       code = FT_Get_Next_Char(face.handle, code, &glyph_index))
    code_points_of_glyph[glyph_index].push_back(static_cast<uint32_t>(code));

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
    SourceGlyph glyph;
    glyph.code_points = code_points;
    glyph.pixels.assign(font.height, std::vector<uint8_t>(font.width, 0));
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      int y = ascent - slot->bitmap_top + static_cast<int>(row);
      if (y < 0 || y >= font.height) continue;
      const uint8_t* line = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
      for (unsigned column = 0; column < bitmap.width; ++column) {
        int x = slot->bitmap_left + static_cast<int>(column);
        if (x < 0 || x >= font.width) continue;
        bool ink = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                       ? (line[column / 8] >> (7 - column % 8)) & 1
                       : line[column] >= 128;
        glyph.pixels[y][x] = ink ? 1 : 0;
      }
    }
    font.glyphs.push_back(std::move(glyph));
  }
  if (font.glyphs.empty()) throw FontError(path + ": no glyph for any code page 437 character");
  return font;
}

}  // namespace mirelap_font
