// The rules the DOS back-end and the simulated PC share, one function each,
// so the host tests run the program against the same arithmetic the DOS
// build uses: the hot key's shift comparison, the text attribute, the tone
// queue's lengths and lowest pitch, the random numbers and the paragraphs of
// a memory resize. Freestanding: both back-ends include it.
#pragma once

#include <stdint.h>

// The hot key: the shift-flag bits compared (Insert, 80h, never; either
// Shift bit stands for both, so when one is compared both are).
constexpr uint8_t HotKeyMask(uint8_t not_compared) {
    uint8_t mask = uint8_t(~(not_compared | 0x80));
    return (mask & 3) ? uint8_t(mask | 3) : mask;
}

// The BIOS shift flags as the hot key compares them: the masked bits, with
// either Shift standing for both. A press is the hot key when this equals
// the same of the required state. (The kernel does the same in IsHotKey.)
constexpr uint8_t HotKeyState(uint8_t shift_flags, uint8_t mask) {
    uint8_t state = uint8_t(shift_flags & mask);
    return (state & 3) ? uint8_t(state | 3) : state;
}

// Text colours: foreground 0-31 (16 and up blink), background 0-15 (only
// 0-7 show: bit 7 of the attribute is the blink).
constexpr bool TextColoursValid(int16_t foreground, int16_t background) {
    return foreground >= 0 && foreground <= 31 && background >= 0 && background <= 15;
}
constexpr uint8_t TextAttribute(int16_t foreground, int16_t background) {
    return uint8_t((foreground >= 16 ? 0x80 : 0) + 16 * (background % 8) + foreground % 16);
}

// The lowest pitch the timer's 16-bit divisor can give (1193182 / 37 <
// 65536); a lower one is a value out of range.
constexpr int16_t kLowestToneHertz = 37;

// A tone's length in 1/32 ticks, from a duration in 1/65536 ticks: the
// nearest, at least 1, at most what the queue's 16-bit count holds.
constexpr uint16_t ToneSubticks(uint32_t duration) {
    uint32_t subticks = (duration + 1024) >> 11;
    if (subticks == 0) subticks = 1;
    if (subticks > 0xFFFF) subticks = 0xFFFF;
    return uint16_t(subticks);
}

// The next random number, uniform in [0, 65536), from a 32-bit linear
// congruential generator's state.
inline uint16_t NextRandom(uint32_t& state) {
    state = state * 1103515245u + 12345u;
    return uint16_t(state >> 16);
}

// The change of a memory resize in paragraphs: whole paragraphs only, the
// remainder of 16 dropped (toward zero), as DOS's AH=4Ah takes them.
constexpr int32_t ResizeParagraphs(int32_t bytes) { return bytes / 16; }
