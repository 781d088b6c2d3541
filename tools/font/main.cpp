// mirelap-font: turns bitmap fonts into the 4096-byte glyph tables that
// Mirelap loads, in the DOS code page of the user's screen, or into a PSF2
// font for the Linux console, and draws pictures of such tables.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "font_source.h"

using namespace mirelap_font;

namespace {

const char kUsage[] =
    "usage:\n"
    "  mirelap-font convert [--code-page N] [--input-code-page N] [--to mirelap|psf]\n"
    "                       [--height 16|14|8] [--fallback FONT] [--unicode-map MAP]\n"
    "                       [--assume-cp437] [--raw] [--complete] [--quiet] INPUT OUTPUT\n"
    "      Writes OUTPUT (NAME.F16 or NAME.BIN): 256 glyphs of 8 x 16 pixels in\n"
    "      the order of DOS code page N (437 unless given: 737, 775, 850, 852,\n"
    "      855, 857, 860, 861, 862, 863, 865, 866, 869, ...). --to psf writes a\n"
    "      PSF2 font with a Unicode table instead, for the Linux console.\n"
    "      INPUT: PSF1 or PSF2 (plain or .gz), PCF or BDF, a GNU Unifont .hex\n"
    "      file, a DOS code-page font file (.CPI, or FreeDOS's packed .CPX: its\n"
    "      8 x 16 font of code page --input-code-page, which is N unless\n"
    "      given) or a raw table of 256 glyphs of 8, 14 or 16 lines (2048,\n"
    "      3584 or 4096 bytes, a Mirelap table among them; its glyphs in the\n"
    "      order of --input-code-page), named .F08, .F14, .F16 or .BIN, or any\n"
    "      name with --raw. Characters INPUT lacks are taken from the fallback\n"
    "      FONT when one is given;\n"
    "      --complete refuses to write a table with any character left blank.\n"
    "      A PSF font without a Unicode table needs --unicode-map (a screen font\n"
    "      map such as /usr/share/consoletrans/cp850.sfm.gz), --assume-cp437\n"
    "      (its glyph c is code page 437 character c) or --input-code-page.\n"
    "  mirelap-font sheet TABLE OUTPUT.png\n"
    "      Draws the 256 glyphs of a table (16, 14 or 8 lines) as a 16 x 16 grid.\n"
    "  mirelap-font contact [--code-page N] OUTPUT.png LABEL=TABLE...\n"
    "      Draws one sample line per table, each in its own glyphs.\n";

std::string Utf8(uint32_t c) {
  std::string s;
  if (c < 0x80) s += static_cast<char>(c);
  else if (c < 0x800) { s += char(0xc0 | (c >> 6)); s += char(0x80 | (c & 0x3f)); }
  else { s += char(0xe0 | (c >> 12)); s += char(0x80 | ((c >> 6) & 0x3f)); s += char(0x80 | (c & 0x3f)); }
  return s;
}

std::string SlotList(const std::vector<int>& slots, const CodePage& code_page) {
  std::string text;
  for (int slot : slots) {
    char buffer[48];
    uint32_t c = code_page.code_points[slot];
    if (c) std::snprintf(buffer, sizeof buffer, " %02Xh(U+%04X %s)", slot, c, Utf8(c).c_str());
    else std::snprintf(buffer, sizeof buffer, " %02Xh", slot);
    text += buffer;
  }
  return text;
}

int ParseCodePage(const std::string& text) {
  char* end = nullptr;
  long number = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || number <= 0 || number > 65535)
    throw FontError("--code-page needs a code page number such as 852, not '" + text + "'");
  GetCodePage(static_cast<int>(number));  // an unknown one fails here, before any file is read
  return static_cast<int>(number);
}

// Refuses an output that cannot be written before any work is done: its
// folder must exist and take a new file (made and removed again here), and
// the output itself must not be a folder.
void CheckOutput(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    throw FontError(path + ": cannot create the output: it is a folder");
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string probe = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) +
                      ".mirelap-font-XXXXXX";
  std::vector<char> name(probe.begin(), probe.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0)
    throw FontError(path + ": cannot create the output in " + folder + ": " + std::strerror(errno));
  close(fd);
  unlink(name.data());
}

