// A small resident program over the DOS back-end alone, for trying the
// kernel before (and beside) the real program: it installs like Mirelap
// (own hot key Ctrl+Alt+F, own query C000h/00FDh), and each wake writes a
// line on row 1, plays a short sweep, waits for a key and puts row 1 back.
// Keys at a wake: Q leaves residence, R reads SELFTEST.TXT from the current
// directory and shows its first bytes, T plays 1000 Hz and then 2000 Hz for
// 18 ticks each and shows how many BIOS ticks passed until the queue was
// done (36 and the few ticks of the waits around them), U runs the tone
// queue's rules and shows what it measured in BIOS ticks (QueueTrial),
// anything else sleeps again.
#include "platform/console.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/memory.h"
#include "platform/resident.h"
#include "platform/tones.h"
#include "platform/dos/dos.h"

namespace {

void WriteHex(uint16_t value) {
    unsigned char text[4];
    for (int i = 0; i < 4; ++i) {
        uint8_t digit = uint8_t((value >> (12 - 4 * i)) & 15);
        text[i] = uint8_t(digit < 10 ? '0' + digit : 'A' + digit - 10);
    }
    WriteText(ByteSpan{text, 4});
}

ByteString<80> SwapPath;

uint16_t Tick() { return FarWord(0x40, 0x6C); }

// `count` tones of `duration` after a silence; the ticks from the first
// tone's start (the tick its hand-over waited for) until the queue is done
// and the timer back: the sleep's wait ends at the tick boundary after the
// last tone, so the tones' sub-ticks (from one sub-tick into the first tick)
// rounded up to whole ticks.
uint16_t TicksToPlay(uint16_t count, TickDuration duration) {
    WaitForTones();
    PlayTone(3000, duration);
    uint16_t start = Tick();
    for (uint16_t i = 1; i < count; ++i) PlayTone(3000, duration);
    WaitForTones();
    return uint16_t(Tick() - start);
}

// K: 1 when the code the tone queue's timer interrupts keeps its 32-bit
// registers whole while tones play, end, and the timer and its vector go
// back (the spin lasts until then).
uint16_t RegistersKeptThroughTones() {
    WaitForTones();
    PlayTone(1000, TenthsOfTick(5));
    uint32_t changed;
    asm volatile(
        "movl $0x5A5A1234, %%ebx\n\t"
        "movl $0xA5A55678, %%esi\n\t"
        "movl $0x3C3C9ABC, %%edi\n"
        "1:\n\t"
        "cmpb $0, ToneTimerFast\n\t"
        "jne 1b\n\t"
        "xorl $0x5A5A1234, %%ebx\n\t"
        "xorl $0xA5A55678, %%esi\n\t"
        "xorl $0x3C3C9ABC, %%edi\n\t"
        "orl %%esi, %%ebx\n\t"
        "orl %%edi, %%ebx"
        : "=b"(changed)
        :
        : "esi", "edi", "cc", "memory");
    return changed == 0;
}

// The tone queue's rules, measured in BIOS ticks; row 1 shows
// "Queue S N W D R R M K" as hex words. Expected: S 1, N 0, W 1, D 2, then 3,
// 2 and 2, and K 1.
void QueueTrial() {
    uint16_t figures[8];
    // S: after more than two silent ticks the first tone waits for the next
    // tick. N: a tone soon after another does not.
    WaitForTones();
    uint16_t before = Tick();
    PlayTone(1000, 1);
    uint16_t started = Tick();
    figures[0] = uint16_t(started - before);
    while (Tick() == started) {
    }
    before = Tick();
    PlayTone(1000, 1);
    figures[1] = uint16_t(Tick() - before);
    // W: 32 tones wait besides the one sounding, so the 34th of a row of
    // one-tick tones is taken when the first has played (one tick). D: a
    // duration of 0 then drops the rest: silence from there, and the sleep's
    // wait over at the next tick (the second).
    WaitForTones();
    PlayTone(1000, 65536);
    started = Tick();
    for (int i = 1; i < 34; ++i) PlayTone(1000, 65536);
    figures[2] = uint16_t(Tick() - started);
    PlayTone(1000, 0);
    WaitForTones();
    figures[3] = uint16_t(Tick() - started);
    // R: each tone plays to the nearest 1/32 tick: 32 tones of 1.5/32 play
    // two sub-ticks each (2 ticks), 32 of 1.4/32 one each (1 tick). M: at
    // least one sub-tick, for 32 tones of 1/65536 tick (1 tick).
    figures[4] = TicksToPlay(32, 3 * 1024);
    figures[5] = TicksToPlay(32, 2867);
    figures[6] = TicksToPlay(32, 1);
    figures[7] = RegistersKeptThroughTones();
    MoveCursor(1, 1);
    WriteText(Literal("Queue"));
    for (uint16_t figure : figures) {
        WriteText(Literal(" "));
        WriteHex(figure);
    }
    WriteText(Literal("          "));
}

}  // namespace

