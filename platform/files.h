// DOS files under small file numbers, 1 upwards.
//
// Unlike the other platform operations, these report failure instead of
// ending the program: a font that cannot be read must never cost the user
// the resident copy.
#pragma once

#include "platform/byte_string.h"

// The lowest file number, from 1, not in use; 0 when none is free.
int16_t NextFreeFile();

// Opens an existing file for reading only. A missing file is never created.
// False when it cannot be opened (missing, no such directory, no free
// handle, access refused); the number is then still free.
bool OpenFile(ByteSpan path, int16_t number);

// Length in bytes, or -1 when it cannot be had.
int32_t FileLength(int16_t number);

// Reads up to `count` bytes from the current position into `into`; returns
// how many were read (fewer at the end of the file), or -1 on a read error.
int16_t ReadFile(int16_t number, uint16_t count, unsigned char* into);

void CloseFile(int16_t number);