// The characters of Mirelap's window frame (╒ ═ ╕ │ ╘ ╛) and the other line
// characters left blank, where they are in the code page.
bool FrameCharacterLeftBlank(const std::vector<int>& blank, const CodePage& code_page) {
  for (int slot : blank) {
    uint32_t c = code_page.code_points[slot];
    if (c >= 0x2500 && c <= 0x257f) return true;
  }
  return false;
}

int Convert(int argc, char** argv) {
  std::string fallback_path, map_path, output_format = "mirelap";
  bool complete = false, quiet = false, assume_cp437 = false, raw_table = false;
  int code_page = 437, input_code_page = 0, height = kGlyphRows;
  std::vector<std::string> files;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--fallback" && i + 1 < argc) fallback_path = argv[++i];
    else if (arg == "--code-page" && i + 1 < argc) code_page = ParseCodePage(argv[++i]);
    else if (arg == "--input-code-page" && i + 1 < argc) input_code_page = ParseCodePage(argv[++i]);
    else if (arg == "--to" && i + 1 < argc) {
      output_format = argv[++i];
      if (output_format != "mirelap" && output_format != "psf")
        throw FontError("--to takes mirelap or psf, not '" + output_format + "'");
    }
    else if (arg == "--height" && i + 1 < argc) {
      std::string text = argv[++i];
      height = text == "16" ? 16 : text == "14" ? 14 : text == "8" ? 8 : 0;
      if (!height) throw FontError("--height takes 16, 14 or 8 (lines per glyph), not '" + text + "'");
    }
    else if (arg == "--unicode-map" && i + 1 < argc) map_path = argv[++i];
    else if (arg == "--assume-cp437") assume_cp437 = true;
    else if (arg == "--raw") raw_table = true;
    else if (arg == "--complete") complete = true;
    else if (arg == "--quiet") quiet = true;
    else if (!arg.empty() && arg[0] == '-') throw FontError("unknown option " + arg + "\n" + kUsage);
    else files.push_back(arg);
  }
  if (files.size() != 2) throw FontError(std::string("convert needs INPUT and OUTPUT\n") + kUsage);
  const CodePage& page = GetCodePage(code_page);
  CheckOutput(files[1]);
  SourceFont source = ReadSourceFont(files[0], input_code_page ? input_code_page : code_page, raw_table, height);
  if (!map_path.empty()) ApplyUnicodeMap(source, map_path);
  else if (!source.has_unicode_table && (assume_cp437 || input_code_page))
    source.glyph_order_code_page = input_code_page ? input_code_page : 437;
  else if (!source.has_unicode_table)
    throw FontError(files[0] + ": no Unicode table, so which glyph is which is unknown; "
                    "give --unicode-map MAP, --assume-cp437 or --input-code-page N");
  SourceFont font = NormalizeToCell(source, height);
  SourceFont fallback;
  if (!fallback_path.empty()) {
    SourceFont source_fallback = ReadSourceFont(fallback_path, code_page, false, height);
    if (!source_fallback.has_unicode_table)
      throw FontError(fallback_path + ": a fallback font needs a Unicode table");
    fallback = NormalizeToCell(source_fallback, height);
  }
  MappingReport report;
  GlyphTable table = MapToCodePage(font, fallback_path.empty() ? nullptr : &fallback, page, &report);
  auto SlotList = [&](const std::vector<int>& slots) { return ::SlotList(slots, page); };
  if (!quiet) {
    if (!report.undefined_slots.empty())
      std::fprintf(stderr, "%s: not characters of code page %d, left blank:%s\n", files[0].c_str(),
                   code_page, SlotList(report.undefined_slots).c_str());
    if (!report.rejected_stand_ins.empty())
      std::fprintf(stderr, "%s: stand-ins refused (copies of another glyph):%s\n",
                   files[0].c_str(), SlotList(report.rejected_stand_ins).c_str());
    if (!report.short_lines.empty())
      std::fprintf(stderr, "%s: line glyphs refused (they miss a cell edge):%s\n",
                   files[0].c_str(), SlotList(report.short_lines).c_str());
    if (!report.blank_glyphs.empty())
      std::fprintf(stderr, "%s: empty glyphs refused:%s\n", files[0].c_str(),
                   SlotList(report.blank_glyphs).c_str());
    if (!report.line_set_replaced.empty())
      std::fprintf(stderr, "%s: the font's line characters are incomplete; all of them "
                   "come from the fallback:%s\n", files[0].c_str(),
                   SlotList(report.line_set_replaced).c_str());
    if (!report.from_fallback.empty())
      std::fprintf(stderr, "%s: taken from %s:%s\n", files[0].c_str(), fallback_path.c_str(),
                   SlotList(report.from_fallback).c_str());
    if (!report.soft_hyphen_as_hyphen.empty())
      std::fprintf(stderr, "%s: the soft hyphen shows as the hyphen:%s\n", files[0].c_str(),
                   SlotList(report.soft_hyphen_as_hyphen).c_str());
  }
  if (!report.unmapped_slots.empty()) {
    std::fprintf(stderr, "%s: %zu characters not found, left blank:%s\n", files[0].c_str(),
                 report.unmapped_slots.size(), SlotList(report.unmapped_slots).c_str());
    if (FrameCharacterLeftBlank(report.unmapped_slots, page)) {
      if (fallback_path.empty())
        std::fprintf(stderr, "%s: line characters are blank, so Mirelap's window would show "
                     "no frame; give --fallback FONT to fill them (for example GNU Unifont's "
                     "unifont.hex)\n", files[0].c_str());
      else
        std::fprintf(stderr, "%s: line characters are blank in %s too, so Mirelap's window "
                     "would show no frame; give a --fallback FONT that has them\n",
                     files[0].c_str(), fallback_path.c_str());
    }
    if (complete) throw FontError(files[1] + ": not written (--complete)");
  }
  WriteFileAtomically(files[1], output_format == "psf" ? WritePsf2(table, page) : table);
  return 0;
}

