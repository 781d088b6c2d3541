#include "popup/sound_cues.h"

#include "platform/tones.h"

namespace {

// Cue names in matching order, each ended by a zero byte.
const char kCueNames[] =
    "CAPTURE ON\0CAPTURE OFF\0PRINTER ON\0PRINTER OFF\0C\0W\0FWEEP\0FWOP\0OPEN";
constexpr int16_t kCueCount = 9;

// Code page 437 small letters with an upper-case form, each followed by it.
const unsigned char kAccentedCapitals[] = {
    0x84, 0x8E, 0x94, 0x99, 0x81, 0x9A, 0x82, 0x90, 0xA4, 0xA5, 0x86, 0x8F, 0x87, 0x80,
};

constexpr TickDuration kTenth = TenthsOfTick(1);
constexpr TickDuration kOneTick = TenthsOfTick(10);

// Plays f = from, from + step, ... while f has not passed `to`.
void Sweep(int16_t from, int16_t to, int16_t step, TickDuration duration) {
    for (int16_t hertz = from; step > 0 ? hertz <= to : hertz >= to; hertz += step)
        PlayTone(hertz, duration);
}

// Position of the cue called `name` in kCueNames, from 0; kCueCount if none.
int16_t FindCue(const unsigned char* name, uint16_t length) {
    const char* entry = kCueNames;
    for (int16_t cue = 0; cue < kCueCount; ++cue) {
        uint16_t entry_length = 0;
        while (entry[entry_length] != 0) ++entry_length;
        if (SameBytes(ByteSpan{name, length},
                      ByteSpan{reinterpret_cast<const unsigned char*>(entry), entry_length}))
            return cue;
        entry += entry_length + 1;
    }
    return kCueCount;
}

}  // namespace

void PlayCue(unsigned char* name, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i) {
        unsigned char byte = name[i];
        if (byte >= 'a' && byte <= 'z') {
            name[i] = byte - ('a' - 'A');
            continue;
        }
        for (uint16_t pair = 0; pair < sizeof kAccentedCapitals; pair += 2)
            if (byte == kAccentedCapitals[pair]) name[i] = kAccentedCapitals[pair + 1];
    }

    switch (FindCue(name, length)) {
    case 0:  // CAPTURE ON
    case 1:  // CAPTURE OFF
        for (int16_t round = 0; round < 3; ++round) {
            if (name[9] == 'N')
                Sweep(500, 5500, 500, 2 * kTenth);
            else
                Sweep(5500, 500, -500, 2 * kTenth);
        }
        break;
    case 2:  // PRINTER ON
        PlayTone(50, 4 * kOneTick);
        Sweep(1000, 3000, 1000, kOneTick);
        break;
    case 3:  // PRINTER OFF
        PlayTone(50, 4 * kOneTick);
        Sweep(3000, 1000, -1000, kOneTick);
        break;
    case 4:  // C
        for (int16_t hertz = 100; hertz <= 1000; hertz += 50) {
            PlayTone(hertz, TenthsOfTick(2));
            PlayTone(500, kTenth);
        }
        break;
    case 5:  // W
        Sweep(2500, 3000, 50, kTenth);
        PlayTone(5000, TenthsOfTick(5));
        PlayTone(100, TenthsOfTick(5));
        PlayTone(50, kTenth);
        break;
    case 6:  // FWEEP
        Sweep(500, 1500, 200, kTenth);
        break;
    case 7:  // FWOP
        Sweep(1500, 100, -400, kTenth);
        break;
    case 8:  // OPEN
        for (int16_t hertz = 100; hertz <= 1600; hertz += 200) {
            // A random tone in the 500 Hz above f, for 0.1 to 1.1 ticks.
            uint32_t spread = (500u * RandomNumber()) >> 16;
            PlayTone(int16_t(hertz + spread), RandomNumber() + kTenth);
            PlayTone(hertz, TenthsOfTick(3));
        }
        Sweep(1100, 100, -200, TenthsOfTick(5));
        break;
    default:
        Sweep(1000, 3000, 1000, kOneTick);
        break;
    }
}

void PlayNamedCue(ByteSpan name) {
    ByteString<12> copy;
    copy.length = 0;
    copy.Append(name);
    PlayCue(copy);
}
