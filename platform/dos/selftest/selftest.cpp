// A small resident program over the DOS back-end alone, for trying the
// kernel before (and beside) the real program: it installs like Mirelap
// (own hot key Ctrl+Alt+F, own query C000h/00FDh), and each wake writes a
// line on row 1, plays a short sweep, waits for a key and puts row 1 back.
// Keys at a wake: Q leaves residence, R reads SELFTEST.TXT from the current
// directory and shows its first bytes, T plays 1000 Hz and then 2000 Hz for
// 18 ticks each and shows how many BIOS ticks passed until the queue was
// done (36 and the few ticks of the waits around them), anything else
// sleeps again.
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
        unsigned char saved[160];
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
