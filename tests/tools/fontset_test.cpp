// The font set the build makes: one 4096-byte file for each of the 27
// catalogue fonts under its catalogue file name, each a different face, and
// beside each its companions NAME.F14 (3584 bytes) and NAME.F08 (2048), all
// with line characters that join across the cell edges, in the build's code
// page. MIRELAP_FONT_DIR and MIRELAP_CODE_PAGE in the environment point the
// test at another set (one built by hand with build-fontset --code-page).
#include <gtest/gtest.h>
#include <dirent.h>

#include <cstdlib>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "font_source.h"
#include "tests/fontset_manifest.h"

namespace {

std::string FontDir() {
  const char* dir = std::getenv("MIRELAP_FONT_DIR");
  return dir && *dir ? dir : MIRELAP_FONT_DIR;
}
const mirelap_font::CodePage& BuiltCodePage() {
  const char* number = std::getenv("MIRELAP_CODE_PAGE");
  return mirelap_font::GetCodePage(number && *number ? std::atoi(number) : MIRELAP_CODE_PAGE);
}

// The font files in menu order, from the font set's manifest.
const std::vector<std::string> kCatalogueFiles = ManifestFontFiles();

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// The companion of a catalogue file for cells of `rows` lines, by the rule
// the loader derives it: the base name and .F14 or .F08.
std::string CompanionName(const std::string& file, int rows) {
  return file.substr(0, file.find('.')) + (rows == 14 ? ".F14" : ".F08");
}

// The horizontal strokes of character c at its left edge (═ has two).
int Strokes(const Bytes& table, int rows, int c) {
  int strokes = 0;
  for (int row = 0; row < rows; ++row)
    strokes += (table[c * rows + row] & 0x80) && !(row > 0 && (table[c * rows + row - 1] & 0x80));
  return strokes;
}

class FontSetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const std::string& name : kCatalogueFiles) {
      fonts_.push_back(ReadFile(FontDir() + "/" + name));
      for (int rows : {14, 8}) companions_[rows].push_back(ReadFile(FontDir() + "/" + CompanionName(name, rows)));
    }
  }
  static std::vector<Bytes> fonts_;
  static std::map<int, std::vector<Bytes>> companions_;
  // The tables of one cell height with their file names.
  static std::vector<std::pair<std::string, const Bytes*>> TablesOf(int rows) {
    std::vector<std::pair<std::string, const Bytes*>> tables;
    for (size_t i = 0; i < fonts_.size(); ++i)
      tables.push_back({rows == 16 ? kCatalogueFiles[i] : CompanionName(kCatalogueFiles[i], rows),
                        rows == 16 ? &fonts_[i] : &companions_[rows][i]});
    return tables;
  }
};
std::vector<Bytes> FontSetTest::fonts_;
std::map<int, std::vector<Bytes>> FontSetTest::companions_;

TEST_F(FontSetTest, HoldsExactlyTheCatalogueFilesOf4096BytesEachAndTheirCompanions) {
  ASSERT_EQ(kCatalogueFiles.size(), 27u) << "the manifest's font lines";
  std::set<std::string> present, expected;
  DIR* dir = opendir(FontDir().c_str());
  ASSERT_NE(dir, nullptr) << FontDir();
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "sheets" && name != "fonts.sha256") present.insert(name);
  }
  closedir(dir);
  for (const std::string& name : kCatalogueFiles)
    expected.insert({name, CompanionName(name, 14), CompanionName(name, 8)});
  EXPECT_EQ(present, expected);
  for (size_t i = 0; i < fonts_.size(); ++i) {
    EXPECT_EQ(fonts_[i].size(), 4096u) << kCatalogueFiles[i];
    EXPECT_EQ(companions_[14][i].size(), 3584u) << CompanionName(kCatalogueFiles[i], 14);
    EXPECT_EQ(companions_[8][i].size(), 2048u) << CompanionName(kCatalogueFiles[i], 8);
    std::string base = kCatalogueFiles[i].substr(0, kCatalogueFiles[i].find('.'));
    for (std::string sheet : {base + ".png", base + ".F14.png", base + ".F08.png"})
      EXPECT_TRUE(std::ifstream(FontDir() + "/sheets/" + sheet).good()) << "glyph sheet " << sheet;
  }
  for (const char* contact : {"contact.png", "contact.F14.png", "contact.F08.png"})
    EXPECT_TRUE(std::ifstream(FontDir() + "/sheets/" + contact).good()) << contact;
}