extern "C" int main() {
    ResizeMemory(-700000);
    ResizeMemory(32000);
    SetHotKey(0x0C, 0x21, 0x01 | 0x02 | 0x10 | 0x20 | 0x40);
    SetQueryIdentity(0xC000, 0x00FD);
    Registers.Set(kAX, 0xC000);
    Registers.Set(kDX, 0x00FD);
    CallInterrupt(0x2F);
    if (Registers.Get(kAX) != 0xC000 && Registers.Get(kDX) != 0x00FD) {
        WriteText(Literal("Selftest is already loaded."));
        EndLine();
        EndProgram();
    }
    Registers.Set(kAX, 0x1900);
    CallInterrupt(0x21);
    SwapPath.Append(uint8_t('A' + (Registers.Get(kAX) & 0xFF)));
    SwapPath.Append(Literal(":\\MIRELAP.SWP"));
    WriteText(Literal("Selftest resident, CTRL-ALT-F"));
    EndLine();
    Registers.Set(kAX, 0xC001);
    Registers.Set(kDX, 0x00FC);
    for (uint16_t wakes = 1;; ++wakes) {
        SleepUntilHotKey(SwapPath, 0x6000);
        int16_t row = CursorRow(), column = CursorColumn();
        // In bss rather than in main's frame, which lies under every chain of
        // calls, the deepest a failed start's words under the first sleep.
        static unsigned char saved[160];
        ReadMemory(0xB800, 0, 160, saved);
        MoveCursor(1, 1);
        SetTextColour(0, 7);
        WriteText(Literal("Selftest awake, wake "));
        WriteHex(wakes);
        WriteText(Literal(" random "));
        WriteHex(RandomNumber());
        for (int16_t hertz = 400; hertz <= 1600; hertz = int16_t(hertz + 100))
            PlayTone(hertz, TenthsOfTick(5));
        KeyString key;
        do key = ReadKey();
        while (key.Empty());
        if (key.bytes[0] == 'q' || key.bytes[0] == 'Q') EndProgram();
        if (key.bytes[0] == 't' || key.bytes[0] == 'T') {
            WaitForTones();
            uint16_t start = FarWord(0x40, 0x6C);
            PlayTone(1000, 18 * 65536u);
            PlayTone(2000, 18 * 65536u);
            WaitForTones();
            MoveCursor(1, 1);
            WriteText(Literal("Ticks "));
            WriteHex(uint16_t(FarWord(0x40, 0x6C) - start));
            WriteText(Literal("      "));
            do key = ReadKey();
            while (key.Empty());
        }
        if (key.bytes[0] == 'u' || key.bytes[0] == 'U') {
            QueueTrial();
            do key = ReadKey();
            while (key.Empty());
        }
        if (key.bytes[0] == 'r' || key.bytes[0] == 'R') {
            int16_t number = NextFreeFile();
            if (OpenFile(Literal("SELFTEST.TXT"), number)) {
                unsigned char text[40];
                int32_t length = FileLength(number);
                int16_t got = ReadFile(number, sizeof text, text);
                CloseFile(number);
                MoveCursor(1, 1);
                WriteText(Literal("File "));
                WriteHex(uint16_t(length));
                WriteText(Literal(": "));
                if (got > 0) WriteText(ByteSpan{text, uint16_t(got)});
            } else {
                MoveCursor(1, 1);
                WriteText(Literal("SELFTEST.TXT cannot be opened"));
            }
            do key = ReadKey();
            while (key.Empty());
        }
        WriteMemory(0xB800, 0, ByteSpan{saved, 160});
        MoveCursor(row, column);
        ShowCursor();
    }
}
