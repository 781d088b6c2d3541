// mirelap-font: turns bitmap fonts into the 4096-byte code page 437 glyph
// tables that Mirelap loads, and draws pictures of such tables.
#include <cstdio>
#include <cstring>
#include <string>

#include "font_source.h"

using namespace mirelap_font;

namespace {

const char kUsage[] =
    "usage:\n"
    "  mirelap-font convert [--fallback FONT] [--unicode-map MAP] [--assume-cp437]\n"
    "                       [--complete] [--quiet] INPUT OUTPUT\n"
    "      Writes OUTPUT (NAME.F16 or NAME.BIN): 256 glyphs of 8 x 16 pixels in\n"
    "      code page 437 order. INPUT: PSF1 or PSF2 (plain or .gz), PCF or BDF,\n"
    "      or a GNU Unifont .hex file. Characters INPUT lacks are taken from the\n"
    "      fallback FONT when one is given; --complete refuses to write a table\n"
    "      with any character left blank. A PSF font without a Unicode table\n"
    "      needs --unicode-map (a screen font map such as\n"
    "      /usr/share/consoletrans/cp850.sfm.gz) or --assume-cp437 (its glyph c\n"
    "      is code page 437 character c).\n"
    "  mirelap-font sheet TABLE OUTPUT.png\n"
    "      Draws the 256 glyphs of a 4096-byte table as a 16 x 16 grid.\n"
    "  mirelap-font contact OUTPUT.png LABEL=TABLE...\n"
    "      Draws one sample line per table, each in its own glyphs.\n";

std::string Utf8(uint32_t c) {
  std::string s;
  if (c < 0x80) s += static_cast<char>(c);
  else if (c < 0x800) { s += char(0xc0 | (c >> 6)); s += char(0x80 | (c & 0x3f)); }
  else { s += char(0xe0 | (c >> 12)); s += char(0x80 | ((c >> 6) & 0x3f)); s += char(0x80 | (c & 0x3f)); }
  return s;
}

std::string SlotList(const std::vector<int>& slots) {
  std::string text;
  for (int slot : slots) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, " %02Xh(U+%04X %s)", slot, kCodePage437[slot],
                  Utf8(kCodePage437[slot]).c_str());
    text += buffer;
  }
  return text;
}

int Convert(int argc, char** argv) {
  std::string fallback_path, map_path;
  bool complete = false, quiet = false, assume_cp437 = false;
  std::vector<std::string> files;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--fallback" && i + 1 < argc) fallback_path = argv[++i];
    else if (arg == "--unicode-map" && i + 1 < argc) map_path = argv[++i];
    else if (arg == "--assume-cp437") assume_cp437 = true;
    else if (arg == "--complete") complete = true;
    else if (arg == "--quiet") quiet = true;
    else if (!arg.empty() && arg[0] == '-') throw FontError("unknown option " + arg + "\n" + kUsage);
    else files.push_back(arg);
  }
  if (files.size() != 2) throw FontError(std::string("convert needs INPUT and OUTPUT\n") + kUsage);
  SourceFont source = ReadSourceFont(files[0]);
  if (!map_path.empty()) ApplyUnicodeMap(source, map_path);
  else if (assume_cp437 && !source.has_unicode_table) source.code_page_437_order = true;
  else if (!source.has_unicode_table)
    throw FontError(files[0] + ": no Unicode table, so which glyph is which is unknown; "
                    "give --unicode-map MAP or --assume-cp437");
  SourceFont font = NormalizeToCell(source);
  SourceFont fallback;
  if (!fallback_path.empty()) {
    SourceFont source_fallback = ReadSourceFont(fallback_path);
    if (!source_fallback.has_unicode_table)
      throw FontError(fallback_path + ": a fallback font needs a Unicode table");
    fallback = NormalizeToCell(source_fallback);
  }
  MappingReport report;
  GlyphTable table = MapToCodePage437(font, fallback_path.empty() ? nullptr : &fallback, &report);
  if (!quiet) {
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
      std::fprintf(stderr, "%s: the font's line characters are incomplete; all of B3h-DAh "
                   "come from the fallback\n", files[0].c_str());
    if (!report.from_fallback.empty())
      std::fprintf(stderr, "%s: taken from %s:%s\n", files[0].c_str(), fallback_path.c_str(),
                   SlotList(report.from_fallback).c_str());
  }
  if (!report.unmapped_slots.empty()) {
    std::fprintf(stderr, "%s: %zu characters not found, left blank:%s\n", files[0].c_str(),
                 report.unmapped_slots.size(), SlotList(report.unmapped_slots).c_str());
    if (complete) throw FontError(files[1] + ": not written (--complete)");
  }
  WriteFileAtomically(files[1], table);
  return 0;
}

int Sheet(int argc, char** argv) {
  if (argc != 2) throw FontError(std::string("sheet needs TABLE and OUTPUT.png\n") + kUsage);
  WriteFileAtomically(argv[1], RenderGlyphSheetPng(ReadGlyphTable(argv[0])));
  return 0;
}

int Contact(int argc, char** argv) {
  if (argc < 2) throw FontError(std::string("contact needs OUTPUT.png and LABEL=TABLE\n") + kUsage);
  std::vector<ContactEntry> fonts;
  for (int i = 1; i < argc; ++i) {
    const char* equals = std::strchr(argv[i], '=');
    if (!equals) throw FontError(std::string(argv[i]) + ": LABEL=TABLE expected");
    fonts.push_back({std::string(argv[i], static_cast<size_t>(equals - argv[i])), ReadGlyphTable(equals + 1)});
  }
  WriteFileAtomically(argv[0], RenderContactSheetPng(fonts));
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
