// Code-page font files packed into DOS programs (.CPX, as FreeDOS and SvarDOS
// ship them): a CPI file packed by UPX into a .COM. The file starts with a
// short entry stub that moves the program to the top of its segment, then the
// UPX header ("UPX!", 22 bytes for a .COM), the packed data, and the
// decompressor. The header gives the header version, the program format, the
// compression method, the unpacked and packed sizes, an Adler-32 checksum of
// each, the id of the filter applied before packing, and a checksum of the
// header itself (its bytes 4-20 added up, modulo 251).
//
// The packed data is NRV2-compressed; the UCL library decompresses it. The
// Adler-32 of the unpacked data is taken before the filter is undone, as the
// packer takes it after filtering. The filters of DOS programs are the
// 16-bit "call trick": each E8h (call) and/or E9h (jmp) byte is followed by a
// 16-bit operand that the packer turned into an absolute address (plus the
// operand's own offset and 100h, the program's load offset), stored low byte
// first or, for filters 4-6, high byte first. Undoing it takes that offset
// back off, scanning as the packer did: the operand bytes after a match are
// skipped, and the last three bytes are never a match.
#include <ucl/ucl.h>

#include <algorithm>
#include <cstdio>

#include "font_source.h"

namespace mirelap_font {

namespace {

constexpr int kComFormat = 1;
constexpr size_t kComHeaderBytes = 22;
// The stub is a few dozen bytes: the header lies within the first 128.
constexpr size_t kHeaderSearchBytes = 128;

struct Method {
  int id;
  const char* name;
  int (*decompress)(const ucl_bytep, ucl_uint, ucl_bytep, ucl_uintp, ucl_voidp);
};

// UPX's method numbers. A packed .COM uses the 16-bit NRV2B; the other NRV
// variants are read too, since UCL has them all.
const Method kMethods[] = {
    {2, "NRV2B (32-bit)", ucl_nrv2b_decompress_safe_le32},
    {3, "NRV2B (8-bit)", ucl_nrv2b_decompress_safe_8},
    {4, "NRV2B (16-bit)", ucl_nrv2b_decompress_safe_le16},
    {5, "NRV2D (32-bit)", ucl_nrv2d_decompress_safe_le32},
    {6, "NRV2D (8-bit)", ucl_nrv2d_decompress_safe_8},
    {7, "NRV2D (16-bit)", ucl_nrv2d_decompress_safe_le16},
    {8, "NRV2E (32-bit)", ucl_nrv2e_decompress_safe_le32},
    {9, "NRV2E (8-bit)", ucl_nrv2e_decompress_safe_8},
    {10, "NRV2E (16-bit)", ucl_nrv2e_decompress_safe_le16},
};

std::string MethodName(int id) {
  for (const Method& method : kMethods)
    if (method.id == id) return method.name;
  switch (id) {
    case 11: case 12: case 13: return "CL1B";
    case 14: return "LZMA";
    case 15: return "deflate";
    case 16: return "Zstandard";
    case 17: return "bzip2";
  }
  return "unknown";
}

std::string FormatName(int id) {
  switch (id) {
    case 1: return "DOS .COM";
    case 2: return "DOS .SYS";
    case 3: case 7: return "DOS .EXE";
    case 4: return "DJGPP COFF";
    case 9: return "Windows PE";
    case 11: return "Windows NE";
  }
  return id >= 10 ? "a 32- or 64-bit program" : "unknown";
}

std::string Hex(uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*Xh", digits, value);
  return buffer;
}

void UndoCallTrick(std::vector<uint8_t>& data, int filter) {
  const bool e8 = filter % 3 != 2, e9 = filter % 3 != 1, high_first = filter >= 4;
  for (size_t at = 0; at + 4 <= data.size(); ++at) {
    if (!((e8 && data[at] == 0xe8) || (e9 && data[at] == 0xe9))) continue;
    uint8_t* operand = &data[at + 1];
    uint32_t value = high_first ? (operand[0] << 8 | operand[1]) : (operand[0] | operand[1] << 8);
    value = (value - static_cast<uint32_t>(at + 1) - 0x100) & 0xffff;
    operand[0] = static_cast<uint8_t>(value);
    operand[1] = static_cast<uint8_t>(value >> 8);
    at += 2;
  }
}

}  // namespace

size_t FindUpxHeader(const std::vector<uint8_t>& bytes, size_t within) {
  static const uint8_t kMagic[] = {'U', 'P', 'X', '!'};
  auto end = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), within));
  auto it = std::search(bytes.begin(), end, std::begin(kMagic), std::end(kMagic));
  return it == end ? std::string::npos : static_cast<size_t>(it - bytes.begin());
}

