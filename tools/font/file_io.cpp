// Reading fonts from disk (plain or gzip) and writing outputs whole or not at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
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

}  // namespace

SourceFont ReadSourceFont(const std::string& path, int code_page, int height) {
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  if (bytes.size() >= 2 && bytes[0] == 0x36 && bytes[1] == 0x04) return ReadPsf(path, bytes);
  if (bytes.size() >= 4 && bytes[0] == 0x72 && bytes[1] == 0xb5 && bytes[2] == 0x4a &&
      bytes[3] == 0x86)
    return ReadPsf(path, bytes);
  if (StartsWith(bytes, "\xff" "FONT") || StartsWith(bytes, "\x7f" "DRFONT"))
    return ReadCpi(path, bytes, code_page, height);
  // FreeDOS ships its code-page fonts as .CPX files: CPI files packed by UPX
  // into small programs.
  std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 4096));
  if (head.find("UPX!") != std::string::npos)
    throw FontError(path + ": a UPX-packed file (a .CPX code-page font?); unpack it into a "
                    ".CPI file first (upx -d), no unpacker comes with this tool");
  if (LooksLikeHex(bytes)) return ReadHex(path, bytes);
  if (bytes.empty()) throw FontError(path + ": empty file");
  // A headerless file of 256 glyphs of 16, 14 or 8 bytes: a Mirelap table
  // (neither BDF text nor a PCF file).
  if (TableHeight(bytes.size()) && !StartsWith(bytes, "STARTFONT") &&
      !StartsWith(bytes, "\x01" "fcp"))
    return ReadTable(path, bytes, code_page);
  return ReadWithFreeType(path, code_page);
}

}  // namespace mirelap_font