TEST_F(FontSetTest, EveryPairOfFontsLooksDifferent) {
  // Not merely different bytes: at least half of the 94 printable ASCII
  // glyphs must differ, so no face appears twice under two names.
  for (size_t a = 0; a < fonts_.size(); ++a)
    for (size_t b = a + 1; b < fonts_.size(); ++b) {
      if (fonts_[a].size() != 4096 || fonts_[b].size() != 4096) continue;
      int different = 0;
      for (int c = 0x21; c < 0x7f; ++c)
        different += !std::equal(fonts_[a].begin() + c * 16, fonts_[a].begin() + c * 16 + 16,
                                 fonts_[b].begin() + c * 16);
      EXPECT_GE(different, 47) << kCatalogueFiles[a] << " and " << kCatalogueFiles[b];
    }
}

TEST_F(FontSetTest, EveryFontHasABlankCharacterZeroAndInkInEveryOtherVisibleCharacter) {
  const mirelap_font::CodePage& page = BuiltCodePage();
  for (int rows : {16, 14, 8})
    for (const auto& [name, table] : TablesOf(rows)) {
      const Bytes& f = *table;
      if (f.size() != 256u * rows) continue;
      for (int row = 0; row < rows; ++row) EXPECT_EQ(f[row], 0) << name;
      for (int c = 1; c < 256; ++c) {
        uint32_t code_point = page.code_points[c];
        // The space, the no-break space, and bytes the code page leaves undefined.
        if (code_point == 0x20 || code_point == 0xa0 || code_point == 0) continue;
        bool ink = false;
        for (int row = 0; row < rows; ++row) ink |= f[c * rows + row] != 0;
        EXPECT_TRUE(ink) << name << " character " << c;
      }
    }
}

TEST_F(FontSetTest, FramesJoinAcrossTheCellEdgesInEveryFontOfEveryHeight) {
  // ─ and ═ reach both sides, │ and ║ the top and bottom, a frame of
  // ╔═╗ ║ ║ ╚═╝ meets row for row and column for column, wherever the code
  // page puts them, and a companion's ═ keeps the gap between its strokes;
  // ▀ and ▄ split the cell near its middle.
  const mirelap_font::CodePage& page = BuiltCodePage();
  const int h1 = page.SlotOf(0x2500), h2 = page.SlotOf(0x2550), v1 = page.SlotOf(0x2502),
            v2 = page.SlotOf(0x2551), top_left = page.SlotOf(0x2554), top_right = page.SlotOf(0x2557),
            bottom_left = page.SlotOf(0x255a), upper_half = page.SlotOf(0x2580),
            lower_half = page.SlotOf(0x2584);
  ASSERT_TRUE(h1 > 0 && h2 > 0 && v1 > 0 && v2 > 0 && top_left > 0 && top_right > 0 && bottom_left > 0);
  for (int rows : {16, 14, 8})
    for (size_t index = 0; index < fonts_.size(); ++index) {
      const auto [name, table] = TablesOf(rows)[index];
      const Bytes& f = *table;
      if (f.size() != 256u * rows || fonts_[index].size() != 4096) continue;
      SCOPED_TRACE(name);
      auto glyph = [&](int c, int row) { return f[c * rows + row]; };
      for (int c : {h1, h2}) {
        bool left = false, right = false;
        for (int row = 0; row < rows; ++row) {
          left |= glyph(c, row) & 0x80;
          right |= glyph(c, row) & 0x01;
        }
        EXPECT_TRUE(left && right) << "character " << c;
      }
      for (int c : {v1, v2}) EXPECT_TRUE(glyph(c, 0) && glyph(c, rows - 1)) << "character " << c;
      // The horizontal strokes of ╔ at its right edge are those of ═.
      for (int row = 0; row < rows; ++row) {
        EXPECT_EQ(glyph(top_left, row) & 0x01, glyph(h2, row) & 0x01) << "╔═ row " << row;
        EXPECT_EQ(glyph(h2, row) & 0x80, glyph(top_right, row) & 0x80) << "═╗ row " << row;
      }
      EXPECT_EQ(glyph(top_left, rows - 1), glyph(v2, 0)) << "╔ over ║";
      EXPECT_EQ(glyph(v2, rows - 1), glyph(bottom_left, 0)) << "║ over ╚";
      EXPECT_EQ(Strokes(f, rows, h2), Strokes(fonts_[index], 16, h2))
          << "═ has as many strokes as in the 16-line table";
      if (upper_half > 0 && lower_half > 0) {
        // Some faces split the cell a row off its middle.
        int split = 0;
        while (split < rows && glyph(upper_half, split) == 0xff) ++split;
        EXPECT_LE(std::abs(split - rows / 2), 1) << "▀ ends at row " << split;
        for (int row = 0; row < rows; ++row) {
          EXPECT_EQ(glyph(upper_half, row), row < split ? 0xff : 0x00) << "▀ row " << row;
          EXPECT_EQ(glyph(lower_half, row), row < split ? 0x00 : 0xff) << "▄ row " << row;
        }
      }
    }
}

}  // namespace
