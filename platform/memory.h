// Memory at a real-mode segment and offset.
#pragma once

#include "platform/byte_string.h"

struct FarAddress {
    uint16_t segment;
    uint16_t offset;
};

// Exact copy of `count` bytes (0-32767) from segment:offset.
void ReadMemory(uint16_t segment, uint16_t offset, uint16_t count, unsigned char* into);

// Every byte written, in order, from segment:offset on.
void WriteMemory(uint16_t segment, uint16_t offset, ByteSpan bytes);

// Where the bytes lie, for handing to a BIOS call.
FarAddress StringAddress(const unsigned char* bytes);