int Sheet(int argc, char** argv) {
  if (argc != 2) throw FontError(std::string("sheet needs TABLE and OUTPUT.png\n") + kUsage);
  CheckOutput(argv[1]);
  WriteFileAtomically(argv[1], RenderGlyphSheetPng(ReadGlyphTable(argv[0])));
  return 0;
}

int Contact(int argc, char** argv) {
  int code_page = 437;
  if (argc >= 2 && !std::strcmp(argv[0], "--code-page")) {
    code_page = ParseCodePage(argv[1]);
    argc -= 2;
    argv += 2;
  }
  if (argc < 2) throw FontError(std::string("contact needs OUTPUT.png and LABEL=TABLE\n") + kUsage);
  CheckOutput(argv[0]);
  std::vector<ContactEntry> fonts;
  for (int i = 1; i < argc; ++i) {
    const char* equals = std::strchr(argv[i], '=');
    if (!equals) throw FontError(std::string(argv[i]) + ": LABEL=TABLE expected");
    fonts.push_back({std::string(argv[i], static_cast<size_t>(equals - argv[i])), ReadGlyphTable(equals + 1)});
  }
  WriteFileAtomically(argv[0], RenderContactSheetPng(fonts, GetCodePage(code_page)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  try {
    std::string command = argv[1];
    if (command == "convert") return Convert(argc - 2, argv + 2);
    if (command == "sheet") return Sheet(argc - 2, argv + 2);
    if (command == "contact") return Contact(argc - 2, argv + 2);
    std::fprintf(stderr, "mirelap-font: unknown command %s\n%s", argv[1], kUsage);
    return 2;
  } catch (const FontError& error) {
    std::fprintf(stderr, "mirelap-font: %s\n", error.what());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "mirelap-font: %s\n", error.what());
    return 1;
  }
}
