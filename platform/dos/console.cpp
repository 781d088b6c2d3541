// Screen and keyboard through the video and keyboard BIOS.
#include "platform/console.h"

#include "platform/dos/dos.h"
#include "platform/pc_rules.h"

namespace {

uint8_t Attribute = 0x07;
uint16_t CursorShape;          // as read at start-up and at every wake
bool ShapeKnown;

constexpr uint8_t kLastRow = 24;  // counted from 0

uint8_t ScreenColumns() {
    uint8_t columns = FarByte(0x40, 0x4A);
    return columns ? columns : 80;
}

// The cursor of display page 0: row in the high byte, column in the low.
uint16_t CursorPosition() {
    return Call().Set(kAX, 0x0300).Issue(0x10).Get(kDX);
}

void SetCursorPosition(uint8_t row, uint8_t column) {
    Call().Set(kAX, 0x0200).Set(kDX, uint16_t(row << 8 | column)).Issue(0x10);
}

void ScrollUp() {
    Call()
        .Set(kAX, 0x0601)
        .Set(kBX, uint16_t(Attribute << 8))
        .Set(kCX, 0)
        .Set(kDX, uint16_t(kLastRow << 8 | (ScreenColumns() - 1)))
        .Issue(0x10);
}

}  // namespace

void ReadConsoleState() {
    CursorShape = Call().Set(kAX, 0x0300).Issue(0x10).Get(kCX);
    ShapeKnown = true;
}

void MoveCursor(int16_t row, int16_t column) {
    // The BIOS keeps any row and column in a byte: a program's cursor below
    // the last row (hidden there) or past the last column goes back as it was.
    if (row < 1 || row > 256 || column < 1 || column > 256) FatalError(kValueOutOfRange);
    SetCursorPosition(uint8_t(row - 1), uint8_t(column - 1));
}

int16_t CursorRow() { return int16_t((CursorPosition() >> 8) + 1); }
int16_t CursorColumn() { return int16_t((CursorPosition() & 0xFF) + 1); }

void ShowCursor() {
    if (!ShapeKnown) ReadConsoleState();
    Call().Set(kAX, 0x0100).Set(kCX, CursorShape).Issue(0x10);
}

void SetTextColour(int16_t foreground, int16_t background) {
    if (!TextColoursValid(foreground, background)) FatalError(kValueOutOfRange);
    Attribute = TextAttribute(foreground, background);
}

// Every byte is written as its glyph (AH=09h), control codes included, so the
// frame's and the list's bytes appear exactly as given. The byte that fills
// the last column leaves the cursor just past it (the BIOS holds column 81);
// only a further byte wraps to the next row, so a line that fills its row
// and then ends takes one row, not two, and a full last row does not scroll.
void WriteText(ByteSpan text) {
    uint16_t position = CursorPosition();
    uint8_t row = uint8_t(position >> 8), column = uint8_t(position);
    uint8_t columns = ScreenColumns();
    for (uint16_t i = 0; i < text.length; ++i) {
        if (column >= columns) {
            column = 0;
            if (row >= kLastRow)
                ScrollUp();
            else
                ++row;
            SetCursorPosition(row, column);
        }
        Call()
            .Set(kAX, uint16_t(0x0900 | text.bytes[i]))
            .Set(kBX, Attribute)
            .Set(kCX, 1)
            .Issue(0x10);
        SetCursorPosition(row, ++column);
    }
}

void EndLine() {
    uint8_t row = uint8_t(CursorPosition() >> 8);
    if (row >= kLastRow)
        ScrollUp();
    else
        ++row;
    SetCursorPosition(row, 0);
}

extern "C" volatile uint8_t KernelPending;  // kernel.asm: a held-back hot key

KeyString ReadKey() {
    KeyString key;
    key.length = 0;
    // A hot key pressed while the menu reads keys is the menu's and is
    // forgotten; only one pressed once the menu has closed (its last read
    // done) opens the window again after the sleep.
    KernelPending = 0;
    bool none = Call().Set(kAX, 0x1100).Issue(0x16).Get(kFlags) & kZeroFlag;
    SettleMouseState(!none);
    if (none) return key;
    uint16_t code = Call().Set(kAX, 0x1000).Issue(0x16).Get(kAX);
    uint8_t character = uint8_t(code), scan = uint8_t(code >> 8);
    if ((character == 0x00 || character == 0xE0) && scan != 0) {
        key.Append(0x00);
        key.Append(scan);
    } else {
        key.Append(character);
    }
    return key;
}

void DropBreakKeys() {
    constexpr uint16_t kBiosData = 0x40, kHead = 0x1A, kTail = 0x1C, kStart = 0x80, kEnd = 0x82;
    DisableInterrupts();
    const uint16_t start = FarWord(kBiosData, kStart), end = FarWord(kBiosData, kEnd);
    const uint16_t tail = FarWord(kBiosData, kTail);
    uint16_t kept = FarWord(kBiosData, kHead);
    for (uint16_t at = kept; at != tail;) {
        const uint16_t code = FarWord(kBiosData, at);
        const bool break_key = code == 0x0000 || uint8_t(code) == 0x03 || code == 0x7200;
        if (!break_key) {
            SetFarWord(kBiosData, kept, code);
            kept = uint16_t(kept + 2 == end ? start : kept + 2);
        }
        at = uint16_t(at + 2 == end ? start : at + 2);
    }
    SetFarWord(kBiosData, kTail, kept);
    // The break flag a Ctrl+Break in the window set: the sleep's own DOS
    // calls, once BREAK is the program's again, must not find it (FreeDOS
    // would write "^C" and flush the program's keys). The kernel puts the
    // flag back as it was at the wake once the sleep's last DOS call is done.
    constexpr uint16_t kBreakFlag = 0x71;
    SetFarByte(kBiosData, kBreakFlag, uint8_t(FarByte(kBiosData, kBreakFlag) & 0x7F));
    EnableInterrupts();
}
