// Packed code-page fonts (.CPX): FreeDOS's own files unpack into whole CPI
// files holding the code pages their list names, damaged ones are refused
// with what is wrong, and methods, formats and filters the reader does not
// know are refused by name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <ucl/ucl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "font_source.h"

using namespace mirelap_font;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

uint32_t Le16(const Bytes& b, size_t at) { return b.at(at) | b.at(at + 1) << 8; }
uint32_t Le32(const Bytes& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }
void Set16(Bytes& b, size_t at, uint32_t v) { b[at] = v & 0xff; b[at + 1] = (v >> 8) & 0xff; }
void Set32(Bytes& b, size_t at, uint32_t v) { Set16(b, at, v & 0xffff); Set16(b, at + 2, v >> 16); }

// A FONT-layout CPI file as this test reads it, apart from the converter's
// reader: each code page with its fonts, each font's bitmaps.
struct CpiFont {
  int height, width, count;
  size_t bitmaps;  // offset
};
struct CpiPage {
  int number;
  std::string device;
  std::vector<CpiFont> fonts;
};
std::vector<CpiPage> WalkCpi(const Bytes& b, size_t* end) {
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "\xff" "FONT   ");
  EXPECT_EQ(Le16(b, 0x10), 1u);  // one pointer
  EXPECT_EQ(b.at(0x12), 1);      // of type 1
  size_t info = Le32(b, 0x13), entry = info + 2;
  std::vector<CpiPage> pages(Le16(b, info));
  *end = 0;
  for (size_t k = 0; k < pages.size(); ++k) {
    CpiPage& page = pages[k];
    EXPECT_EQ(Le16(b, entry), 0x1cu) << "entry size, page " << k;
    EXPECT_EQ(Le16(b, entry + 6), 1u) << "a screen font, page " << k;
    page.device.assign(b.begin() + entry + 8, b.begin() + entry + 16);
    page.number = static_cast<int>(Le16(b, entry + 0x10));
    size_t data = Le32(b, entry + 0x18);
    EXPECT_EQ(Le16(b, data), 1u);
    size_t at = data + 6;
    for (uint32_t f = 0, n = Le16(b, data + 2); f < n; ++f) {
      CpiFont font{b.at(at), b.at(at + 1), static_cast<int>(Le16(b, at + 4)), at + 6};
      page.fonts.push_back(font);
      at += 6 + static_cast<size_t>(font.count) * font.height * ((font.width + 7) / 8);
    }
    EXPECT_EQ(Le16(b, data + 4), at - data - 6) << "the fonts' length, page " << k;
    *end = std::max(*end, at);
    if (k + 1 < pages.size()) entry = Le32(b, entry + 2);
  }
  return pages;
}

// CODEPAGE.TXT: a line "EGA5", a line of dashes, then "852 - Latin-2" lines.
std::map<std::string, std::set<int>> CodePageList(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, std::set<int>> list;
  std::string line, file;
  std::regex heading("(EGA[0-9]*)"), page(" *([0-9]+) - .*");
  std::smatch m;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::regex_match(line, m, heading)) file = m[1];
    else if (!file.empty() && std::regex_match(line, m, page)) list[file].insert(std::stoi(m[1]));
  }
  return list;
}

std::string CpxDir() { return MIRELAP_CPX_DIR; }

class CpxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mirelap-cpx-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string Write(const std::string& name, const Bytes& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  int Run(const std::string& arguments, std::string* errors) {
    std::string log = dir_ + "/stderr.txt";
    int status = std::system((std::string(MIRELAP_FONT_TOOL) + " " + arguments + " 2>" + log).c_str());
    std::ifstream in(log);
    errors->assign(std::istreambuf_iterator<char>(in), {});
    return WEXITSTATUS(status);
  }
  std::string dir_;
};

// The UPX header of a packed .COM at `at`, its own checksum made right again
// after a field was changed.
void FixHeaderChecksum(Bytes& b, size_t at) {
  unsigned sum = 0;
  for (size_t i = 4; i < 21; ++i) sum += b[at + i];
  b[at + 21] = sum % 251;
}

