// The font converter, on small fonts made here: which glyph lands in which
// code page 437 slot, how short, tall and wide cells are brought to 8 x 16,
// and how bad input is refused without leaving a partial file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "font_source.h"

using namespace mirelap_font;

namespace {

using Bytes = std::vector<uint8_t>;
using Rows = std::vector<uint8_t>;  // one byte per row, MSB leftmost (8-wide fonts)

// A glyph of `height` rows whose row r is `pattern` shifted so that each
// glyph differs: enough to see which glyph went where.
Rows Marker(int index, int height) {
  Rows rows(height, 0);
  for (int r = 1; r + 1 < height; ++r) rows[r] = static_cast<uint8_t>(0x3c ^ index ^ (r << 4));
  return rows;
}
Rows HorizontalLine(int height) {
  Rows rows(height, 0);
  rows[height / 2] = 0xff;
  return rows;
}
Rows VerticalLine(int height) { return Rows(height, 0x10); }
Rows Shade(int height) {
  Rows rows(height);
  for (int r = 0; r < height; ++r) rows[r] = r % 2 ? 0x88 : 0x22;
  return rows;
}

struct TestGlyph {
  Rows rows;
  std::vector<uint32_t> code_points;                 // the font's own order
  std::vector<std::vector<uint32_t>> sequences = {};  // combining sequences
};

void Put16(Bytes& b, uint32_t v) { b.push_back(v & 0xff); b.push_back((v >> 8) & 0xff); }
void Put32(Bytes& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xff); }
void PutUtf8(Bytes& b, uint32_t c) {
  if (c < 0x80) { b.push_back(c); return; }
  if (c < 0x800) { b.push_back(0xc0 | (c >> 6)); b.push_back(0x80 | (c & 0x3f)); return; }
  b.push_back(0xe0 | (c >> 12)); b.push_back(0x80 | ((c >> 6) & 0x3f)); b.push_back(0x80 | (c & 0x3f));
}

// PSF1 of 256 glyphs, 8 wide, with a Unicode table when `table` is set.
Bytes MakePsf1(int height, const std::vector<TestGlyph>& glyphs, bool table = true) {
  Bytes b = {0x36, 0x04, static_cast<uint8_t>(table ? 0x02 : 0x00), static_cast<uint8_t>(height)};
  for (int g = 0; g < 256; ++g)
    for (int r = 0; r < height; ++r) b.push_back(g < (int)glyphs.size() ? glyphs[g].rows[r] : 0);
  if (table)
    for (int g = 0; g < 256; ++g) {
      if (g < (int)glyphs.size()) {
        for (uint32_t c : glyphs[g].code_points) Put16(b, c);
        for (const auto& sequence : glyphs[g].sequences) {
          Put16(b, 0xfffe);
          for (uint32_t c : sequence) Put16(b, c);
        }
      }
      Put16(b, 0xffff);
    }
  return b;
}

// PSF2 with a UTF-8 Unicode table; `rows_of` gives each glyph's rows as
// bytes of width bits (one or two bytes per row).
Bytes MakePsf2(int width, int height, const std::vector<TestGlyph>& glyphs,
               const std::vector<std::vector<uint16_t>>& wide_rows = {}) {
  int row_bytes = (width + 7) / 8;
  int count = static_cast<int>(std::max(glyphs.size(), wide_rows.size()));
  Bytes b = {0x72, 0xb5, 0x4a, 0x86};
  Put32(b, 0); Put32(b, 32); Put32(b, 1); Put32(b, count);
  Put32(b, height * row_bytes); Put32(b, height); Put32(b, width);
  for (int g = 0; g < count; ++g)
    for (int r = 0; r < height; ++r) {
      if (row_bytes == 1) b.push_back(glyphs[g].rows[r]);
      else { b.push_back(wide_rows[g][r] >> 8); b.push_back(wide_rows[g][r] & 0xff); }
    }
  for (int g = 0; g < count; ++g) {
    for (uint32_t c : glyphs[g].code_points) PutUtf8(b, c);
    for (const auto& sequence : glyphs[g].sequences) {
      b.push_back(0xfe);
      for (uint32_t c : sequence) PutUtf8(b, c);
    }
    b.push_back(0xff);
  }
  return b;
}

class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mirelap-font-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string Write(const std::string& name, const Bytes& bytes, bool gzip = false) {
    std::string path = dir_ + "/" + name;
    if (gzip) {
      gzFile file = gzopen(path.c_str(), "wb");
      gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size()));
      gzclose(file);
    } else {
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return path;
  }
  std::string WriteText(const std::string& name, const std::string& text) {
    return Write(name, Bytes(text.begin(), text.end()));
  }
  GlyphTable Convert(const std::string& path, MappingReport* report = nullptr,
                     const std::string& fallback = "") {
    SourceFont fallback_font;
    if (!fallback.empty()) fallback_font = NormalizeToCell(ReadSourceFont(fallback));
    return MapToCodePage437(NormalizeToCell(ReadSourceFont(path)),
                            fallback.empty() ? nullptr : &fallback_font, report);
  }
  // Runs the command-line tool; returns its exit code, stderr in `errors`.
  int Run(const std::string& arguments, std::string* errors = nullptr) {
    std::string log = dir_ + "/stderr.txt";
    int status = std::system((std::string(MIRELAP_FONT_TOOL) + " " + arguments + " 2>" + log).c_str());
    if (errors) {
      std::ifstream in(log);
      errors->assign(std::istreambuf_iterator<char>(in), {});
    }
    std::remove(log.c_str());
    return WEXITSTATUS(status);
  }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string dir_;
};

Rows Slot(const GlyphTable& table, int slot) {
  return Rows(table.begin() + slot * 16, table.begin() + slot * 16 + 16);
}
Rows Padded(const Rows& rows, int top) {
  Rows result(16, 0);
  for (size_t r = 0; r < rows.size(); ++r) result[top + r] = rows[r];
  return result;
}
bool Has(const std::vector<int>& slots, int slot) {
  return std::find(slots.begin(), slots.end(), slot) != slots.end();
}

// ---------------------------------------------------------------- mapping

TEST_F(ConverterTest, Psf1GlyphsLandInTheirCodePage437Slots) {
  std::vector<TestGlyph> glyphs = {
      {Marker(0, 16), {0x0000}},          // ink in glyph 0 never reaches slot 0
      {Marker(1, 16), {'A'}},
      {Marker(2, 16), {0x263A}},          // ☺ is slot 01h
      {Marker(3, 16), {0x2302}},          // ⌂ is slot 7Fh
      {Marker(4, 16), {0x00C7}},          // Ç is slot 80h
      {Marker(5, 16), {0x00A0}},          // no-break space is slot FFh
  };
  glyphs[0].rows[3] = 0xff;
  MappingReport report;
  GlyphTable table = Convert(Write("font.psf", MakePsf1(16, glyphs)), &report);
  ASSERT_EQ(table.size(), 4096u);
  EXPECT_EQ(Slot(table, 0), Rows(16, 0));
  EXPECT_EQ(Slot(table, 0x41), glyphs[1].rows);
  EXPECT_EQ(Slot(table, 0x01), glyphs[2].rows);
  EXPECT_EQ(Slot(table, 0x7f), glyphs[3].rows);
  EXPECT_EQ(Slot(table, 0x80), glyphs[4].rows);
  EXPECT_EQ(Slot(table, 0xff), glyphs[5].rows);
  EXPECT_TRUE(Has(report.unmapped_slots, 0x42));
  EXPECT_FALSE(Has(report.unmapped_slots, 0x41));
  EXPECT_EQ(Slot(table, 0x42), Rows(16, 0));
}

TEST_F(ConverterTest, GzipAndPlainPsfGiveTheSameTable) {
  std::vector<TestGlyph> glyphs = {{Marker(0, 16), {' '}}, {Marker(1, 16), {'z'}}};
  Bytes font = MakePsf1(16, glyphs);
  EXPECT_EQ(Convert(Write("a.psf", font)), Convert(Write("a.psf.gz", font, true)));
  EXPECT_EQ(Slot(Convert(Write("b.psf.gz", font, true)), 'z'), glyphs[1].rows);
}

