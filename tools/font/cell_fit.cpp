// Bringing a font's cells to 8 x 16 (or 8 x 14, 8 x 8 for the companions of
// shorter screen cells): short fonts are padded, tall ones cropped by one
// window for the whole font or, when far too tall, scaled by one choice of
// rows for the whole font; 9-pixel ones are narrowed glyph by glyph.
#include <algorithm>

#include "font_source.h"

namespace mirelap_font {

namespace {

using Pixels = std::vector<std::vector<uint8_t>>;

uint32_t FirstCodePoint(const SourceFont& font, size_t index) {
  const SourceGlyph& glyph = font.glyphs[index];
  if (!glyph.code_points.empty()) return glyph.code_points[0];
  if (font.glyph_order_code_page && index < kGlyphCount) {
    uint32_t code_point = GetCodePage(font.glyph_order_code_page).code_points[index];
    if (code_point) return code_point;
  }
  return 0xffffffff;
}

// Box-drawing and block glyphs join their neighbours across the cell edges.
bool JoinsNeighbours(uint32_t code_point) { return code_point >= 0x2500 && code_point <= 0x259f; }
bool IsShade(uint32_t code_point) { return code_point >= 0x2591 && code_point <= 0x2593; }

bool ColumnHasInk(const Pixels& pixels, int column) {
  for (const auto& row : pixels)
    if (row[column]) return true;
  return false;
}

Pixels NarrowToEight(const Pixels& pixels, bool joins) {
  // A joining glyph keeps its left eight columns: its last column carries the
  // line on to the right neighbour anyway. Other glyphs lose an empty edge
  // column; a glyph inked on both edges folds its last two columns together,
  // so no stroke is cut off.
  int width = static_cast<int>(pixels[0].size());
  Pixels result(pixels.size(), std::vector<uint8_t>(8, 0));
  int drop_left = 0;
  bool fold = false;
  if (!joins) {
    if (!ColumnHasInk(pixels, width - 1)) drop_left = 0;
    else if (!ColumnHasInk(pixels, 0)) drop_left = 1;
    else fold = true;
  }
  for (size_t row = 0; row < pixels.size(); ++row) {
    for (int column = 0; column < 8; ++column) result[row][column] = pixels[row][column + drop_left];
    if (fold) result[row][7] |= pixels[row][8];
  }
  return result;
}

Pixels WidenToEight(const Pixels& pixels, bool joins) {
  // Narrow cells sit at the left; a joining glyph repeats its last column so
  // that horizontal lines still meet the next cell.
  int width = static_cast<int>(pixels[0].size());
  Pixels result(pixels.size(), std::vector<uint8_t>(8, 0));
  for (size_t row = 0; row < pixels.size(); ++row)
    for (int column = 0; column < 8; ++column)
      result[row][column] = column < width ? pixels[row][column] : joins ? pixels[row][width - 1] : 0;
  return result;
}

Pixels PadToHeight(const Pixels& pixels, int rows, int top, bool joins, bool shade) {
  int height = static_cast<int>(pixels.size());
  int width = static_cast<int>(pixels[0].size());
  Pixels result(rows, std::vector<uint8_t>(width, 0));
  for (int y = 0; y < rows; ++y) {
    int source = y - top;
    if (source >= 0 && source < height) {
      result[y] = pixels[source];
    } else if (shade) {
      // A shade continues its own pattern, four rows to a period.
      while (source < 0) source += 4;
      while (source >= height) source -= 4;
      if (source >= 0) result[y] = pixels[source];
    } else if (joins) {
      result[y] = pixels[source < 0 ? 0 : height - 1];
    }
  }
  return result;
}

// Ink of the font's ordinary glyphs (not line and block ones) per row, and
// the first and last row that has any (-1 for a font without ink).
struct RowInk {
  std::vector<long> per_row;
  int first = -1, last = -1;
};
RowInk OrdinaryInk(const SourceFont& font) {
  RowInk ink;
  ink.per_row.assign(font.height, 0);
  for (size_t g = 0; g < font.glyphs.size(); ++g) {
    if (JoinsNeighbours(FirstCodePoint(font, g))) continue;
    const Pixels& pixels = font.glyphs[g].pixels;
    for (int row = 0; row < font.height; ++row)
      for (uint8_t pixel : pixels[row])
        if (pixel) {
          ++ink.per_row[row];
          if (ink.first < 0 || row < ink.first) ink.first = row;
          ink.last = std::max(ink.last, row);
        }
  }
  return ink;
}

// The window of `rows` rows that keeps the most ink of the font's ordinary
// glyphs; among equal windows, the one nearest the middle of their inked rows.
int CropWindowTop(const SourceFont& font, int rows) {
  RowInk row_ink = OrdinaryInk(font);
  const std::vector<long>& ink_per_row = row_ink.per_row;
  int first_inked = row_ink.first, last_inked = row_ink.last;
  if (last_inked < 0) return (font.height - rows) / 2;
  int best_top = 0;
  long best_ink = -1;
  int best_distance = 1 << 30;
  int ideal_top = (first_inked + last_inked + 1 - rows) / 2;
  for (int top = 0; top + rows <= font.height; ++top) {
    long ink = 0;
    for (int row = top; row < top + rows; ++row) ink += ink_per_row[row];
    int distance = std::abs(top - ideal_top);
    if (ink > best_ink || (ink == best_ink && distance < best_distance)) {
      best_top = top;
      best_ink = ink;
      best_distance = distance;
    }
  }
  return best_top;
}

// Scaling a font far taller than its target cell (16 rows to 8, 18 to 14):
// one source row for each target row, the same for every ordinary glyph so
// that the baseline stays one line. Of the rows from the top of the
// capitals to the bottom of the descenders (of the letters and digits),
// those two stay, and of the rows between them the ones that hold the most
// horizontal strokes of those glyphs (ink beside ink: the tops, bars and
// baselines that make letters readable; every row holds the stems alike).
// Letters that fit the cell whole are cropped instead.
std::vector<int> ScaledRows(const SourceFont& font, int rows) {
  std::vector<long> strokes(font.height, 0);
  int first = -1, last = -1;
  for (size_t g = 0; g < font.glyphs.size(); ++g) {
    uint32_t c = FirstCodePoint(font, g);
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) continue;
    const Pixels& pixels = font.glyphs[g].pixels;
    for (int row = 0; row < font.height; ++row)
      for (size_t column = 0; column < pixels[row].size(); ++column) {
        if (!pixels[row][column]) continue;
        if (first < 0 || row < first) first = row;
        last = std::max(last, row);
        bool beside = (column > 0 && pixels[row][column - 1]) ||
                      (column + 1 < pixels[row].size() && pixels[row][column + 1]);
        if (beside) ++strokes[row];
      }
  }
  if (first < 0) {
    first = 0;
    last = font.height - 1;
  }
  int span = last - first + 1;
  std::vector<int> chosen;
  if (span <= rows) {
    // The letters fit: one window, as a crop, the spare rows shared out
    // above and below (the odd one below).
    int top = std::clamp(first - (rows - span) / 2, 0, font.height - rows);
    for (int y = 0; y < rows; ++y) chosen.push_back(top + y);
    return chosen;
  }
  // The top of the capitals and the bottom of the descenders stay; of the
  // rows between, those with the most strokes (the earlier on a tie).
  std::vector<int> between;
  for (int row = first + 1; row < last; ++row) between.push_back(row);
  std::stable_sort(between.begin(), between.end(),
                   [&](int a, int b) { return strokes[a] > strokes[b]; });
  between.resize(rows - 2);
  chosen = between;
  chosen.push_back(first);
  chosen.push_back(last);
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

// An ordinary glyph shrunk to the font's chosen rows (or cropped to its
// window). A glyph whose ink all lies in rows not chosen (an underscore
// below the descenders, a diaeresis above the capitals) moves each inked row
// to the nearest chosen one instead, so that no visible character goes
// blank.
Pixels ShrinkOrdinary(const Pixels& pixels, const std::vector<int>& scaled_rows) {
  Pixels chosen;
  bool ink = false;
  for (int row : scaled_rows) {
    chosen.push_back(pixels[row]);
    for (uint8_t pixel : pixels[row]) ink |= pixel != 0;
  }
  if (ink) return chosen;
  for (size_t row = 0; row < pixels.size(); ++row) {
    size_t nearest = 0;
    for (size_t y = 1; y < scaled_rows.size(); ++y)
      if (std::abs(scaled_rows[y] - int(row)) < std::abs(scaled_rows[nearest] - int(row))) nearest = y;
    for (size_t column = 0; column < pixels[row].size(); ++column)
      chosen[nearest][column] |= pixels[row][column];
  }
  return chosen;
}

bool IsLineCharacter(uint32_t code_point) { return code_point >= 0x2500 && code_point <= 0x257f; }

// A line glyph shrunk to `rows`: its rows above the horizontal strokes repeat
// its top row, those below repeat its bottom row, and the strokes themselves
// (the rows that differ from both, the band) keep their thickness and gaps,
// moved up by `shift` rows for every line glyph alike, so frames drawn with
// single and double lines still meet. A band too tall for the cell is scaled
// with `scaled_rows` instead.
Pixels ShrinkLine(const Pixels& pixels, int rows, int shift, const std::vector<int>& scaled_rows) {
  int height = static_cast<int>(pixels.size());
  int band_top = 0;
  while (band_top < height && pixels[band_top] == pixels[0]) ++band_top;
  int band_bottom = height - 1;
  while (band_bottom >= 0 && pixels[band_bottom] == pixels[height - 1]) --band_bottom;
  Pixels result(rows, pixels[0]);
  if (band_top > band_bottom) {
    // No band: a top part and a bottom part (╵, ╷) or a plain │: split them
    // where the source does, in proportion.
    int split = band_top >= height ? rows : band_top * rows / height;
    for (int y = split; y < rows; ++y) result[y] = pixels[height - 1];
    return result;
  }
  int target_top = band_top - shift;
  if (band_bottom - band_top + 1 > rows - 2 || target_top < 1 ||
      band_bottom - shift > rows - 2) {
    for (int y = 0; y < rows; ++y) result[y] = pixels[scaled_rows[y]];
    result[0] = pixels[0];
    result[rows - 1] = pixels[height - 1];
    return result;
  }
  for (int y = 0; y < rows; ++y) {
    int source = y + shift;
    result[y] = y < target_top ? pixels[0] : source > band_bottom ? pixels[height - 1] : pixels[source];
  }
  return result;
}

// A block glyph (▀ ▄ █ ▌ ▐ and the quadrants) or a shade shrunk to `rows`:
// blocks in proportion, each target row the source row at its middle, so a
// half block stays a half; shades continue their pattern from the top.
Pixels ShrinkBlock(const Pixels& pixels, int rows, bool shade) {
  int height = static_cast<int>(pixels.size());
  Pixels result(rows);
  for (int y = 0; y < rows; ++y)
    result[y] = pixels[shade ? y : std::min(height - 1, (2 * y + 1) * height / (2 * rows))];
  return result;
}

// How far the horizontal strokes of the line glyphs move up when the cell
// shrinks: ─'s middle row goes to the row at the same proportion of the
// new cell.
int LineShift(const SourceFont& font, int rows) {
  for (size_t g = 0; g < font.glyphs.size(); ++g) {
    if (FirstCodePoint(font, g) != 0x2500) continue;
    const Pixels& pixels = font.glyphs[g].pixels;
    int first = -1, last = -1;
    for (int row = 0; row < font.height; ++row)
      for (uint8_t pixel : pixels[row])
        if (pixel) {
          if (first < 0) first = row;
          last = row;
        }
    if (first < 0) break;
    int middle = (first + last) / 2;
    return middle - middle * rows / font.height;
  }
  return (font.height - rows) / 2;
}

}  // namespace

SourceFont NormalizeToCell(const SourceFont& font, int rows) {
  if (!IsTableHeight(rows))
    throw FontError("cells of " + std::to_string(rows) + " rows: a table has 16, 14 or 8");
  if (font.width > 9)
    throw FontError(font.name + ": cells " + std::to_string(font.width) +
                    " pixels wide; at most 9 can be brought to the 8-pixel cell of text mode");
  if (font.height > 32)
    throw FontError(font.name + ": cells " + std::to_string(font.height) +
                    " rows tall; at most 32 can be brought to " + std::to_string(rows) + " rows");
  SourceFont result;
  result.name = font.name;
  result.width = 8;
  result.height = rows;
  result.glyph_order_code_page = font.glyph_order_code_page;
  // 16-row cells are always cropped; the shorter ones are cropped when at
  // most two rows too tall, else scaled.
  bool scale = font.height > rows + 2 && rows < kGlyphRows;
  int crop_top = font.height > rows && !scale ? CropWindowTop(font, rows) : 0;
  int pad_top = font.height < rows ? (rows - font.height) / 2 : 0;
  std::vector<int> scaled_rows = scale ? ScaledRows(font, rows) : std::vector<int>();
  int line_shift = scale ? LineShift(font, rows) : 0;
  for (size_t g = 0; g < font.glyphs.size(); ++g) {
    uint32_t code_point = FirstCodePoint(font, g);
    bool joins = JoinsNeighbours(code_point);
    Pixels pixels = font.glyphs[g].pixels;
    if (font.width == 9) pixels = NarrowToEight(pixels, joins);
    else if (font.width < 8) pixels = WidenToEight(pixels, joins);
    if (scale) {
      if (IsLineCharacter(code_point)) pixels = ShrinkLine(pixels, rows, line_shift, scaled_rows);
      else if (joins) pixels = ShrinkBlock(pixels, rows, IsShade(code_point));
      else pixels = ShrinkOrdinary(pixels, scaled_rows);
    } else if (font.height > rows) {
      std::vector<int> window;
      for (int y = 0; y < rows; ++y) window.push_back(crop_top + y);
      // Blocks shrink in proportion in the shorter cells, so a half block
      // stays a half (the 16-row tables keep the crop for every glyph).
      pixels = !joins ? ShrinkOrdinary(pixels, window)
               : rows < kGlyphRows && !IsLineCharacter(code_point) ? ShrinkBlock(pixels, rows, IsShade(code_point))
               : Pixels(pixels.begin() + crop_top, pixels.begin() + crop_top + rows);
    } else if (font.height < rows) {
      pixels = PadToHeight(pixels, rows, pad_top, joins, IsShade(code_point));
    }
    result.glyphs.push_back({font.glyphs[g].code_points, std::move(pixels)});
  }
  return result;
}

}  // namespace mirelap_font
