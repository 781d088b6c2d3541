// The speaker and its tone queue.
#pragma once

#include <stdint.h>

// Durations are clock ticks of the PC timer (65536 / 1193182 s) in fixed
// point with 16 fraction bits: 65536 is one tick.
using TickDuration = uint32_t;

constexpr TickDuration TenthsOfTick(uint32_t tenths) {
    return (tenths * 65536u + 5u) / 10u;
}

// Queues a tone of `hertz` (37-32767) and returns at once. It waits only
// while 32 tones are already waiting, and, when the speaker has been silent
// for more than two ticks, for the next tick before the first tone. Each
// tone plays for the nearest 1/32 tick, at least 1/32. A duration of 0
// silences the speaker and drops the queue.
void PlayTone(int16_t hertz, TickDuration duration);

// Uniform in [0, 1), as a fraction of 65536.
uint16_t RandomNumber();