TEST_F(ConverterTest, Psf2SequencesInTheUnicodeTableAreNotSingleCharacters) {
  // Glyph 1 is "B" and also the sequence E + combining acute: neither E nor
  // the combining mark may take it.
  std::vector<TestGlyph> glyphs = {
      {Marker(0, 16), {' '}},
      {Marker(1, 16), {'B'}, {{'E', 0x0301}}},
      {Marker(2, 16), {0x00E9}, {{'e', 0x0301}}},  // é, then its decomposed form
  };
  MappingReport report;
  GlyphTable table = Convert(Write("seq.psfu", MakePsf2(8, 16, glyphs)), &report);
  EXPECT_EQ(Slot(table, 'B'), glyphs[1].rows);
  EXPECT_EQ(Slot(table, 0x82), glyphs[2].rows);  // é
  EXPECT_EQ(Slot(table, 'E'), Rows(16, 0));
  EXPECT_EQ(Slot(table, 'e'), Rows(16, 0));
  EXPECT_TRUE(Has(report.unmapped_slots, 'E'));
}

TEST_F(ConverterTest, AGlyphDrawnForACharacterWinsOverAStandIn) {
  std::vector<TestGlyph> glyphs = {
      {VerticalLine(16), {0x2502, 0x2551}},  // │, offered for ║ as well
      {Rows(16, 0x28), {0x2551}},            // the real ║
  };
  GlyphTable table = Convert(Write("f.psf", MakePsf1(16, glyphs)));
  EXPECT_EQ(Slot(table, 0xb3), glyphs[0].rows);
  EXPECT_EQ(Slot(table, 0xba), glyphs[1].rows);
}

TEST_F(ConverterTest, AStandInThatCopiesAnotherSlotIsRefusedAndTheFallbackFillsIt) {
  Rows corner(16, 0);
  for (int r = 8; r < 16; ++r) corner[r] = 0x10;
  corner[8] = 0x1f;
  Rows beta = Marker(9, 16);
  std::vector<TestGlyph> glyphs = {
      {corner, {0x250C, 0x2554}},  // ┌ offered for ╔: a copy of slot DAh
      {beta, {0x03B2, 0x00DF}},    // β offered for ß: unlike any other slot
  };
  MappingReport report;
  std::string font = Write("f.psf", MakePsf1(16, glyphs));
  GlyphTable alone = Convert(font, &report);
  EXPECT_EQ(Slot(alone, 0xda), corner);
  EXPECT_EQ(Slot(alone, 0xc9), Rows(16, 0));
  EXPECT_TRUE(Has(report.rejected_stand_ins, 0xc9));
  EXPECT_TRUE(Has(report.unmapped_slots, 0xc9));
  EXPECT_EQ(Slot(alone, 0xe1), beta);

  Rows double_corner(16, 0);
  for (int r = 7; r < 16; ++r) double_corner[r] = 0x14;
  double_corner[7] = 0x1f;
  double_corner[9] = 0x17;
  Rows fallback_corner = corner;
  fallback_corner[8] = 0x1f;
  fallback_corner[9] = 0x10;
  fallback_corner[15] = 0x30;
  std::string fallback = Write("fallback.psf", MakePsf1(16, {{double_corner, {0x2554}},
                                                             {fallback_corner, {0x250C}}}));
  GlyphTable filled = Convert(font, &report, fallback);
  EXPECT_EQ(Slot(filled, 0xc9), double_corner);
  EXPECT_TRUE(Has(report.from_fallback, 0xc9));
  EXPECT_FALSE(Has(report.unmapped_slots, 0xc9));
  // The font's line set was not whole, so its ┌ gave way to the fallback's:
  // a frame is drawn in one design.
  EXPECT_EQ(Slot(filled, 0xda), fallback_corner);
  EXPECT_TRUE(Has(report.line_set_replaced, 0xda));
  EXPECT_EQ(Slot(filled, 0xe1), beta);  // other characters stay the font's
}

TEST_F(ConverterTest, LineGlyphsThatMissACellEdgeAndEmptyGlyphsAreRefused) {
  Rows short_line(16, 0x10);
  short_line[15] = 0;  // │ that stops a row short of the bottom
  std::vector<TestGlyph> glyphs = {
      {short_line, {0x2502}}, {Rows(16, 0), {0x00B6}}, {Rows(16, 0), {' '}}};
  MappingReport report;
  std::string font = Write("f.psf", MakePsf1(16, glyphs));
  GlyphTable table = Convert(font, &report);
  EXPECT_EQ(Slot(table, 0xb3), Rows(16, 0));
  EXPECT_TRUE(Has(report.short_lines, 0xb3));
  EXPECT_TRUE(Has(report.blank_glyphs, 0x14));  // ¶ drawn empty
  EXPECT_FALSE(Has(report.unmapped_slots, ' '));
  std::string fallback = Write("fallback.psf", MakePsf1(16, {{Marker(7, 16), {0x00B6}}}));
  EXPECT_EQ(Slot(Convert(font, &report, fallback), 0x14), Marker(7, 16));
}

// -------------------------------------------------------------- cell size

TEST_F(ConverterTest, ShortFontsArePaddedAndLinesStillReachTheCellEdges) {
  struct Case { int height; int top; };
  for (Case c : {Case{13, 1}, Case{14, 1}, Case{15, 0}}) {
    SCOPED_TRACE("height " + std::to_string(c.height));
    Rows full_block(c.height, 0xff);
    std::vector<TestGlyph> glyphs = {
        {Marker(1, c.height), {'A'}},        {HorizontalLine(c.height), {0x2500}},
        {VerticalLine(c.height), {0x2502}},  {Shade(c.height), {0x2591}},
        {full_block, {0x2588}},
    };
    GlyphTable table = Convert(Write("short.psf", MakePsf1(c.height, glyphs)));
    EXPECT_EQ(Slot(table, 'A'), Padded(glyphs[0].rows, c.top));
    EXPECT_EQ(Slot(table, 0xc4), Padded(glyphs[1].rows, c.top));  // ─ keeps its row
    EXPECT_EQ(Slot(table, 0xb3), Rows(16, 0x10));                 // │ top to bottom
    EXPECT_EQ(Slot(table, 0xdb), Rows(16, 0xff));                 // █ fills the cell
    Rows shade = Slot(table, 0xb0);
    for (int r = 0; r + 2 < 16; ++r) EXPECT_EQ(shade[r], shade[r + 2]) << "row " << r;
    EXPECT_NE(shade[0], shade[1]);
  }
}

TEST_F(ConverterTest, TallFontsAreCroppedByOneWindowForTheWholeFont) {
  // 18 rows: letters use rows 1 to 16, so rows 0 and 17 go, for every glyph.
  Rows letter(18, 0), descender(18, 0);
  for (int r = 1; r <= 12; ++r) letter[r] = 0x42;
  for (int r = 5; r <= 16; ++r) descender[r] = 0x24;
  std::vector<TestGlyph> glyphs = {
      {letter, {'H'}}, {descender, {'j'}}, {VerticalLine(18), {0x2502}}};
  GlyphTable table = Convert(Write("tall.psf", MakePsf1(18, glyphs)));
  EXPECT_EQ(Slot(table, 'H'), Rows(letter.begin() + 1, letter.begin() + 17));
  EXPECT_EQ(Slot(table, 'j'), Rows(descender.begin() + 1, descender.begin() + 17));
  EXPECT_EQ(Slot(table, 0xb3), Rows(16, 0x10));
}

TEST_F(ConverterTest, NineWideFontsLoseAnEmptyColumnAndLinesKeepReachingBothSides) {
  // Rows are 9 bits, leftmost pixel in bit 15.
  std::vector<uint16_t> left(16, 0), right(16, 0), both(16, 0), line(16, 0);
  for (int r = 2; r < 12; ++r) {
    left[r] = 0xc000;   // ink in columns 0-1: the empty column 8 goes
    right[r] = 0x0180;  // ink in columns 7-8: the empty column 0 goes
    both[r] = 0x8080;   // ink in columns 0 and 8: 7 and 8 fold together
  }
  line[8] = 0xff80;     // ─ over all nine columns
  std::vector<TestGlyph> glyphs = {{{}, {'L'}}, {{}, {'R'}}, {{}, {'W'}}, {{}, {0x2500}}};
  GlyphTable table = Convert(Write("wide.psfu", MakePsf2(9, 16, glyphs, {left, right, both, line})));
  for (int r = 2; r < 12; ++r) {
    EXPECT_EQ(table['L' * 16 + r], 0xc0);
    EXPECT_EQ(table['R' * 16 + r], 0x03);
    EXPECT_EQ(table['W' * 16 + r], 0x81);
  }
  EXPECT_EQ(table[0xc4 * 16 + 8], 0xff);
}

