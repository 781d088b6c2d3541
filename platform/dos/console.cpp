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

KeyString ReadKey() {
    KeyString key;
    key.length = 0;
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
