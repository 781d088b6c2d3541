#include "popup/font_menu.h"

#include "platform/console.h"
#include "platform/tones.h"
#include "platform/work_area.h"
#include "popup/menu_frame.h"
#include "popup/screen_snapshot.h"

namespace {

constexpr int16_t kTopRow = 5;
constexpr int16_t kLowestBottomRow = 20;

enum : unsigned char {
    kEnter = 0x0D,
    kEscape = 0x1B,
    kUp = 0x48,
    kDown = 0x50,
    kHome = 0x47,
    kEnd = 0x4F,
    kPageUp = 0x49,
    kPageDown = 0x51,
};

}  // namespace

FontName ChooseFont(const FontName* names) {
    // MenuSnapshot, the screen under the window, is 4 KB: not on the stack
    // but in the activation's work area, which the font loader takes only
    // once the menu has put the screen back and returned.
    SaveScreen(WorkArea.menu_snapshot);

    int16_t longest_length = 0;
    int16_t end_position = 1;
    while (!names[end_position - 1].Empty()) {
        if (names[end_position - 1].length > longest_length)
            longest_length = names[end_position - 1].length;
        ++end_position;
    }

    const int16_t left_column = 38 - longest_length / 2;
    const int16_t right_column = longest_length / 2 + 43;
    int16_t bottom_row = end_position + kTopRow - 1;
    if (bottom_row > kLowestBottomRow) bottom_row = kLowestBottomRow;
    const int16_t visible_rows = bottom_row - kTopRow - 1;
    const int16_t last_scroll_offset = end_position - visible_rows - 1;

    SetTextColour(0, 7);
    DrawFrame(kTopRow, left_column, bottom_row, right_column);

    int16_t scroll_offset = 0;
    int16_t selected_row = 1;
    for (;;) {
        for (int16_t row = kTopRow + 1; row < bottom_row; ++row) {
            const FontName& name = names[row - kTopRow + scroll_offset - 1];
            // A blank, the name, and blanks to two past the longest name.
            ByteString<FontName::capacity + 3> text;
            text.length = 0;
            text.Append(' ');
            text.Append(name);
            text.AppendRepeated(' ', longest_length - name.length + 2);
            MoveCursor(row, left_column + 1);
            if (row == kTopRow + selected_row)
                SetTextColour(7, 0);
            else
                SetTextColour(0, 7);
            WriteText(text);
            EndLine();
        }

        KeyString key;
        do key = ReadKey();
        while (key.Empty());

        if (key.length == 1 && (key.bytes[0] == kEscape || key.bytes[0] == kEnter)) {
            FontName chosen;
            chosen.length = 0;
            if (key.bytes[0] == kEnter) chosen.Assign(names[selected_row + scroll_offset - 1]);
            RestoreScreen(WorkArea.menu_snapshot);
            return chosen;
        }

        if (key.length == 2 && key.bytes[0] == 0) {
            switch (key.bytes[1]) {
            case kUp: --selected_row; break;
            case kDown: ++selected_row; break;
            case kHome: selected_row = 1; break;
            case kEnd: selected_row = visible_rows; break;
            case kPageUp:
                if (selected_row == 1)
                    scroll_offset -= visible_rows - 1;
                else
                    selected_row = 1;
                break;
            case kPageDown:
                if (selected_row == visible_rows)
                    scroll_offset += visible_rows - 1;
                else
                    selected_row = visible_rows;
                break;
            }
        }

        // Back into range, each test seeing what the ones before it left.
        if (selected_row < 1) {
            selected_row = 1;
            --scroll_offset;
        }
        if (scroll_offset < 0) {
            scroll_offset = 0;
            selected_row = 1;
            PlayTone(1500, TenthsOfTick(1));  // past the start of the list
        }
        if (selected_row > visible_rows) {
            selected_row = visible_rows;
            ++scroll_offset;
        }
        if (scroll_offset > last_scroll_offset) {
            scroll_offset = last_scroll_offset;
            selected_row = visible_rows;
            PlayTone(500, TenthsOfTick(1));  // past the end of the list
        }
    }
}