// A packed .COM as the packer makes one: a stub, the header, the data packed
// with UCL (`method` is the packer's number, 2-10) after the 16-bit call
// filter `filter`, and a few bytes standing for the decompressor.
Bytes PackCom(Bytes data, int method, int filter) {
  if (filter) {
    bool e8 = filter % 3 != 2, e9 = filter % 3 != 1, high_first = filter >= 4;
    for (size_t at = 0; at + 4 <= data.size(); ++at) {
      if (!((e8 && data[at] == 0xe8) || (e9 && data[at] == 0xe9))) continue;
      uint32_t value = (Le16(data, at + 1) + at + 1 + 0x100) & 0xffff;
      data[at + 1] = high_first ? value >> 8 : value & 0xff;
      data[at + 2] = high_first ? value & 0xff : value >> 8;
      at += 2;
    }
  }
  EXPECT_EQ(ucl_init(), UCL_E_OK);
  Bytes packed(data.size() + data.size() / 8 + 256);
  ucl_uint packed_size = static_cast<ucl_uint>(packed.size());
  ucl_compress_config_t config;
  std::memset(&config, 0xff, sizeof config);
  int variant = (method - 2) / 3, width = (method - 2) % 3;  // 2B/2D/2E; 32/8/16-bit
  config.bb_size = width == 0 ? 32 : width == 1 ? 8 : 16;
  auto compress = variant == 0 ? ucl_nrv2b_99_compress : variant == 1 ? ucl_nrv2d_99_compress
                                                                       : ucl_nrv2e_99_compress;
  EXPECT_EQ(compress(data.data(), static_cast<ucl_uint>(data.size()), packed.data(), &packed_size,
                     nullptr, 8, &config, nullptr), UCL_E_OK);
  packed.resize(packed_size);
  Bytes b(36, 0x90);  // the stub
  size_t at = b.size();
  b.resize(at + 22, 0);
  const uint8_t head[] = {'U', 'P', 'X', '!', 11, 1, static_cast<uint8_t>(method), 8};
  std::copy(std::begin(head), std::end(head), b.begin() + static_cast<std::ptrdiff_t>(at));
  Set32(b, at + 8, ucl_adler32(1, data.data(), static_cast<ucl_uint>(data.size())));
  Set32(b, at + 12, ucl_adler32(1, packed.data(), packed_size));
  Set16(b, at + 16, static_cast<uint32_t>(data.size()));
  Set16(b, at + 18, packed_size);
  b[at + 20] = static_cast<uint8_t>(filter);
  FixHeaderChecksum(b, at);
  b.insert(b.end(), packed.begin(), packed.end());
  b.insert(b.end(), 60, 0xc3);  // the decompressor
  return b;
}

}  // namespace