// ------------------------------------------------------------ other inputs

TEST_F(ConverterTest, UnifontHexLinesAreRead) {
  std::string hex =
      "0041:0000000018242442427E424242420000\n"
      "2500:000000000000000000FF000000000000\n"
      "4E00:00000000000000000000000000000000000000000000000000000000000000007FFE0000\n";
  GlyphTable table = Convert(WriteText("u.hex", hex.substr(0, hex.rfind("4E00")) +
                                                    "4E00:" + std::string(64, '0') + "\n"));
  EXPECT_EQ(Slot(table, 'A'), (Rows{0, 0, 0, 0, 0x18, 0x24, 0x24, 0x42, 0x42, 0x7e, 0x42, 0x42,
                                    0x42, 0x42, 0, 0}));
  EXPECT_EQ(table[0xc4 * 16 + 9], 0xff);
  EXPECT_THROW(Convert(WriteText("bad.hex", "0041:00FF\n")), FontError);
}

TEST_F(ConverterTest, BdfFontsAreReadThroughFreeType) {
  std::string bdf =
      "STARTFONT 2.1\nFONT -test-fixed-medium-r-normal--16-160-75-75-c-80-iso10646-1\n"
      "SIZE 16 75 75\nFONTBOUNDINGBOX 8 16 0 -4\nSTARTPROPERTIES 4\n"
      "CHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\nFONT_ASCENT 12\nFONT_DESCENT 4\n"
      "ENDPROPERTIES\nCHARS 2\n"
      "STARTCHAR M\nENCODING 77\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 16 0 -4\nBITMAP\n"
      "00\n00\n00\n81\nC3\nA5\n99\n81\n81\n81\n81\n81\n00\n00\n00\n00\nENDCHAR\n"
      "STARTCHAR boxv\nENCODING 9474\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 16 0 -4\nBITMAP\n"
      "10\n10\n10\n10\n10\n10\n10\n10\n10\n10\n10\n10\n10\n10\n10\n10\nENDCHAR\nENDFONT\n";
  GlyphTable table = Convert(WriteText("t.bdf", bdf));
  EXPECT_EQ(Slot(table, 'M'), (Rows{0, 0, 0, 0x81, 0xc3, 0xa5, 0x99, 0x81, 0x81, 0x81, 0x81, 0x81,
                                    0, 0, 0, 0}));
  EXPECT_EQ(Slot(table, 0xb3), Rows(16, 0x10));
}

TEST_F(ConverterTest, AScreenFontMapGivesATablelessFontItsCodePoints) {
  std::vector<TestGlyph> glyphs(256);
  for (int g = 0; g < 256; ++g) glyphs[g].rows = Marker(g, 16);
  glyphs[0xb3].rows = VerticalLine(16);
  std::string font = Write("plain.psf", MakePsf1(16, glyphs, false));
  std::string map = WriteText("font.sfm",
                              "# test map\n0x20-0x7e idem\n0x80 U+00C7\n0xb3 U+2502 U+2551\n");
  std::string output = dir_ + "/OUT.F16";
  std::string errors;
  EXPECT_EQ(Run("convert " + font + " " + output, &errors), 1);
  EXPECT_NE(errors.find("no Unicode table"), std::string::npos) << errors;
  ASSERT_EQ(Run("convert --unicode-map " + map + " " + font + " " + output), 0);
  GlyphTable table = ReadGlyphTable(output);
  EXPECT_EQ(Slot(table, 'q'), glyphs['q'].rows);
  EXPECT_EQ(Slot(table, 0x80), glyphs[0x80].rows);
  EXPECT_EQ(Slot(table, 0xb3), glyphs[0xb3].rows);
  EXPECT_EQ(Slot(table, 0x01), Rows(16, 0));
  ASSERT_EQ(Run("convert --assume-cp437 " + font + " " + output), 0);
  EXPECT_EQ(Slot(ReadGlyphTable(output), 0x01), glyphs[0x01].rows);
}

// ------------------------------------------------------------ bad input

