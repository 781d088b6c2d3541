// The speaker's tone queue. The foreground adds tones with interrupts off;
// ToneTimer (image.asm) plays them from the timer interrupt, which runs 32
// times faster while the queue is in use.
#include "platform/tones.h"

#include "platform/dos/dos.h"
#include "platform/pc_rules.h"

struct ToneEntry {
    uint16_t divisor;
    uint16_t length_subticks;  // 1/32 tick each
};

constexpr uint8_t kToneRingSize = 32;
constexpr uint16_t kFastDivisor = 65536 / 32;
constexpr uint16_t kSilentSubticksBeforeSlow = 64;

extern "C" {
volatile ToneEntry ToneRing[kToneRingSize];
volatile uint8_t ToneHead;          // the next waiting tone
volatile uint8_t ToneCount;         // tones waiting, not counting the one sounding
volatile uint16_t ToneLeft;         // sub-ticks left of the sounding tone
volatile uint16_t ToneSilent;       // sub-ticks since the last tone ended
volatile uint8_t ToneSubtick;
volatile uint8_t ToneTimerFast;     // INT 08h is ToneTimer's and the timer runs fast
// Sub-ticks of silence after which ToneTimer puts the timer back, at the
// next tick boundary: two ticks while an activation goes on (cues a moment
// apart share one fast period), one sub-tick once the sleep waits.
volatile uint16_t ToneSilentLimit;
uint32_t ToneOldTimer;
void ToneTimer();
}

namespace {

void SpeakerOff() { OutPort(0x61, InPort(0x61) & 0xFC); }

void SetTimerDivisor(uint16_t divisor) {
    OutPort(0x43, 0x36);
    OutPort(0x40, uint8_t(divisor));
    OutPort(0x40, uint8_t(divisor >> 8));
}

// With interrupts off.
void StartFastTimer() {
    ToneOldTimer = FarDword(0, 8 * 4);
    SetFarDword(0, 8 * 4, uint32_t(ProgramSegment()) << 16 | uint16_t(uintptr_t(&ToneTimer)));
    ToneSubtick = 0;
    ToneSilent = 0;
    ToneSilentLimit = kSilentSubticksBeforeSlow;
    ToneTimerFast = 1;
    SetTimerDivisor(kFastDivisor);
}

}  // namespace

void PlayTone(int16_t hertz, TickDuration duration) {
    if (duration == 0) {
        DisableInterrupts();
        ToneCount = 0;
        ToneLeft = 0;
        SpeakerOff();
        EnableInterrupts();
        return;
    }
    if (hertz < kLowestToneHertz) FatalError(kValueOutOfRange);
    ToneEntry entry{uint16_t(1193182u / uint32_t(hertz)), ToneSubticks(duration)};

    // The queue's waits are for the timer interrupt, so they halt between
    // looks.
    DisableInterrupts();
    while (ToneCount >= kToneRingSize) WaitForInterrupt();
    if (!ToneTimerFast) {
        // The first tone after a silence starts on a tick, so the fast timer's
        // every 32nd interrupt falls where the BIOS clock expects its tick.
        uint16_t tick = FarWord(0x40, 0x6C);
        while (FarWord(0x40, 0x6C) == tick) WaitForInterrupt();
        StartFastTimer();
    }
    ToneRing[(ToneHead + ToneCount) % kToneRingSize].divisor = entry.divisor;
    ToneRing[(ToneHead + ToneCount) % kToneRingSize].length_subticks = entry.length_subticks;
    ToneCount = uint8_t(ToneCount + 1);
    EnableInterrupts();
}

// The sleep waits for the last queued tone to end, and then only for the
// tick boundary where the timer can go back to its normal rate without the
// BIOS clock losing part of a tick.
void WaitForTones() {
    DisableInterrupts();
    ToneSilentLimit = 1;
    while (ToneTimerFast) WaitForInterrupt();
    EnableInterrupts();
}

void StopTones() {
    DisableInterrupts();
    ToneCount = 0;
    ToneLeft = 0;
    SpeakerOff();
    if (ToneTimerFast) {
        SetTimerDivisor(0);
        SetFarDword(0, 8 * 4, ToneOldTimer);
        ToneTimerFast = 0;
    }
    EnableInterrupts();
}

uint16_t RandomNumber() {
    static uint32_t state;
    static bool seeded;
    if (!seeded) {
        state = FarDword(0x40, 0x6C);
        seeded = true;
    }
    return NextRandom(state);
}