// Every file FreeDOS ships unpacks into a CPI file that holds exactly the
// code pages its list names, each with 8x16, 8x14 and 8x8 fonts of 256
// characters and the editor's note after them, and the converter reads each of
// them. Later code pages are only reached when the filter is undone: in
// EGA.CPX it changed the pointer to the fifth code page's entry.
TEST_F(CpxTest, FreeDosFilesUnpackToTheCodePagesTheirListNames) {
  auto list = CodePageList(CpxDir() + "/CODEPAGE.TXT");
  ASSERT_EQ(list.size(), 18u);
  for (const auto& [file, numbers] : list) {
    SCOPED_TRACE(file);
    std::string path = CpxDir() + "/" + file + ".CPX";
    Bytes cpi = UnpackUpxCom(path, ReadBytes(path));
    size_t end = 0;
    std::vector<CpiPage> pages = WalkCpi(cpi, &end);
    // After the fonts, to the last byte: the note of the editor that made them.
    std::string tail(cpi.begin() + static_cast<std::ptrdiff_t>(end), cpi.end());
    EXPECT_EQ(tail.rfind("\r\nThis font file has been created/edited by CPIadd", 0), 0u) << tail;
    EXPECT_EQ(tail.substr(tail.size() - 19), "at your own risk.\r\n");
    std::set<int> found;
    for (const CpiPage& page : pages) {
      found.insert(page.number);
      EXPECT_EQ(page.device, "EGA     ");
      ASSERT_EQ(page.fonts.size(), 3u) << page.number;
      for (size_t f = 0; f < 3; ++f) {
        const int heights[] = {16, 14, 8};
        EXPECT_EQ(page.fonts[f].height, heights[f]) << page.number;
        EXPECT_EQ(page.fonts[f].width, 8);
        EXPECT_EQ(page.fonts[f].count, 256);
      }
    }
    EXPECT_EQ(found, numbers);
    for (const CpiPage& page : pages) {
      SourceFont font = ReadSourceFont(path, page.number);
      ASSERT_EQ(font.glyphs.size(), 256u);
      EXPECT_EQ(font.glyph_order_code_page, page.number);
      const size_t bitmaps = page.fonts[0].bitmaps;
      for (int c = 0; c < 256; ++c)
        for (int row = 0; row < 16; ++row) {
          uint8_t bits = 0;
          for (int column = 0; column < 8; ++column)
            bits |= font.glyphs[c].pixels[row][column] << (7 - column);
          ASSERT_EQ(bits, cpi[bitmaps + 16 * c + row]) << page.number << " glyph " << c;
        }
    }
  }
}

// The command line: code page 852 from EGA.CPX gives its 8x16 glyphs as they
// are, with nothing reported.
TEST_F(CpxTest, ConvertWritesTheCodePageOfACpxFile) {
  std::string path = CpxDir() + "/EGA.CPX", errors;
  ASSERT_EQ(Run("convert --code-page 852 " + path + " " + dir_ + "/EGA852.F16", &errors), 0) << errors;
  EXPECT_EQ(errors, "");
  Bytes cpi = UnpackUpxCom(path, ReadBytes(path));
  size_t end;
  std::vector<CpiPage> pages = WalkCpi(cpi, &end);
  auto page = std::find_if(pages.begin(), pages.end(), [](const CpiPage& p) { return p.number == 852; });
  ASSERT_NE(page, pages.end());
  Bytes expected(cpi.begin() + page->fonts[0].bitmaps, cpi.begin() + page->fonts[0].bitmaps + 4096);
  EXPECT_EQ(ReadBytes(dir_ + "/EGA852.F16"), expected);
}

// Each NRV method UCL has, each 16-bit call filter: a file packed here reads
// back to the same bytes, with calls and jumps near both ends of the data
// (the last three bytes are never one) and some the filter leaves alone.
TEST_F(CpxTest, EveryNrvMethodAndCallFilterUnpacksToTheSameBytes) {
  Bytes data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 5));
  for (size_t at : {0, 5, 6, 9, 700, 1503, 2995}) data[at] = 0xe8;
  for (size_t at : {2, 12, 40, 1700, 2996, 2997, 2998, 2999}) data[at] = 0xe9;
  for (int method = 2; method <= 10; ++method)
    for (int filter = 0; filter <= 6; ++filter) {
      SCOPED_TRACE("method " + std::to_string(method) + " filter " + std::to_string(filter));
      Bytes packed = PackCom(data, method, filter);
      EXPECT_EQ(UnpackUpxCom("T.CPX", packed), data);
    }
}