TEST_F(ConverterTest, BadInputIsRefusedWithAClearMessage) {
  std::vector<TestGlyph> glyphs = {{Marker(1, 16), {'A'}}};
  Bytes psf1 = MakePsf1(16, glyphs);
  Bytes psf2 = MakePsf2(8, 16, glyphs);
  struct Case { std::string name; Bytes bytes; bool gzip; std::string message; };
  std::vector<Case> cases = {
      {"glyphs.psf", Bytes(psf1.begin(), psf1.begin() + 1000), false, "truncated"},
      {"table.psf", Bytes(psf1.begin(), psf1.end() - 3), false, "truncated Unicode table"},
      {"header.psfu", Bytes(psf2.begin(), psf2.begin() + 20), false, "truncated PSF2 header"},
      {"psf2.psfu", Bytes(psf2.begin(), psf2.begin() + 40), false, "truncated"},
      {"cut.psf.gz", {}, true, "truncated"},
      {"empty.psf", {}, false, "empty"},
      {"noise.bin", Bytes(300, 0x5a), false, "unsupported"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    if (c.gzip) {  // a gzip stream cut in the middle
      std::string whole = Write("whole.gz", psf1, true);
      std::ifstream in(whole, std::ios::binary);
      Bytes compressed((std::istreambuf_iterator<char>(in)), {});
      path = Write(c.name, Bytes(compressed.begin(), compressed.begin() + compressed.size() / 2));
      std::remove(whole.c_str());
    } else {
      path = Write(c.name, c.bytes);
    }
    try {
      Convert(path);
      ADD_FAILURE() << "no error";
    } catch (const FontError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.name), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(Convert(dir_ + "/missing.psf"), FontError);
}

TEST_F(ConverterTest, AFailedConversionLeavesNoOutputAndNoTemporaryFile) {
  std::vector<TestGlyph> glyphs = {{Marker(1, 16), {'A'}}};
  Bytes psf1 = MakePsf1(16, glyphs);
  std::string good = Write("good.psf", psf1);
  std::string truncated = Write("short.psf", Bytes(psf1.begin(), psf1.begin() + 100));
  std::string output = dir_ + "/FONT.F16";
  std::string errors;

  EXPECT_EQ(Run("convert " + truncated + " " + output, &errors), 1);
  EXPECT_NE(errors.find("truncated"), std::string::npos) << errors;
  EXPECT_EQ(Files(), (std::vector<std::string>{"good.psf", "short.psf"}));

  // --complete refuses a table with blank characters; an earlier output
  // stays as it was.
  ASSERT_EQ(Run("convert " + good + " " + output, &errors), 0);
  EXPECT_NE(errors.find("not found, left blank"), std::string::npos) << errors;
  GlyphTable before = ReadGlyphTable(output);
  EXPECT_EQ(Run("convert --complete " + good + " " + output, &errors), 1);
  EXPECT_EQ(ReadGlyphTable(output), before);
  EXPECT_EQ(Run("convert " + truncated + " " + output), 1);
  EXPECT_EQ(ReadGlyphTable(output), before);
  EXPECT_EQ(Files(), (std::vector<std::string>{"FONT.F16", "good.psf", "short.psf"}));

  // An output in a folder that does not exist.
  EXPECT_EQ(Run("convert " + good + " " + dir_ + "/none/FONT.F16", &errors), 1);
  EXPECT_NE(errors.find("cannot create"), std::string::npos) << errors;
}

// A PCF header: "\1fcp", the table count, and per table its type, format,
// size and offset; `bytes` long in all (zeros after the list).
Bytes MakePcfHeader(uint32_t count, const std::vector<std::pair<uint32_t, uint32_t>>& tables,
                    size_t bytes) {
  Bytes b = {0x01, 'f', 'c', 'p'};
  Put32(b, count);
  uint32_t type = 1;
  for (auto [size, offset] : tables) {
    Put32(b, type);
    type <<= 1;
    Put32(b, 0);
    Put32(b, size);
    Put32(b, offset);
  }
  b.resize(bytes, 0);
  return b;
}

TEST_F(ConverterTest, ADamagedFileOfAKnownFormatSaysWhatIsWrongWithIt) {
  std::string bdf =
      "STARTFONT 2.1\nFONT -test-fixed-medium-r-normal--16-160-75-75-c-80-iso10646-1\n"
      "SIZE 16 75 75\nFONTBOUNDINGBOX 8 16 0 -4\nCHARS 1\nSTARTCHAR M\nENCODING 77\n";
  std::string empty_bdf = "STARTFONT 2.1\nSIZE 16 75 75\nENDFONT\n";
  struct Case { std::string name; Bytes bytes; std::string message; };
  std::vector<Case> cases = {
      {"header.pcf", {0x01, 'f', 'c', 'p', 2}, "a truncated or damaged PCF file: its header is cut short"},
      {"list.pcf", MakePcfHeader(8, {{64, 136}, {64, 200}}, 60),
       "a truncated or damaged PCF file: its list of 8 tables runs past the end"},
      {"cut.pcf", MakePcfHeader(2, {{64, 40}, {64, 104}}, 150),
       "a truncated or damaged PCF file: table 2 of 2 ends at byte 168, the file has 150"},
      {"zeros.pcf", MakePcfHeader(2, {{64, 40}, {64, 104}}, 168), "a damaged PCF file (FreeType error"},
      {"cut.bdf", Bytes(bdf.begin(), bdf.end()), "a truncated BDF file: no ENDFONT line"},
      {"empty.bdf", Bytes(empty_bdf.begin(), empty_bdf.end()), "a damaged BDF file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string errors;
    EXPECT_EQ(Run("convert " + Write(c.name, c.bytes) + " " + dir_ + "/OUT.F16", &errors), 1);
    EXPECT_NE(errors.find(c.name + ": " + c.message), std::string::npos) << errors;
  }
}

TEST_F(ConverterTest, TheUsageAndTheRefusalOfAnUnknownFileNameEveryFormat) {
  std::string usage, refusal;
  EXPECT_EQ(Run("", &usage), 2);
  EXPECT_EQ(Run("convert " + WriteText("notes.txt", "no font here\n") + " " + dir_ + "/OUT.F16", &refusal), 1);
  for (const std::string& format : {"PSF1", "PSF2", "PCF", "BDF", ".hex", ".CPI", "raw table", "8, 14 or 16 lines",
                                    ".F08", ".F14", ".F16", ".BIN", "--raw"}) {
    EXPECT_NE(usage.find(format), std::string::npos) << format << " in\n" << usage;
    EXPECT_NE(refusal.find(format), std::string::npos) << format << " in\n" << refusal;
  }
}

// Glyph c of a raw table of `height` lines: a pattern of its own.
Bytes MakeRawTable(int height) {
  Bytes b;
  for (int c = 0; c < 256; ++c) {
    Rows rows = Marker(c, height);
    b.insert(b.end(), rows.begin(), rows.end());
  }
  return b;
}

TEST_F(ConverterTest, ARawTableIsTakenOnlyWithATablesSizeAndNameOrWithRaw) {
  Bytes text;
  for (std::string line = "Not a font, though 4096 bytes long.\n"; text.size() < 4096;)
    text.insert(text.end(), line.begin(), line.end());
  text.resize(4096);
  // top: the rows above the glyph once it is brought to 16 lines (8 lines:
  // 4 above, 4 below; 14: 1 and 1).
  struct Case { std::string name; Bytes bytes; std::string options; int height; int top; std::string message; };
  std::vector<Case> cases = {
      {"FONT.F16", MakeRawTable(16), "", 16, 0, ""},
      {"FONT.F14", MakeRawTable(14), "", 14, 1, ""},
      {"FONT.F08", MakeRawTable(8), "", 8, 4, ""},
      {"font.bin", MakeRawTable(14), "", 14, 1, ""},
      {"TABLE.DAT", MakeRawTable(8), "--raw ", 8, 4, ""},
      {"README", text, "--raw ", 16, 0, ""},
      {"README", text, "", 0, 0, "unsupported font format (expected PSF1"},
      {"README", text, "", 0, 0, "it has a raw table's size: give --raw if it is one"},
      {"TABLE.DAT", MakeRawTable(16), "", 0, 0, "give --raw if it is one"},
      {"FONT.F14", MakeRawTable(16), "", 0, 0, "4,096 bytes; a raw table of 14 lines has 3,584 (256 glyphs of 14 bytes)"},
      {"FONT.F16", MakeRawTable(14), "", 0, 0, "3,584 bytes; a raw table of 16 lines has 4,096"},
      {"FONT.F08", Bytes(4000, 0x18), "", 0, 0, "4,000 bytes; a raw table of 8 lines has 2,048"},
      {"TABLE.DAT", Bytes(1000, 0x18), "--raw ", 0, 0, "1,000 bytes; a raw table (--raw) has 2,048, 3,584 or 4,096"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options + c.name + " of " + std::to_string(c.bytes.size()) + " bytes");
    std::string input = Write(c.name, c.bytes), output = dir_ + "/OUT.F16", errors;
    std::remove(output.c_str());
    int status = Run("convert --quiet " + c.options + input + " " + output, &errors);
    if (!c.message.empty()) {
      EXPECT_EQ(status, 1);
      EXPECT_NE(errors.find(c.name + ": "), std::string::npos) << errors;
      EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
      continue;
    }
    ASSERT_EQ(status, 0) << errors;
    GlyphTable table = ReadGlyphTable(output);
    EXPECT_EQ(Slot(table, 'A'), c.height == 16 ? Rows(c.bytes.begin() + 'A' * 16, c.bytes.begin() + 'A' * 16 + 16)
                                               : Padded(Marker('A', c.height), c.top));
  }
}

TEST_F(ConverterTest, FrameCharactersLeftBlankSuggestAFallback) {
  // A fallback that draws every line character (a full cell reaches every
  // edge), and one that has none.
  std::string lines;
  char code[8];
  for (uint32_t c = 0x2500; c <= 0x257f; ++c) {
    std::snprintf(code, sizeof code, "%04X", c);
    lines += std::string(code) + ":" + std::string(32, 'F') + "\n";
  }
  std::string with_lines = WriteText("lines.hex", lines);
  std::string without = WriteText("letters.hex", "0042:000000000000FF00FF00000000000000\n");
  std::string font = Write("letters.psf", MakePsf1(16, {{Marker(1, 16), {'A'}}}));
  struct Case { std::string fallback; std::string message; };
  std::vector<Case> cases = {
      {"", "letters.psf: line characters are blank, so Mirelap's window would show no frame; give --fallback FONT"},
      {without, "letters.psf: line characters are blank in " + without + " too"},
      {with_lines, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fallback.empty() ? "no fallback" : c.fallback);
    std::string errors;
    std::string fallback = c.fallback.empty() ? "" : "--fallback " + c.fallback + " ";
    ASSERT_EQ(Run("convert --quiet " + fallback + font + " " + dir_ + "/OUT.F16", &errors), 0) << errors;
    EXPECT_NE(errors.find("not found, left blank"), std::string::npos) << errors;
    if (c.message.empty()) EXPECT_EQ(errors.find("frame"), std::string::npos) << errors;
    else EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
}

TEST_F(ConverterTest, AnOutputThatCannotBeWrittenIsRefusedBeforeTheInputIsRead) {
  std::vector<TestGlyph> glyphs = {{Marker(1, 16), {'A'}}};
  Bytes psf1 = MakePsf1(16, glyphs);
  std::string good = Write("good.psf", psf1);
  std::string damaged = Write("short.psf", Bytes(psf1.begin(), psf1.begin() + 100));
  ASSERT_EQ(mkdir((dir_ + "/folder").c_str(), 0755), 0);
  struct Case { std::string command; std::string output; std::string message; };
  std::vector<Case> cases = {
      {"convert", dir_ + "/none/OUT.F16", "cannot create the output in " + dir_ + "/none: No such file or directory"},
      {"convert", dir_ + "/folder", "cannot create the output: it is a folder"},
      {"convert", good + "/OUT.F16", "cannot create the output in " + good + ": Not a directory"},
      {"sheet", dir_ + "/none/OUT.png", "cannot create the output in " + dir_ + "/none: No such file or directory"},
  };
  for (const Case& c : cases) {
    for (const std::string& input : {good, damaged}) {
      SCOPED_TRACE(c.command + " " + input + " " + c.output);
      std::string errors;
      EXPECT_EQ(Run(c.command + " " + input + " " + c.output, &errors), 1);
      // Only the output's refusal: the input was never read, no report made.
      EXPECT_EQ(errors, "mirelap-font: " + c.output + ": " + c.message + "\n");
    }
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"folder", "good.psf", "short.psf"}));
}

// -------------------------------------------------------------- pictures

TEST_F(ConverterTest, TheGlyphSheetIsAPngOfTheSixteenBySixteenGrid) {
  std::vector<TestGlyph> glyphs = {{Marker(1, 16), {'A'}}};
  std::string table = dir_ + "/T.F16";
  ASSERT_EQ(Run("convert " + Write("f.psf", MakePsf1(16, glyphs)) + " " + table), 0);
  std::string sheet = dir_ + "/T.png";
  ASSERT_EQ(Run("sheet " + table + " " + sheet), 0);
  std::ifstream in(sheet, std::ios::binary);
  Bytes png((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
  auto big_endian = [&](size_t at) {
    return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
  };
  EXPECT_EQ(big_endian(16), 16 * 17 + 1);  // width: 16 cells of 16 pixels and the grid
  EXPECT_EQ(big_endian(20), 16 * 33 + 1);  // height: 16 cells of 32 pixels and the grid
  // A file that is not a 4096-byte table gives no picture.
  EXPECT_EQ(Run("sheet " + dir_ + "/f.psf " + dir_ + "/bad.png"), 1);
  struct stat info;
  EXPECT_NE(stat((dir_ + "/bad.png").c_str(), &info), 0);
}

}  // namespace

// ------------------------------------------------------------ code pages

namespace {

// A glyph that reaches all four cell edges (so that even a line character
// keeps it) and differs for every `index`.
Rows Framed(int index) {
  Rows rows(16, 0xff);
  for (int r = 1; r < 15; ++r) rows[r] = static_cast<uint8_t>(0x81 | (((index + r * 37) * 0x5b) & 0x7e));
  rows[1] = static_cast<uint8_t>(0x80 | (index & 0x7f));
  rows[2] = static_cast<uint8_t>(0x01 | ((index >> 7) << 1) | 0x80);
  return rows;
}

// Letters of each code page and the byte its chart puts them at, typed from
// the code page charts (not from the converter the tool uses).
struct NationalLetter { int byte; uint32_t code_point; };
struct CodePageLetters { int code_page; std::vector<NationalLetter> letters; };
const std::vector<CodePageLetters> kNationalLetters = {
    {437, {{0x81, 0x00FC}, {0x9B, 0x00A2}, {0xE1, 0x00DF}}},                   // ü ¢ ß
    {737, {{0x80, 0x0391}, {0x98, 0x03B1}, {0xE0, 0x03C9}}},                   // Α α ω
    {775, {{0x80, 0x0106}, {0x83, 0x0101}, {0x88, 0x0142}}},                   // Ć ā ł
    {850, {{0x9B, 0x00F8}, {0xD0, 0x00F0}, {0xE7, 0x00FE}}},                   // ø ð þ
    {852, {{0x88, 0x0142}, {0xA5, 0x0105}, {0xBE, 0x017C}, {0x9F, 0x010D}}},   // ł ą ż č
    {855, {{0x80, 0x0452}, {0x81, 0x0402}}},                                   // ђ Ђ
    {857, {{0x8D, 0x0131}, {0x98, 0x0130}, {0x9E, 0x015E}, {0xA7, 0x011F}}},   // ı İ Ş ğ
    {860, {{0x84, 0x00E3}, {0x8E, 0x00C3}, {0x94, 0x00F5}}},                   // ã Ã õ
    {861, {{0x8B, 0x00D0}, {0x8C, 0x00F0}, {0x8D, 0x00DE}, {0x95, 0x00FE}}},   // Ð ð Þ þ
    {862, {{0x80, 0x05D0}, {0x9A, 0x05EA}}},                                   // א ת
    {863, {{0x84, 0x00C2}, {0x8E, 0x00C0}}},                                   // Â À
    {865, {{0x9B, 0x00F8}, {0x9D, 0x00D8}, {0xAF, 0x00A4}}},                   // ø Ø ¤
    {866, {{0x80, 0x0410}, {0xA0, 0x0430}, {0xF0, 0x0401}, {0xF1, 0x0451}}},   // А а Ё ё
    {869, {{0x86, 0x0386}, {0xA4, 0x0391}, {0xD6, 0x03B1}}},                   // Ά Α α
};

}  // namespace

TEST_F(ConverterTest, NationalLettersLandWhereTheirCodePagePutsThem) {
  // One font holds every letter of the table, the smiley and the house; each
  // code page takes its own letters to its own bytes, and keeps the symbols
  // of 01h and 7Fh.
  std::vector<TestGlyph> glyphs = {{Framed(1), {0x263A}}, {Framed(2), {0x2302}}};
  for (const auto& page : kNationalLetters)
    for (const auto& letter : page.letters)
      glyphs.push_back({Framed(static_cast<int>(letter.code_point)), {letter.code_point}});
  std::string font = Write("letters.psfu", MakePsf2(8, 16, glyphs));
  for (const auto& page : kNationalLetters) {
    SCOPED_TRACE("code page " + std::to_string(page.code_page));
    std::string output = dir_ + "/CP.F16";
    ASSERT_EQ(Run("convert --code-page " + std::to_string(page.code_page) + " " + font + " " + output), 0);
    GlyphTable table = ReadGlyphTable(output);
    for (const auto& letter : page.letters)
      EXPECT_EQ(Slot(table, letter.byte), Framed(static_cast<int>(letter.code_point)))
          << std::hex << "byte " << letter.byte << " U+" << letter.code_point;
    EXPECT_EQ(Slot(table, 0x01), Framed(1));
    EXPECT_EQ(Slot(table, 0x7f), Framed(2));
  }
}

TEST_F(ConverterTest, CodePage437FromTheConverterIsTheTableOfTheAdapter) {
  // The font set in code page 437 must not change: the converter's code page
  // 437 is exactly the table of the characters the adapter shows.
  const CodePage& page = GetCodePage(437);
  for (int byte = 0; byte < 256; ++byte) EXPECT_EQ(page.code_points[byte], kCodePage437[byte]) << byte;
}

TEST_F(ConverterTest, BytesACodePageLeavesUndefinedStayBlankAndDoNotCountAsMissing) {
  // Code page 869 leaves 80h-85h, 87h, 93h and 94h undefined, 857 D5h, E7h
  // and F2h. A font in the code page's own order (a table) keeps its glyphs
  // there.
  struct Case { int code_page; std::vector<int> undefined; };
  std::vector<TestGlyph> glyphs = {{Framed(7), {'A'}}};
  SourceFont font = NormalizeToCell(ReadSourceFont(Write("a.psfu", MakePsf2(8, 16, glyphs))));
  for (Case c : {Case{869, {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x87, 0x93, 0x94}},
                 Case{857, {0xd5, 0xe7, 0xf2}}}) {
    SCOPED_TRACE(c.code_page);
    MappingReport report;
    GlyphTable table = MapToCodePage(font, nullptr, GetCodePage(c.code_page), &report);
    EXPECT_EQ(report.undefined_slots, c.undefined);
    for (int slot : c.undefined) EXPECT_FALSE(Has(report.unmapped_slots, slot));
    EXPECT_EQ(Slot(table, 'A'), Framed(7));
    GlyphTable own(kTableBytes);
    for (int i = 0; i < kTableBytes; ++i) own[i] = static_cast<uint8_t>(i / 16 + 1 + i % 16);
    GlyphTable kept = MapToCodePage(ReadTable("t", own, c.code_page), nullptr,
                                    GetCodePage(c.code_page), &report);
    EXPECT_TRUE(report.undefined_slots.empty());
    for (int slot : c.undefined) EXPECT_EQ(Slot(kept, slot), Slot(own, slot));
  }
}

TEST_F(ConverterTest, TheFallbackFillsNationalLettersAndTheReportNamesThem) {
  std::string font = Write("ascii.psfu", MakePsf2(8, 16, {{Framed(1), {'l'}}}));
  std::string fallback = Write("fallback.psfu", MakePsf2(8, 16, {{Framed(2), {0x0142}}}));
  std::string output = dir_ + "/PL.F16", errors;
  ASSERT_EQ(Run("convert --code-page 852 --fallback " + fallback + " " + font + " " + output, &errors), 0);
  EXPECT_EQ(Slot(ReadGlyphTable(output), 0x88), Framed(2));
  EXPECT_EQ(Slot(ReadGlyphTable(output), 'l'), Framed(1));
  EXPECT_NE(errors.find("taken from " + fallback + ": 88h(U+0142 ł)"), std::string::npos) << errors;
}

TEST_F(ConverterTest, AWholeLineSetIsJudgedByTheLineCharactersOfTheCodePage) {
  // A font with every line character of code page 852 but not all of 437's
  // keeps its own frames in 852; in 437 they all go to the fallback.
  const CodePage& cp852 = GetCodePage(852);
  std::vector<TestGlyph> glyphs;
  for (int slot = 0x80; slot < 256; ++slot)
    if (cp852.code_points[slot] >= 0x2500 && cp852.code_points[slot] < 0x2580)
      glyphs.push_back({Framed(slot), {cp852.code_points[slot]}});
  ASSERT_LT(glyphs.size(), 40u);
  std::string font = Write("lines.psfu", MakePsf2(8, 16, glyphs));
  std::string fallback = Write("fallback.psfu", MakePsf2(8, 16, {{Rows(16, 0xff), {0x2554}}}));
  SourceFont normal = NormalizeToCell(ReadSourceFont(font));
  SourceFont fallback_font = NormalizeToCell(ReadSourceFont(fallback));
  MappingReport report;
  GlyphTable table = MapToCodePage(normal, &fallback_font, cp852, &report);
  EXPECT_TRUE(report.line_set_replaced.empty());
  EXPECT_EQ(Slot(table, 0xc9), Framed(0xc9));  // ╔ is the font's own
  MapToCodePage(normal, &fallback_font, GetCodePage(437), &report);
  EXPECT_FALSE(report.line_set_replaced.empty());
}

TEST_F(ConverterTest, AnUnknownCodePageIsRefusedBeforeAnyFileIsWritten) {
  std::string font = Write("a.psfu", MakePsf2(8, 16, {{Framed(1), {'A'}}}));
  struct Case { std::string value, message; };
  for (const Case& c : {Case{"4711", "unknown"}, Case{"cp852", "code page number"},
                        Case{"0", "code page number"}, Case{"500", "not a DOS code page"}}) {
    SCOPED_TRACE(c.value);
    std::string errors;
    EXPECT_EQ(Run("convert --code-page " + c.value + " " + font + " " + dir_ + "/OUT.F16", &errors), 1);
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
  EXPECT_EQ(Files(), std::vector<std::string>{"a.psfu"});
}

TEST_F(ConverterTest, TheSoftHyphenShowsAsTheHyphenWhenNoFontDrawsIt) {
  // F0h of code page 850 is the soft hyphen, which DOS screens show as a
  // hyphen; Unifont has it only as a wide box.
  std::string font = Write("f.psfu", MakePsf2(8, 16, {{Framed(3), {'-'}}}));
  MappingReport report;
  GlyphTable table = MapToCodePage(NormalizeToCell(ReadSourceFont(font)), nullptr,
                                   GetCodePage(850), &report);
  EXPECT_EQ(Slot(table, 0xf0), Framed(3));
  EXPECT_FALSE(Has(report.unmapped_slots, 0xf0));
}

// ------------------------------------------------------------- CPI input

namespace {

enum class CpiLayout { kFont, kFontNt, kDrFont };
struct CpiPage {
  int number;
  std::vector<int> heights;
};

// Glyph c of the font of the k-th code page of the file, `height` rows: it
// reaches every cell edge (so line characters keep it) and differs for
// every page, size and character.
Rows CpiGlyph(int k, int height, int c) {
  Rows rows = Framed(c + 256 * k + 7 * height);
  rows.resize(height);
  rows[height - 1] = 0xff;
  return rows;
}

void Set32(Bytes& b, size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xff; }

// A code-page font file of the given layout. A DRFONT file keeps one pool of
// bitmaps per cell size after the code pages; each page's glyph numbers run
// backwards through its part of the pool, so the lookup is really used.
Bytes MakeCpi(CpiLayout layout, const std::vector<CpiPage>& pages) {
  bool dr = layout == CpiLayout::kDrFont;
  Bytes b = {static_cast<uint8_t>(dr ? 0x7f : 0xff)};
  std::string id = layout == CpiLayout::kFont ? "FONT   " : layout == CpiLayout::kFontNt ? "FONT.NT" : "DRFONT ";
  b.insert(b.end(), id.begin(), id.end());
  b.resize(16, 0);
  Put16(b, 1);
  b.push_back(1);
  Put32(b, 0);  // the font information pointer, set below
  std::vector<int> sizes;
  for (const CpiPage& page : pages)
    for (int h : page.heights)
      if (std::find(sizes.begin(), sizes.end(), h) == sizes.end()) sizes.push_back(h);
  size_t pool_pointers = 0;
  if (dr) {
    b.push_back(static_cast<uint8_t>(sizes.size()));
    for (int h : sizes) b.push_back(static_cast<uint8_t>(h));
    pool_pointers = b.size();
    for (size_t i = 0; i < sizes.size(); ++i) Put32(b, 0);
  }
  Set32(b, 0x13, static_cast<uint32_t>(b.size()));
  Put16(b, static_cast<uint32_t>(pages.size()));
  std::vector<size_t> entries;
  for (size_t k = 0; k < pages.size(); ++k) {
    size_t entry = b.size();
    entries.push_back(entry);
    Put16(b, 0x1c);
    Put32(b, 0);  // next, set below
    Put16(b, 1);  // a display
    std::string device = "EGA     ";
    b.insert(b.end(), device.begin(), device.end());
    Put16(b, pages[k].number);
    b.resize(b.size() + 6, 0);
    Put32(b, static_cast<uint32_t>(layout == CpiLayout::kFontNt ? 0x1c : entry + 0x1c));
    Put16(b, dr ? 2 : 1);
    Put16(b, static_cast<uint32_t>(pages[k].heights.size()));
    Put16(b, 0);
    for (int h : pages[k].heights) {
      b.push_back(static_cast<uint8_t>(h));
      b.push_back(8);
      b.push_back(0);
      b.push_back(0);
      Put16(b, 256);
      if (!dr)
        for (int c = 0; c < 256; ++c) {
          Rows rows = CpiGlyph(static_cast<int>(k), h, c);
          b.insert(b.end(), rows.begin(), rows.end());
        }
    }
    if (dr)
      for (int c = 0; c < 256; ++c) Put16(b, static_cast<uint32_t>(k * 256 + (255 - c)));
  }
  for (size_t k = 0; k + 1 < entries.size(); ++k)
    Set32(b, entries[k] + 2, static_cast<uint32_t>(layout == CpiLayout::kFontNt ? entries[k + 1] - entries[k]
                                                                               : entries[k + 1]));
  if (dr)
    for (size_t i = 0; i < sizes.size(); ++i) {
      Set32(b, pool_pointers + 4 * i, static_cast<uint32_t>(b.size()));
      for (size_t k = 0; k < pages.size(); ++k)
        for (int c = 255; c >= 0; --c) {
          // A page without this size still holds its place in the pool.
          Rows rows = CpiGlyph(static_cast<int>(k), sizes[i], c);
          b.insert(b.end(), rows.begin(), rows.end());
        }
    }
  return b;
}

// ------------------------------------------------- companions: 14 and 8 lines
// The rows of `slot` in a table of `height`-line glyphs.
Rows SlotOf(const Bytes& table, int slot, int height) {
  return Rows(table.begin() + slot * height, table.begin() + (slot + 1) * height);
}
// The rows where a stroke at the glyph's left edge begins (═ has two).
std::vector<int> StrokeStarts(const Rows& rows) {
  std::vector<int> starts;
  for (size_t r = 0; r < rows.size(); ++r)
    if ((rows[r] & 0x80) && !(r > 0 && (rows[r - 1] & 0x80))) starts.push_back(static_cast<int>(r));
  return starts;
}

TEST_F(ConverterTest, ShorterCellsKeepFramesJoinedDoubleLinesApartAndHalfBlocksHalved) {
  // A 16-line source as console fonts draw frames: ─ on row 7, ═ on rows 6
  // and 8, ║ in columns 2 and 4, ╔ joining them; blocks and a shade.
  Rows single(16, 0), twin(16, 0), corner(16, 0), upper(16, 0), lower(16, 0);
  single[7] = 0xff;
  twin[6] = twin[8] = 0xff;
  for (int r = 6; r < 16; ++r) corner[r] = r == 6 ? 0x3f : r == 8 ? 0x2f : 0x28;
  for (int r = 0; r < 16; ++r) (r < 8 ? upper : lower)[r] = 0xff;
  std::vector<TestGlyph> glyphs = {
      {Marker(1, 16), {'A'}},        {single, {0x2500}}, {twin, {0x2550}},
      {VerticalLine(16), {0x2502}},  {Rows(16, 0x28), {0x2551}}, {corner, {0x2554}},
      {upper, {0x2580}}, {lower, {0x2584}}, {Rows(16, 0xff), {0x2588}}, {Shade(16), {0x2591}}};
  std::string source = Write("frames.psf", MakePsf1(16, glyphs));
  for (int height : {14, 8}) {
    SCOPED_TRACE("height " + std::to_string(height));
    std::string output = dir_ + "/OUT.F" + std::to_string(height);
    ASSERT_EQ(Run("convert --height " + std::to_string(height) + " " + source + " " + output), 0);
    std::ifstream in(output, std::ios::binary);
    Bytes table((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(table.size(), 256u * height);
    Rows h1 = SlotOf(table, 0xc4, height), h2 = SlotOf(table, 0xcd, height),
         v2 = SlotOf(table, 0xba, height), top_left = SlotOf(table, 0xc9, height);
    EXPECT_EQ(StrokeStarts(h1).size(), 1u);
    std::vector<int> strokes = StrokeStarts(h2);
    ASSERT_EQ(strokes.size(), 2u) << "═ keeps its two strokes";
    EXPECT_EQ(strokes[1] - strokes[0], 2) << "and the gap between them";
    EXPECT_EQ(SlotOf(table, 0xb3, height), Rows(height, 0x10));
    EXPECT_EQ(v2, Rows(height, 0x28));
    for (int r = 0; r < height; ++r) EXPECT_EQ(top_left[r] & 0x01, h2[r] & 0x01) << "╔═ row " << r;
    EXPECT_EQ(top_left[height - 1], v2[0]) << "╔ over ║";
    for (int r = 0; r < height; ++r) {
      EXPECT_EQ(SlotOf(table, 0xdf, height)[r], r < height / 2 ? 0xff : 0x00) << "▀ row " << r;
      EXPECT_EQ(SlotOf(table, 0xdc, height)[r], r < height / 2 ? 0x00 : 0xff) << "▄ row " << r;
    }
    EXPECT_EQ(SlotOf(table, 0xdb, height), Rows(height, 0xff));
    Rows shade = SlotOf(table, 0xb0, height);
    for (int r = 0; r + 1 < height; ++r) EXPECT_NE(shade[r], shade[r + 1]) << "░ row " << r;
  }
}

TEST_F(ConverterTest, ScaledToEightLinesTheLettersKeepTheirBarsAndNoCharacterGoesBlank) {
  // Capitals on rows 2 to 11, a descender to row 13, the underscore on row
  // 15 below all the letters: 16 rows to 8 keeps E's three bars and H's
  // one, and the underscore moves into the cell.
  Rows e(16, 0), h(16, 0), g(16, 0), underscore(16, 0);
  for (int r = 2; r <= 11; ++r) {
    e[r] = r == 2 || r == 6 || r == 11 ? 0x7e : 0x40;
    h[r] = r == 6 ? 0x7e : 0x42;
  }
  for (int r = 5; r <= 13; ++r) g[r] = r == 5 || r == 10 || r == 13 ? 0x3c : 0x42;
  underscore[15] = 0xff;
  std::vector<TestGlyph> glyphs = {{e, {'E'}}, {h, {'H'}}, {g, {'g'}}, {underscore, {'_'}}};
  std::string output = dir_ + "/OUT.F08";
  ASSERT_EQ(Run("convert --height 8 " + Write("letters.psf", MakePsf1(16, glyphs)) + " " + output), 0);
  std::ifstream in(output, std::ios::binary);
  Bytes table((std::istreambuf_iterator<char>(in)), {});
  auto bars = [](const Rows& rows) {
    int count = 0;
    for (size_t r = 0; r < rows.size(); ++r) count += rows[r] == 0x7e && !(r > 0 && rows[r - 1] == 0x7e);
    return count;
  };
  EXPECT_EQ(bars(SlotOf(table, 'E', 8)), 3);
  EXPECT_EQ(bars(SlotOf(table, 'H', 8)), 1);
  EXPECT_NE(SlotOf(table, '_', 8), Rows(8, 0));
  EXPECT_NE(SlotOf(table, 'g', 8)[7], 0) << "the descender's bottom stays";
}

TEST_F(ConverterTest, CpiFilesGiveTheirOwnFourteenAndEightLineFontsForTheCompanions) {
  for (CpiLayout layout : {CpiLayout::kFont, CpiLayout::kDrFont}) {
    std::string cpi = Write("ega.cpi", MakeCpi(layout, {{437, {16, 14, 8}}, {850, {8, 16}}}));
    for (int height : {14, 8}) {
      SCOPED_TRACE("height " + std::to_string(height));
      std::string output = dir_ + "/OUT.FNT";
      ASSERT_EQ(Run("convert --height " + std::to_string(height) + " " + cpi + " " + output), 0);
      std::ifstream in(output, std::ios::binary);
      Bytes table((std::istreambuf_iterator<char>(in)), {});
      ASSERT_EQ(table.size(), 256u * height);
      for (int slot = 1; slot < 256; ++slot)
        ASSERT_EQ(SlotOf(table, slot, height), CpiGlyph(0, height, slot)) << "slot " << slot;
    }
    std::string errors;
    EXPECT_EQ(Run("convert --height 14 --code-page 850 " + cpi + " " + dir_ + "/OUT.F14", &errors), 1);
    EXPECT_NE(errors.find("has no 8x14 font (it has"), std::string::npos) << errors;
  }
}

TEST_F(ConverterTest, CompanionTablesAreReadDrawnAndWrittenAsPsfOfTheirHeight) {
  std::string source = Write("f.psf", MakePsf1(16, {{Marker(1, 16), {'A'}}}));
  for (int height : {14, 8}) {
    SCOPED_TRACE("height " + std::to_string(height));
    std::string table = dir_ + "/T.F" + std::to_string(height), again = dir_ + "/AGAIN";
    std::string arguments = "convert --height " + std::to_string(height) + " ";
    ASSERT_EQ(Run(arguments + source + " " + table), 0);
    // A table of that height in, the same table out.
    ASSERT_EQ(Run(arguments + table + " " + again), 0);
    EXPECT_EQ(ReadGlyphTable(again), ReadGlyphTable(table));
    // PSF2 of that height: bytes per glyph and height in the header.
    ASSERT_EQ(Run(arguments + "--to psf " + table + " " + dir_ + "/T.psfu"), 0);
    std::ifstream psf_in(dir_ + "/T.psfu", std::ios::binary);
    Bytes psf((std::istreambuf_iterator<char>(psf_in)), {});
    ASSERT_GT(psf.size(), 32u);
    EXPECT_EQ(psf[20], height);
    EXPECT_EQ(psf[24], height);
    EXPECT_EQ(Bytes(psf.begin() + 32, psf.begin() + 32 + 256 * height), ReadGlyphTable(table));
    // The sheet: 16 cells of twice the height and the grid.
    ASSERT_EQ(Run("sheet " + table + " " + dir_ + "/T.png"), 0);
    std::ifstream png_in(dir_ + "/T.png", std::ios::binary);
    Bytes png((std::istreambuf_iterator<char>(png_in)), {});
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ((png[20] << 24) | (png[21] << 16) | (png[22] << 8) | png[23], 16 * (2 * height + 1) + 1);
  }
  std::string errors;
  EXPECT_EQ(Run("convert --height 12 " + source + " " + dir_ + "/T.F12", &errors), 1);
  EXPECT_NE(errors.find("--height takes 16, 14 or 8"), std::string::npos) << errors;
  EXPECT_THROW(ReadGlyphTable(Write("odd.fnt", Bytes(3000, 1))), FontError);
}

}  // namespace

TEST_F(ConverterTest, CpiFilesGiveThe8x16FontOfTheChosenCodePage) {
  struct Case {
    std::string name;
    CpiLayout layout;
    std::vector<CpiPage> pages;
    int chosen;  // index into pages
  };
  const std::vector<Case> cases = {
      {"font-437", CpiLayout::kFont, {{437, {16, 14, 8}}, {852, {16, 14, 8}}, {850, {8, 16}}}, 0},
      {"font-852", CpiLayout::kFont, {{437, {16, 14, 8}}, {852, {16, 14, 8}}, {850, {8, 16}}}, 1},
      {"font-850-last", CpiLayout::kFont, {{437, {16, 14, 8}}, {852, {16, 14, 8}}, {850, {8, 16}}}, 2},
      {"font-nt-866", CpiLayout::kFontNt, {{437, {16}}, {866, {14, 16}}}, 1},
      {"drfont-437", CpiLayout::kDrFont, {{437, {16, 14, 8, 6}}, {866, {16, 14, 8, 6}}}, 0},
      {"drfont-866", CpiLayout::kDrFont, {{437, {16, 14, 8, 6}}, {866, {16, 14, 8, 6}}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string cpi = Write(c.name + ".cpi", MakeCpi(c.layout, c.pages));
    std::string output = dir_ + "/OUT.F16";
    int number = c.pages[c.chosen].number;
    ASSERT_EQ(Run("convert --code-page " + std::to_string(number) + " " + cpi + " " + output), 0);
    GlyphTable table = ReadGlyphTable(output);
    EXPECT_EQ(Slot(table, 0), Rows(16, 0));
    for (int slot = 1; slot < 256; ++slot)
      ASSERT_EQ(Slot(table, slot), CpiGlyph(c.chosen, 16, slot)) << "slot " << slot;
  }
  // A code page 850 font laid out in code page 437: ¢ and ¥ move from BDh
  // and BEh to 9Bh and 9Dh.
  std::string cpi = Write("mixed.cpi", MakeCpi(CpiLayout::kFont, {{437, {16}}, {850, {16}}}));
  std::string output = dir_ + "/OUT.F16";
  ASSERT_EQ(Run("convert --input-code-page 850 --code-page 437 " + cpi + " " + output), 0);
  EXPECT_EQ(Slot(ReadGlyphTable(output), 0x9b), CpiGlyph(1, 16, 0xbd));
  EXPECT_EQ(Slot(ReadGlyphTable(output), 0x9d), CpiGlyph(1, 16, 0xbe));
}

TEST_F(ConverterTest, DamagedCpiFilesAreRefusedWithAClearMessage) {
  Bytes font = MakeCpi(CpiLayout::kFont, {{437, {16, 14, 8}}, {852, {16, 14, 8}}});
  Bytes drfont = MakeCpi(CpiLayout::kDrFont, {{437, {16, 8}}, {852, {16, 8}}});
  auto with = [](Bytes b, size_t at, uint32_t v) { Set32(b, at, v); return b; };
  // The first code page entry sits at 25 (23 + the count) in a FONT file.
  const size_t entry = 25, cpih = entry + 0x18;
  size_t dr_entry = 0x18 + 2 + 4 * 2 + 2;  // after the sizes, the pool pointers and the count
  struct Case { std::string name; Bytes bytes; int code_page; std::string message; };
  std::vector<Case> cases = {
      {"truncated", Bytes(font.begin(), font.begin() + font.size() * 3 / 5), 852, "beyond the end"},
      {"header", Bytes(font.begin(), font.begin() + 20), 437, "beyond the end"},
      {"bad-pointer", with(font, cpih, 0x7fffff00), 437, "bad pointer"},
      {"loop", with(font, entry + 2, entry), 852, "loop"},
      {"marked-last", with(font, entry + 2, 0), 852, "marked the last"},
      {"no-8x16", MakeCpi(CpiLayout::kFont, {{437, {14, 8}}}), 437, "no 8x16 font (it has 8x14, 8x8)"},
      {"absent", font, 866, "no screen font for code page 866 (the file holds code pages 437, 852"},
      // The 16-row pool comes before the 8-row one (2 pages of 256 glyphs).
      {"dr-truncated", Bytes(drfont.begin(), drfont.end() - 2 * 256 * 8 - 100), 852, "beyond the end"},
      {"dr-pool-pointer", with(drfont, 0x18 + 2, 0x7fffff00), 437, "beyond the end"},
      {"dr-entry-pointer", with(drfont, dr_entry + 0x18, 0x7fffff00), 437, "bad pointer"},
      {"dr-glyph-number", with(drfont, dr_entry + 0x1c + 6 + 2 * 6 + 2 * 0x41, 0xffffffff), 437,
       "the glyph of character 65"},
      {"dr-no-8x16", MakeCpi(CpiLayout::kDrFont, {{437, {14, 8}}}), 437, "no 8x16 font"},
  };
  Bytes upx = {'M', 'Z', 0x90, 0};
  upx.resize(600, 0);
  std::string mark = "UPX!";
  std::copy(mark.begin(), mark.end(), upx.begin() + 500);
  cases.push_back({"packed.cpx", upx, 437, "UPX-packed"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write(c.name, c.bytes), errors;
    EXPECT_EQ(Run("convert --code-page " + std::to_string(c.code_page) + " " + path + " " + dir_ +
                      "/OUT.F16", &errors), 1);
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    EXPECT_NE(errors.find(c.name), std::string::npos) << errors;
    struct stat info;
    EXPECT_NE(stat((dir_ + "/OUT.F16").c_str(), &info), 0);
  }
}

// ------------------------------------------------------------ PSF output

TEST_F(ConverterTest, PsfToMirelapToPsfKeepsEveryGlyphAndItsCodePoint) {
  // A 256-glyph console font in the code page's order, each character listed
  // once (a character two bytes show at its printable byte, both bytes
  // drawing it alike), comes back byte for byte.
  for (int number : {437, 852, 866}) {
    SCOPED_TRACE("code page " + std::to_string(number));
    const CodePage& page = GetCodePage(number);
    std::vector<TestGlyph> glyphs(256);
    glyphs[0].rows = Rows(16, 0);
    std::map<uint32_t, int> listed_at;
    for (int pass = 0; pass < 2; ++pass)
      for (int c = 1; c < 256; ++c) {
        bool printable = c >= 0x20 && c != 0x7f;
        if (printable != (pass == 0)) continue;
        glyphs[c].rows = Framed(c);
        uint32_t code_point = page.code_points[c];
        if (listed_at.emplace(code_point, c).second) glyphs[c].code_points = {code_point};
        else glyphs[c].rows = glyphs[listed_at[code_point]].rows;  // shown twice, drawn alike
      }
    Bytes source = MakePsf2(8, 16, glyphs);
    std::string psf = Write("in.psfu", source), table = dir_ + "/T.F16", back = dir_ + "/out.psfu";
    std::string code_page = " --code-page " + std::to_string(number) + " ";
    ASSERT_EQ(Run("convert --complete" + code_page + psf + " " + table), 0);
    ASSERT_EQ(Run("convert --to psf" + code_page + table + " " + back), 0);
    std::ifstream in(back, std::ios::binary);
    Bytes written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, source);
    if (number == 852) {
      // kbd's own reader (the one setfont uses) sees the same table.
      std::string listing = dir_ + "/table.txt";
      ASSERT_EQ(std::system(("psfxtable -i " + back + " -ot " + listing).c_str()), 0)
          << "psfxtable (Debian's kbd) missing?";
      std::ifstream text(listing);
      std::string all((std::istreambuf_iterator<char>(text)), {});
      for (const char* line : {"0x088\tU+0142", "0x0a5\tU+0105", "0x0f5\tU+00a7", "0x001\tU+263a"})
        EXPECT_NE(all.find(line), std::string::npos) << line << " in\n" << all;
    }
  }
}

TEST_F(ConverterTest, AStandInForACharacterTwoBytesShowIsNotACopyOfItself) {
  // § is 15h and F5h in code page 852; offered only as a stand-in, it fills
  // both, though the two then hold the same glyph.
  std::string font = Write("f.psfu", MakePsf2(8, 16, {{Framed(5), {0x2042, 0x00A7}}}));
  MappingReport report;
  GlyphTable table = MapToCodePage(NormalizeToCell(ReadSourceFont(font)), nullptr,
                                   GetCodePage(852), &report);
  EXPECT_EQ(Slot(table, 0x15), Framed(5));
  EXPECT_EQ(Slot(table, 0xf5), Framed(5));
  EXPECT_TRUE(report.rejected_stand_ins.empty());
}
