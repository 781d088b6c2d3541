// The menu frame: every cell of the box, and nothing outside it.
#include "popup/menu_frame.h"

#include "platform/console.h"
#include "test_support.h"

namespace {

struct Box {
    int top, left, bottom, right;
    int cursor_row_after;
    // Test names and failure reports show the box as "rows 5-20 columns 34-47".
    friend void PrintTo(const Box& b, std::ostream* os) {
        *os << "rows " << b.top << '-' << b.bottom << " columns " << b.left << '-' << b.right;
    }
};

class FrameCells : public MachineTest, public ::testing::WithParamInterface<Box> {};

uint8_t ExpectedCharacter(const Box& box, int row, int column) {
    bool left = column == box.left, right = column == box.right;
    if (row == box.bottom) return left ? 0xD4 : right ? 0xBE : 0xCD;
    if (row == box.top) return left ? 0xD5 : right ? 0xB8 : 0xCD;
    return left || right ? 0xB3 : ' ';
}

TEST_P(FrameCells, DrawsDoubleLinesAcrossSingleLinesDownAndABlankInside) {
    const Box& box = GetParam();
    machine.FillScreenWithPattern();
    std::vector<uint8_t> before = machine.ScreenBytes(0xB800);

    SetTextColour(0, 7);
    DrawFrame(int16_t(box.top), int16_t(box.left), int16_t(box.bottom), int16_t(box.right));

    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            size_t at = size_t(((row - 1) * 80 + column - 1) * 2);
            sim::Cell expected{before[at], before[at + 1]};
            if (row >= box.top && row <= box.bottom && column >= box.left && column <= box.right)
                expected = sim::Cell{ExpectedCharacter(box, row, column), 0x70};
            ASSERT_EQ(machine.CellAt(row, column), expected) << "row " << row << " column " << column;
        }
    }
    EXPECT_EQ(machine.cursor_row, box.cursor_row_after);
    EXPECT_EQ(machine.cursor_column, 1);
    EXPECT_EQ(machine.text_attribute, 0x70);  // the colour is never changed
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, FrameCells,
    ::testing::Values(Box{5, 34, 20, 47, 20},   // the catalogue's window
                      Box{3, 10, 4, 20, 5},     // no inside rows
                      Box{8, 30, 12, 31, 12},   // no inside columns
                      Box{6, 40, 6, 50, 7},     // the bottom line over the top line
                      Box{1, 1, 24, 80, 24}));  // the whole screen above the last row

}  // namespace
