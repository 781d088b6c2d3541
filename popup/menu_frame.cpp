#include "popup/menu_frame.h"

#include "platform/console.h"

namespace {

void DrawFrameLine(int16_t row, int16_t column, unsigned char left, unsigned char middle,
                   unsigned char right, int16_t inside_width) {
    ByteString<80> line;
    line.length = 0;
    line.Append(left);
    line.AppendRepeated(middle, inside_width);
    line.Append(right);
    MoveCursor(row, column);
    WriteText(line);
    EndLine();
}

}  // namespace

void DrawFrame(int16_t top_row, int16_t left_column, int16_t bottom_row, int16_t right_column) {
    int16_t inside_width = right_column - left_column - 1;
    DrawFrameLine(top_row, left_column, 0xD5, 0xCD, 0xB8, inside_width);
    DrawFrameLine(bottom_row, left_column, 0xD4, 0xCD, 0xBE, inside_width);
    for (int16_t row = top_row + 1; row < bottom_row; ++row)
        DrawFrameLine(row, left_column, 0xB3, ' ', 0xB3, inside_width);
}
