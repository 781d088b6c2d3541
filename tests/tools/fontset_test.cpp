// The font set the build makes: one 4096-byte file for each of the 27
// catalogue fonts under its catalogue file name, each a different face, each
// with line characters that join across the cell edges.
#include <gtest/gtest.h>
#include <dirent.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const kCatalogueFiles[] = {
    "TARNE.BIN",    "TARNE2.BIN",   "GWIMBO.BIN",   "GWIMBO2.BIN",  "ZEL.BIN",
    "VOSK.BIN",     "PLESTOR.F16",  "NUV.F16",      "DRAVE.F16",    "HUNE.F16",
    "QUILMERE.F16", "SAVENTIL.F16", "FIRA.F16",     "OMBLIX.F16",   "ZOTHEN.F16",
    "WYR.F16",      "KARNISTO.F16", "PELUTA.F16",   "PELUTA-R.F16", "ISKEL.F16",
    "ISKEL-1.F16",  "VENDRA-1.F16", "VENDRA-2.F16", "TOLMA-1.F16",  "TOLMA-2.F16",
    "TOLMA-3.F16",  "GRUNE.F16"};

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

class FontSetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : kCatalogueFiles) fonts_.push_back(ReadFile(std::string(MIRELAP_FONT_DIR) + "/" + name));
  }
  static std::vector<Bytes> fonts_;
};
std::vector<Bytes> FontSetTest::fonts_;

TEST_F(FontSetTest, HoldsExactlyTheCatalogueFilesOf4096BytesEach) {
  std::set<std::string> present;
  DIR* dir = opendir(MIRELAP_FONT_DIR);
  ASSERT_NE(dir, nullptr) << MIRELAP_FONT_DIR;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "sheets" && name != "fonts.sha256") present.insert(name);
  }
  closedir(dir);
  EXPECT_EQ(present, std::set<std::string>(std::begin(kCatalogueFiles), std::end(kCatalogueFiles)));
  for (size_t i = 0; i < fonts_.size(); ++i) {
    EXPECT_EQ(fonts_[i].size(), 4096u) << kCatalogueFiles[i];
    std::ifstream sheet(std::string(MIRELAP_FONT_DIR) + "/sheets/" +
                        std::string(kCatalogueFiles[i]).substr(0, std::string(kCatalogueFiles[i]).find('.')) + ".png");
    EXPECT_TRUE(sheet.good()) << "glyph sheet of " << kCatalogueFiles[i];
  }
  EXPECT_TRUE(std::ifstream(std::string(MIRELAP_FONT_DIR) + "/sheets/contact.png").good());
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
  for (size_t i = 0; i < fonts_.size(); ++i) {
    if (fonts_[i].size() != 4096) continue;
    for (int row = 0; row < 16; ++row) EXPECT_EQ(fonts_[i][row], 0) << kCatalogueFiles[i];
    for (int c = 1; c < 256; ++c) {
      if (c == 0x20 || c == 0xff) continue;  // the space and the no-break space
      bool ink = false;
      for (int row = 0; row < 16; ++row) ink |= fonts_[i][c * 16 + row] != 0;
      EXPECT_TRUE(ink) << kCatalogueFiles[i] << " character " << c;
    }
  }
}

TEST_F(FontSetTest, FramesJoinAcrossTheCellEdgesInEveryFont) {
  // ─ and ═ reach both sides, │ and ║ the top and bottom, and a frame of
  // ╔═╗ ║ ║ ╚═╝ meets row for row and column for column.
  for (size_t i = 0; i < fonts_.size(); ++i) {
    const Bytes& f = fonts_[i];
    if (f.size() != 4096) continue;
    SCOPED_TRACE(kCatalogueFiles[i]);
    auto glyph = [&](int c, int row) { return f[c * 16 + row]; };
    for (int c : {0xc4, 0xcd}) {
      bool left = false, right = false;
      for (int row = 0; row < 16; ++row) {
        left |= glyph(c, row) & 0x80;
        right |= glyph(c, row) & 0x01;
      }
      EXPECT_TRUE(left && right) << "character " << c;
    }
    for (int c : {0xb3, 0xba}) EXPECT_TRUE(glyph(c, 0) && glyph(c, 15)) << "character " << c;
    // The horizontal strokes of ╔ at its right edge are those of ═.
    for (int row = 0; row < 16; ++row) {
      EXPECT_EQ(glyph(0xc9, row) & 0x01, glyph(0xcd, row) & 0x01) << "╔═ row " << row;
      EXPECT_EQ(glyph(0xcd, row) & 0x80, glyph(0xbb, row) & 0x80) << "═╗ row " << row;
    }
    EXPECT_EQ(glyph(0xc9, 15), glyph(0xba, 0)) << "╔ over ║";
    EXPECT_EQ(glyph(0xba, 15), glyph(0xc8, 0)) << "║ over ╚";
  }
}

}  // namespace