std::vector<uint8_t> UnpackUpxCom(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string what = name + ": UPX-packed file: ";
  size_t at = FindUpxHeader(bytes, kHeaderSearchBytes);
  if (at == std::string::npos) {
    size_t later = FindUpxHeader(bytes, bytes.size());
    throw FontError(what + (later == std::string::npos
                                ? std::string("no UPX header")
                                : "its UPX header lies at offset " + std::to_string(later)) +
                    ", not in the first " + std::to_string(kHeaderSearchBytes) +
                    " bytes as in a packed DOS .COM");
  }
  if (bytes.size() - at < 8) throw FontError(what + "truncated in its UPX header");
  const uint8_t* h = bytes.data() + at;
  int version = h[4], format = h[5], method = h[6];
  if (version < 10)
    throw FontError(what + "UPX header version " + std::to_string(version) +
                    " (before 10) is not supported");
  if (format != kComFormat)
    throw FontError(what + "format " + std::to_string(format) + " (" + FormatName(format) +
                    ") is not supported; a packed code-page font is a DOS .COM (format 1)");
  if (bytes.size() - at < kComHeaderBytes) throw FontError(what + "truncated in its UPX header");
  unsigned sum = 0;
  for (size_t i = 4; i + 1 < kComHeaderBytes; ++i) sum += h[i];
  if (h[kComHeaderBytes - 1] != sum % 251)
    throw FontError(what + "the UPX header is damaged (its checksum is " +
                    std::to_string(h[kComHeaderBytes - 1]) + ", its bytes give " +
                    std::to_string(sum % 251) + ")");
  auto Le32 = [h](int i) {
    return h[i] | h[i + 1] << 8 | h[i + 2] << 16 | static_cast<uint32_t>(h[i + 3]) << 24;
  };
  uint32_t unpacked_adler = Le32(8), packed_adler = Le32(12);
  uint32_t unpacked_size = h[16] | h[17] << 8, packed_size = h[18] | h[19] << 8;
  int filter = h[20];
  const Method* decoder = nullptr;
  for (const Method& m : kMethods)
    if (m.id == method) decoder = &m;
  if (!decoder)
    throw FontError(what + "compression method " + std::to_string(method) + " (" +
                    MethodName(method) + ") is not supported (NRV2B, NRV2D and NRV2E are)");
  if (filter > 6)
    throw FontError(what + "filter " + Hex(filter, 2) +
                    " is not supported (only the 16-bit call filters 01h-06h of DOS programs)");
  const size_t data = at + kComHeaderBytes;
  if (packed_size > bytes.size() - data)
    throw FontError(what + "truncated: the header gives " + std::to_string(packed_size) +
                    " bytes of packed data from offset " + std::to_string(data) +
                    ", the file has " + std::to_string(bytes.size() - data) + " after it");
  if (unpacked_size == 0) throw FontError(what + "the header gives an unpacked size of 0");

  static const int init = ucl_init();
  if (init != UCL_E_OK) throw FontError("the UCL library failed to start (error " +
                                        std::to_string(init) + ")");
  uint32_t adler = ucl_adler32(1, bytes.data() + data, packed_size);
  if (adler != packed_adler)
    throw FontError(what + "the packed data is damaged (its Adler-32 checksum is " +
                    Hex(adler, 8) + ", the header says " + Hex(packed_adler, 8) + ")");
  std::vector<uint8_t> out(unpacked_size);
  ucl_uint out_size = unpacked_size;
  int result = decoder->decompress(bytes.data() + data, packed_size, out.data(), &out_size, nullptr);
  if (result != UCL_E_OK || out_size != unpacked_size)
    throw FontError(what + "the packed data does not unpack with " + decoder->name + " (" +
                    (result != UCL_E_OK ? "UCL error " + std::to_string(result)
                                        : std::to_string(out_size) + " bytes, the header says " +
                                              std::to_string(unpacked_size)) +
                    ")");
  adler = ucl_adler32(1, out.data(), unpacked_size);
  if (adler != unpacked_adler)
    throw FontError(what + "the unpacked data is damaged (its Adler-32 checksum is " +
                    Hex(adler, 8) + ", the header says " + Hex(unpacked_adler, 8) + ")");
  if (filter) UndoCallTrick(out, filter);
  return out;
}

}  // namespace mirelap_font