// A truncated or damaged file is refused, and the message says what is wrong
// in which file; no output is written.
TEST_F(CpxTest, DamagedFilesAreRefusedWithWhatIsWrong) {
  const Bytes good = ReadBytes(CpxDir() + "/EGA.CPX");
  const size_t header = 36, data = header + 22, packed = Le16(good, header + 18);
  auto flipped = [&](size_t at) { Bytes b = good; b[at] ^= 0x10; return b; };
  auto field = [&](size_t at, uint32_t value, int bytes) {
    Bytes b = good;
    bytes == 2 ? Set16(b, header + at, value) : Set32(b, header + at, value);
    FixHeaderChecksum(b, header);
    return b;
  };
  // Damage the data, then make its checksum agree: only UCL can tell.
  Bytes bad_stream = good;
  std::fill(bad_stream.begin() + data + 100, bad_stream.begin() + data + 140, 0xff);
  Set32(bad_stream, header + 12, ucl_adler32(1, bad_stream.data() + data, packed));
  FixHeaderChecksum(bad_stream, header);
  struct Case { std::string name; Bytes bytes; std::string message; };
  const std::vector<Case> cases = {
      {"cut-in-data.cpx", Bytes(good.begin(), good.begin() + data + packed / 2),
       "truncated: the header gives 6312 bytes of packed data from offset 58, the file has 3156"},
      {"cut-in-header.cpx", Bytes(good.begin(), good.begin() + header + 12), "truncated in its UPX header"},
      {"flipped-data.cpx", flipped(data + packed / 3),
       "the packed data is damaged (its Adler-32 checksum is"},
      {"flipped-size.cpx", flipped(header + 16), "the UPX header is damaged (its checksum is 163"},
      {"flipped-adler.cpx", field(8, Le32(good, header + 8) ^ 0x100, 4),
       "the unpacked data is damaged (its Adler-32 checksum is 3ABD126Fh, the header says 3ABD136Fh)"},
      {"bad-stream.cpx", bad_stream, "the packed data does not unpack with NRV2B (16-bit) (UCL error"},
      {"longer.cpx", field(16, 60000, 2),
       "does not unpack with NRV2B (16-bit) (58880 bytes, the header says 60000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string errors;
    EXPECT_EQ(Run("convert --code-page 852 " + Write(c.name, c.bytes) + " " + dir_ + "/OUT.F16", &errors), 1);
    EXPECT_NE(errors.find(c.name + ": UPX-packed file: " ), std::string::npos) << errors;
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    struct stat info;
    EXPECT_NE(stat((dir_ + "/OUT.F16").c_str(), &info), 0);
  }
}

// What the reader does not know is named in the refusal, whatever else is
// right with the file.
TEST_F(CpxTest, UnsupportedMethodsFormatsFiltersAndVersionsAreRefusedByName) {
  const Bytes good = ReadBytes(CpxDir() + "/EGA.CPX");
  auto with = [&](size_t at, uint8_t value) {
    Bytes b = good;
    b[36 + at] = value;
    FixHeaderChecksum(b, 36);
    return b;
  };
  Bytes exe = {'M', 'Z', 0x90, 0};
  exe.resize(600, 0);
  std::copy_n("UPX!", 4, exe.begin() + 500);
  Bytes program = PackCom(Bytes(2000, 0x90), 4, 0);  // a packed program, not a font
  struct Case { std::string name; Bytes bytes; std::string message; };
  const std::vector<Case> cases = {
      {"lzma.cpx", with(6, 14), "compression method 14 (LZMA) is not supported"},
      {"deflate.cpx", with(6, 15), "compression method 15 (deflate) is not supported"},
      {"method-99.cpx", with(6, 99), "compression method 99 (unknown) is not supported"},
      {"exe.cpx", with(5, 3), "format 3 (DOS .EXE) is not supported"},
      {"filter-26.cpx", with(20, 0x26), "filter 26h is not supported"},
      {"version-9.cpx", with(4, 9), "UPX header version 9 (before 10) is not supported"},
      {"packed.exe", exe, "its UPX header lies at offset 500, not in the first 128 bytes"},
      {"program.com", program, "a UPX-packed program, not a packed code-page font file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string errors;
    EXPECT_EQ(Run("convert " + Write(c.name, c.bytes) + " " + dir_ + "/OUT.F16", &errors), 1);
    EXPECT_NE(errors.find(c.name + ": "), std::string::npos) << errors;
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
}
