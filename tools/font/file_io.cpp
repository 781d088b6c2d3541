// Reading fonts from disk (plain or gzip) and writing outputs whole or not at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "font_source.h"

namespace mirelap_font {

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    throw FontError(path + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw FontError(path + ": not a regular file");
  // gzread passes a file that is not gzip through unchanged, so one path
  // serves both kinds.
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) throw FontError(path + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  for (;;) {
    int count = gzread(file, buffer, sizeof buffer);
    if (count < 0) {
      int code = 0;
      std::string message = gzerror(file, &code);
      gzclose(file);
      throw FontError(path + ": cannot read: " + message);
    }
    if (count == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + count);
    if (bytes.size() > (256u << 20)) {
      gzclose(file);
      throw FontError(path + ": larger than 256 MB, not a bitmap font");
    }
  }
  int code = 0;
  const char* message = gzerror(file, &code);
  // A gzip stream cut short reads as a clean end of file with Z_BUF_ERROR.
  if (code != Z_OK && code != Z_STREAM_END) {
    std::string text = message;
    gzclose(file);
    throw FontError(path + ": truncated or damaged gzip data (" + text + ")");
  }
  gzclose(file);
  return bytes;
}

void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string temp = path + ".tmp-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) throw FontError(path + ": cannot create: " + std::strerror(errno));
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      close(fd);
      unlink(name.data());
      throw FontError(path + ": cannot write: " + std::strerror(error));
    }
    done += static_cast<size_t>(written);
  }
  if (fsync(fd) != 0 || close(fd) != 0) {
    int error = errno;
    unlink(name.data());
    throw FontError(path + ": cannot write: " + std::strerror(error));
  }
  if (rename(name.data(), path.c_str()) != 0) {
    int error = errno;
    unlink(name.data());
    throw FontError(path + ": cannot write: " + std::strerror(error));
  }
}

GlyphTable ReadGlyphTable(const std::string& path) {
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  if (!TableHeight(bytes.size()))
    throw FontError(path + ": " + std::to_string(bytes.size()) +
                    " bytes; a glyph table has 4096, 3584 or 2048 (256 glyphs of 16, 14 or 8 bytes)");
  return bytes;
}

