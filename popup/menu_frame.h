// The box around the font list: double lines across, single lines down.
#pragma once

#include <stdint.h>

// Draws rows top_row to bottom_row, columns left_column to right_column
// (corners included, counted from 1) in the current colour: the top line,
// then the bottom line, then the sides with a blank inside, top to bottom.
// The cursor ends at column 1 of the row below the last line drawn. The box
// must lie on the screen above the last row, with right_column at least
// left_column + 1.
void DrawFrame(int16_t top_row, int16_t left_column, int16_t bottom_row, int16_t right_column);
