// The simulated PC keeps the promises of the platform operations that the
// other tests lean on.
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/tones.h"
#include "test_support.h"

namespace {

TEST_F(MachineTest, ColoursMakeTheAttributeByTheFormula) {
    struct Colour { int16_t foreground, background; uint8_t attribute; };
    for (Colour c : {Colour{0, 7, 0x70}, Colour{7, 0, 0x07}, Colour{15, 1, 0x1F},
                     Colour{16, 0, 0x80}, Colour{31, 15, 0xFF}, Colour{20, 9, 0x94}}) {
        SetTextColour(c.foreground, c.background);
        MoveCursor(2, 79);
        WriteText(Literal("ab"));
        EXPECT_EQ(machine.CellAt(2, 79), (sim::Cell{'a', c.attribute}));
        EXPECT_EQ(machine.CellAt(2, 80), (sim::Cell{'b', c.attribute}));
    }
}

TEST_F(MachineTest, EndLineOnTheLastRowScrollsTheScreenUpOneRow) {
    machine.FillScreenWithPattern();
    sim::Cell second_row = machine.CellAt(2, 10), last_row = machine.CellAt(25, 10);
    MoveCursor(24, 30);
    EndLine();
    EXPECT_EQ(machine.cursor_row, 25);
    EXPECT_EQ(machine.CellAt(2, 10), second_row);  // nothing moved yet
    EndLine();
    EXPECT_EQ(machine.cursor_row, 25);
    EXPECT_EQ(machine.cursor_column, 1);
    EXPECT_EQ(machine.CellAt(1, 10), second_row);
    EXPECT_EQ(machine.CellAt(24, 10), last_row);
    EXPECT_EQ(machine.Text(25, 1, 80), std::string(80, ' '));
}

// The byte in column 80 leaves the cursor just past it: only the next byte
// wraps, so EndLine after a full row moves one row, and a full row 25
// scrolls only when more follows. The DOS build writes so too.
TEST_F(MachineTest, TheByteInTheLastColumnLeavesTheCursorJustPastIt) {
    machine.FillScreenWithPattern();
    SetTextColour(7, 0);
    MoveCursor(3, 79);
    WriteText(Literal("ab"));
    EXPECT_EQ(machine.Text(3, 79, 80), "ab");
    EXPECT_EQ(machine.cursor_row, 3);
    EXPECT_EQ(machine.cursor_column, 81);
    WriteText(Literal("c"));
    EXPECT_EQ(machine.CellAt(4, 1), (sim::Cell{'c', 0x07}));
    MoveCursor(6, 1);
    WriteText(ByteSpan{reinterpret_cast<const unsigned char*>(std::string(80, 'x').data()), 80});
    EndLine();
    EXPECT_EQ(machine.cursor_row, 7);
    EXPECT_EQ(machine.cursor_column, 1);

    sim::Cell second_row = machine.CellAt(2, 10);
    MoveCursor(25, 80);
    WriteText(Literal("z"));
    EXPECT_EQ(machine.CellAt(2, 10), second_row);  // nothing scrolled yet
    EXPECT_EQ(machine.CellAt(25, 80), (sim::Cell{'z', 0x07}));
    WriteText(Literal("y"));
    EXPECT_EQ(machine.CellAt(1, 10), second_row);
    EXPECT_EQ(machine.CellAt(24, 80), (sim::Cell{'z', 0x07}));
    EXPECT_EQ(machine.CellAt(25, 1), (sim::Cell{'y', 0x07}));
    EXPECT_EQ(machine.cursor_row, 25);
    EXPECT_EQ(machine.cursor_column, 2);
}

TEST_F(MachineTest, ToneDurationsPlayToTheNearestThirtySecondOfATick) {
    struct Duration { TickDuration asked; int units; };
    for (Duration d : {Duration{TenthsOfTick(1), 3}, Duration{TenthsOfTick(2), 6},
                       Duration{TenthsOfTick(3), 10}, Duration{TenthsOfTick(5), 16},
                       Duration{TenthsOfTick(10), 32}, Duration{TenthsOfTick(40), 128},
                       Duration{1, 1}}) {
        PlayTone(440, d.asked);
        EXPECT_EQ(machine.tones.back().duration_units, d.units);
    }
    // A duration of 0 silences the speaker and drops what waits.
    PlayTone(440, 0);
    EXPECT_EQ(machine.WaitingTones(), 0);
    EXPECT_LE(machine.SpeakerBusyUntil(), machine.now_units);
}

TEST_F(MachineTest, AModeSetClearsTheScreenHomesTheCursorAndReloadsTheBuiltInGlyphs) {
    machine.FillScreenWithPattern();
    machine.glyph_maps[0][65].fill(0xFF);
    machine.cursor_row = 9;
    InterruptRegisters r{};
    r.Set(kAX, 0x0002);
    CallInterruptWith(0x10, r);
    EXPECT_EQ(machine.Text(9, 1, 80), std::string(80, ' '));
    EXPECT_EQ(machine.CellAt(9, 1).attribute, 0x07);
    EXPECT_EQ(machine.cursor_row, 1);
    EXPECT_EQ(machine.glyph_maps[0][65], sim::Machine::BuiltInGlyph(16, 65));
    r.Set(kAX, 0x0F00);
    CallInterruptWith(0x10, r);
    EXPECT_EQ(r.Get(kAX), 0x5002);
    EXPECT_EQ(r.Get(kBX) >> 8, 0);  // page 0
}

// As on a VGA: each glyph has 32 lines in the character generator, and
// function 11h/00h writes BH of them (8 on a 50-row screen) and leaves the
// others, the rows and the cell height alone; 11h/30h reports the height
// (CX) and the rows (DL + 1) in force.
TEST_F(MachineTest, TheCharacterGeneratorTakesGlyphsOfTheHeightAskedAndKeepsTheRows) {
    machine.MakeTextScreen(400, 8);
    sim::Glyph before = machine.glyph_maps[0]['A'];
    before[12] = 0x5A;  // a line below the loaded ones
    machine.glyph_maps[0]['A'] = before;
    for (int i = 0; i < 8; ++i) machine.Poke(0x2000, uint16_t('A' * 8 + i), uint8_t(0xC0 + i));
    InterruptRegisters r{};
    r.Set(kAX, 0x1100);
    r.Set(kBX, 0x0800);
    r.Set(kCX, 255);
    r.Set(kDX, 0);
    r.Set(kES, 0x2000);
    r.Set(kBP, 0);
    CallInterruptWith(0x10, r);
    sim::Glyph expected = before;
    for (int i = 0; i < 8; ++i) expected[size_t(i)] = uint8_t(0xC0 + i);
    EXPECT_EQ(machine.glyph_maps[0]['A'], expected);
    r.Set(kAX, 0x1130);
    r.Set(kBX, 0);
    CallInterruptWith(0x10, r);
    EXPECT_EQ(r.Get(kCX), 8);
    EXPECT_EQ((r.Get(kDX) & 0xFF) + 1, 50);
}

TEST_F(MachineTest, InterruptsOfTheProgramUseTheProgramWideRegistersAndKeepWhatTheyLeave) {
    Registers.Set(kSI, 0x4444);
    Registers.Set(kAX, 0xC000);
    Registers.Set(kDX, 0x00FD);
    CallInterrupt(0x2F);  // awake, nothing else installed: back unchanged
    EXPECT_EQ(Registers.Get(kAX), 0xC000);
    EXPECT_EQ(Registers.Get(kDX), 0x00FD);
    Registers.Set(kAX, 0x0F00);
    CallInterrupt(0x10);
    EXPECT_EQ(Registers.Get(kAX), 0x5003);
    EXPECT_EQ(Registers.Get(kDX), 0x00FD);
    EXPECT_EQ(Registers.Get(kSI), 0x4444);
}

}  // namespace