namespace {

bool LooksLikeHex(const std::vector<uint8_t>& bytes) {
  // "0041:" followed by hex digits: GNU Unifont's line format.
  size_t i = 0;
  while (i < bytes.size() && std::isxdigit(bytes[i])) ++i;
  return i >= 4 && i <= 8 && i < bytes.size() && bytes[i] == ':';
}

bool StartsWith(const std::vector<uint8_t>& bytes, const std::string& text) {
  return bytes.size() >= text.size() &&
         std::equal(text.begin(), text.end(), bytes.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

uint32_t Little32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A PCF file: "\1fcp", a count of tables, then per table its type, format,
// size and offset. FreeType takes a cut or damaged one for an unknown
// format; here the table of contents says what is wrong. The header and the
// list must be whole; a table that runs past the end is only named once
// FreeType has refused the file, since X11's own files give the last table
// a size some bytes past their end (xfonts-base's 7x14B.pcf: 28 bytes).
std::string PcfWhere(const std::string& path) {
  return path + ": a truncated or damaged PCF file: ";
}

void CheckPcfHeader(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 8) throw FontError(PcfWhere(path) + "its header is cut short");
  uint32_t count = Little32(bytes, 4);
  if (count == 0 || count > 64)
    throw FontError(PcfWhere(path) + "its header gives " + std::to_string(count) + " tables");
  if (8 + size_t(count) * 16 > bytes.size())
    throw FontError(PcfWhere(path) + "its list of " + std::to_string(count) +
                    " tables runs past the end");
}

std::string PcfTablePastTheEnd(const std::vector<uint8_t>& bytes) {
  uint32_t count = Little32(bytes, 4);
  for (uint32_t i = 0; i < count; ++i) {
    size_t entry = 8 + size_t(i) * 16;
    uint64_t size = Little32(bytes, entry + 8), offset = Little32(bytes, entry + 12);
    if (offset + size > bytes.size())
      return "table " + std::to_string(i + 1) + " of " + std::to_string(count) + " ends at byte " +
             std::to_string(offset + size) + ", the file has " + std::to_string(bytes.size());
  }
  return "";
}

// The file name's extension, upper case, without a trailing ".gz".
std::string Extension(std::string path) {
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.size() > 3 && lower.compare(lower.size() - 3, 3, ".gz") == 0) path.resize(path.size() - 3);
  size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return extension;
}

// The glyph height of a raw table by its name: .F08, .F14, .F16 (DOS's
// names for 8-, 14- and 16-line fonts) say it; .BIN, Mirelap's other name
// and a common one for other files too, takes any of the three sizes and
// leaves a file of another size to the other readers. 0: not a raw table's
// name.
int RawTableHeightByName(const std::string& extension) {
  if (extension == ".F08" || extension == ".F8") return 8;
  if (extension == ".F14") return 14;
  if (extension == ".F16") return 16;
  if (extension == ".BIN") return -1;
  return 0;
}

bool IsRawTableSize(size_t size) {
  return size == kGlyphCount * 8u || size == kGlyphCount * 14u || size == kGlyphCount * 16u;
}

std::string Thousands(size_t n) {
  std::string digits = std::to_string(n), text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

}  // namespace

const char kAcceptedFormats[] =
    "PSF1, PSF2, PCF, BDF, a GNU Unifont .hex file, a DOS code-page font (.CPI, or FreeDOS's "
    "packed .CPX), or a raw "
    "table of 256 glyphs of 8, 14 or 16 lines (2,048, 3,584 or 4,096 bytes, named .F08, "
    ".F14, .F16 or .BIN, or any name with --raw)";

SourceFont ReadSourceFont(const std::string& path, int code_page, bool raw_table, int height) {
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  if (raw_table) {
    if (!IsRawTableSize(bytes.size()))
      throw FontError(path + ": " + Thousands(bytes.size()) + " bytes; a raw table (--raw) has "
                      "2,048, 3,584 or 4,096 (256 glyphs of 8, 14 or 16 lines)");
    return ReadTable(path, bytes, code_page);
  }
  if (bytes.size() >= 2 && bytes[0] == 0x36 && bytes[1] == 0x04) return ReadPsf(path, bytes);
  if (bytes.size() >= 4 && bytes[0] == 0x72 && bytes[1] == 0xb5 && bytes[2] == 0x4a &&
      bytes[3] == 0x86)
    return ReadPsf(path, bytes);
  if (StartsWith(bytes, "\xff" "FONT") || StartsWith(bytes, "\x7f" "DRFONT"))
    return ReadCpi(path, bytes, code_page, height);
  // FreeDOS ships its code-page fonts as .CPX files: CPI files packed by UPX
  // into small programs (cpx_reader.cpp).
  if (FindUpxHeader(bytes, 4096) != std::string::npos) {
    std::vector<uint8_t> unpacked = UnpackUpxCom(path, bytes);
    if (!StartsWith(unpacked, "\xff" "FONT") && !StartsWith(unpacked, "\x7f" "DRFONT"))
      throw FontError(path + ": a UPX-packed program, not a packed code-page font file");
    return ReadCpi(path, unpacked, code_page, height);
  }
  if (LooksLikeHex(bytes)) return ReadHex(path, bytes);
  if (bytes.empty()) throw FontError(path + ": empty file");
  if (StartsWith(bytes, "\x01" "fcp")) {
    CheckPcfHeader(path, bytes);
    try {
      return ReadWithFreeType(path, code_page, "PCF");
    } catch (const FontError& error) {
      // Only where FreeType could not open it (not for a font it read but
      // found unusable).
      std::string problem = PcfTablePastTheEnd(bytes);
      if (!problem.empty() && std::strstr(error.what(), ": a damaged PCF file"))
        throw FontError(PcfWhere(path) + problem);
      throw;
    }
  }
  if (StartsWith(bytes, "STARTFONT")) {
    std::string text(bytes.begin(), bytes.end());
    if (text.find("\nENDFONT") == std::string::npos)
      throw FontError(path + ": a truncated BDF file: no ENDFONT line");
    return ReadWithFreeType(path, code_page, "BDF");
  }
  // A headerless table of 256 glyphs: taken by its name and size only, so
  // that a text or any other file of the same size is not read as glyphs.
  int table_height = RawTableHeightByName(Extension(path));
  if (table_height > 0 && bytes.size() != size_t(kGlyphCount) * table_height)
    throw FontError(path + ": " + Thousands(bytes.size()) + " bytes; a raw table of " +
                    std::to_string(table_height) + " lines has " + Thousands(size_t(kGlyphCount) * table_height) +
                    " (256 glyphs of " + std::to_string(table_height) + " bytes)");
  if (table_height > 0 || (table_height < 0 && IsRawTableSize(bytes.size())))
    return ReadTable(path, bytes, code_page);
  std::string hint = IsRawTableSize(bytes.size())
                         ? "; it has a raw table's size: give --raw if it is one"
                         : "";
  return ReadWithFreeType(path, code_page, "", hint);
}

}  // namespace mirelap_font
