// The font set the build makes: one 4096-byte file for each of the 27
// catalogue fonts under its catalogue file name, each a different face, each
// with line characters that join across the cell edges, in the build's code
// page. MIRELAP_FONT_DIR and MIRELAP_CODE_PAGE in the environment point the
// test at another set (one built by hand with build-fontset --code-page).
#include <gtest/gtest.h>
#include <dirent.h>

#include <cstdlib>
#include <fstream>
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

class FontSetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const std::string& name : kCatalogueFiles) fonts_.push_back(ReadFile(FontDir() + "/" + name));
  }
  static std::vector<Bytes> fonts_;
};
std::vector<Bytes> FontSetTest::fonts_;

TEST_F(FontSetTest, HoldsExactlyTheCatalogueFilesOf4096BytesEach) {
  ASSERT_EQ(kCatalogueFiles.size(), 27u) << "the manifest's font lines";
  std::set<std::string> present;
  DIR* dir = opendir(FontDir().c_str());
  ASSERT_NE(dir, nullptr) << FontDir();
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "sheets" && name != "fonts.sha256") present.insert(name);
  }
  closedir(dir);
  EXPECT_EQ(present, std::set<std::string>(std::begin(kCatalogueFiles), std::end(kCatalogueFiles)));
  for (size_t i = 0; i < fonts_.size(); ++i) {
    EXPECT_EQ(fonts_[i].size(), 4096u) << kCatalogueFiles[i];
    std::ifstream sheet(FontDir() + "/sheets/" +
                        FontNameOfFile(kCatalogueFiles[i]) + ".png");
    EXPECT_TRUE(sheet.good()) << "glyph sheet of " << kCatalogueFiles[i];
  }
  EXPECT_TRUE(std::ifstream(FontDir() + "/sheets/contact.png").good());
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
  for (size_t i = 0; i < fonts_.size(); ++i) {
    if (fonts_[i].size() != 4096) continue;
    for (int row = 0; row < 16; ++row) EXPECT_EQ(fonts_[i][row], 0) << kCatalogueFiles[i];
    for (int c = 1; c < 256; ++c) {
      uint32_t code_point = page.code_points[c];
      // The space, the no-break space, and bytes the code page leaves undefined.
      if (code_point == 0x20 || code_point == 0xa0 || code_point == 0) continue;
      bool ink = false;
      for (int row = 0; row < 16; ++row) ink |= fonts_[i][c * 16 + row] != 0;
      EXPECT_TRUE(ink) << kCatalogueFiles[i] << " character " << c;
    }
  }
}

TEST_F(FontSetTest, FramesJoinAcrossTheCellEdgesInEveryFont) {
  // ─ and ═ reach both sides, │ and ║ the top and bottom, and a frame of
  // ╔═╗ ║ ║ ╚═╝ meets row for row and column for column, wherever the code
  // page puts them.
  const mirelap_font::CodePage& page = BuiltCodePage();
  const int h1 = page.SlotOf(0x2500), h2 = page.SlotOf(0x2550), v1 = page.SlotOf(0x2502),
            v2 = page.SlotOf(0x2551), top_left = page.SlotOf(0x2554), top_right = page.SlotOf(0x2557),
            bottom_left = page.SlotOf(0x255a);
  ASSERT_TRUE(h1 > 0 && h2 > 0 && v1 > 0 && v2 > 0 && top_left > 0 && top_right > 0 && bottom_left > 0);
  for (size_t i = 0; i < fonts_.size(); ++i) {
    const Bytes& f = fonts_[i];
    if (f.size() != 4096) continue;
    SCOPED_TRACE(kCatalogueFiles[i]);
    auto glyph = [&](int c, int row) { return f[c * 16 + row]; };
    for (int c : {h1, h2}) {
      bool left = false, right = false;
      for (int row = 0; row < 16; ++row) {
        left |= glyph(c, row) & 0x80;
        right |= glyph(c, row) & 0x01;
      }
      EXPECT_TRUE(left && right) << "character " << c;
    }
    for (int c : {v1, v2}) EXPECT_TRUE(glyph(c, 0) && glyph(c, 15)) << "character " << c;
    // The horizontal strokes of ╔ at its right edge are those of ═.
    for (int row = 0; row < 16; ++row) {
      EXPECT_EQ(glyph(top_left, row) & 0x01, glyph(h2, row) & 0x01) << "╔═ row " << row;
      EXPECT_EQ(glyph(h2, row) & 0x80, glyph(top_right, row) & 0x80) << "═╗ row " << row;
    }
    EXPECT_EQ(glyph(top_left, 15), glyph(v2, 0)) << "╔ over ║";
    EXPECT_EQ(glyph(v2, 15), glyph(bottom_left, 0)) << "║ over ╚";
  }
}

}  // namespace
