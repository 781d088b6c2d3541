// The services that keep the program resident and wake it on its hot key.
#pragma once

#include "platform/byte_string.h"

// Changes the program's memory by `bytes` in whole 16-byte paragraphs (the
// remainder dropped, as DOS takes them), never below the memory in use;
// growth gets what DOS has free above it.
void ResizeMemory(int32_t bytes);

// A press of `scan_code` while the BIOS shift flags (Insert ignored, the
// bits of `not_compared` removed, either Shift bit standing for both) equal
// `required_shift_state` wakes the program. The press is consumed.
void SetHotKey(uint8_t required_shift_state, uint8_t scan_code, uint8_t not_compared);

// While asleep, INT 2Fh with this AX and DX returns at once with the AX and
// DX that `Registers` held at the last sleep.
void SetQueryIdentity(uint16_t ax, uint16_t dx);

// Option bit: keep the image in expanded memory when a manager can hold it.
constexpr uint16_t kSleepPreferExpandedMemory = 0x4000;

// Everything the first sleep needs before it goes resident: the store (in
// expanded memory, or the swap file at `swap_file_path` created, filled and
// committed) and the hooked vectors. Once it has returned, going resident
// cannot fail. When it cannot be done, the program ends here: the cause in
// words and "Mirelap is not loaded." at the cursor, everything put back, no
// file left, and the cause's exit code (not 0). Called once, before the
// first sleep; a first sleep without it prepares by itself.
void PrepareResidence(ByteSpan swap_file_path, uint16_t options);

// The first call makes the program resident (preparing it first unless
// PrepareResidence has); every call returns when the hot key has been
// accepted and the image is back. Queued tones finish first.
void SleepUntilHotKey(ByteSpan swap_file_path, uint16_t options);

// Exit code 0; while resident, leaves residence.
[[noreturn]] void EndProgram();
