// The program's one loop: sleep, pop up over the interrupted program, load
// a font or bring back the built-in one, put everything back, sleep again.
#pragma once

#include "fonts/font_catalogue.h"
#include "popup/screen_snapshot.h"

// The interrupted program's screen and cursor, from a wake to the next sleep.
extern ScreenSnapshot CycleSnapshot;
extern int16_t SavedRow;
extern int16_t SavedColumn;

// The name chosen in the menu; empty after Escape.
extern FontName ChosenName;

// The video mode at the last wake (AL of video BIOS function 0Fh without
// its top bit, which only says that the mode set kept the screen's memory).
extern uint8_t WakeMode;
// The screen's rows and character cell height at the last wake (video BIOS
// function 11h/30h: DL + 1 and CX). The cell height picks the font file
// Enter loads: 16 lines the catalogue file, 14 and 8 its companions.
extern uint8_t WakeRows;
extern uint8_t WakeCellHeight;

// The options of every sleep: expanded memory when a manager can hold the
// image, else the swap file.
constexpr uint16_t kSleepOptions = 0x6000;

// Never returns.
[[noreturn]] void RunActivationCycle();

// Brings back the adapter's own glyphs. On a 25-row screen: by setting a
// graphics mode and then the text mode of the wake again (mode 7, which has
// no graphics mode, is simply set again); the text mode set clears the
// screen and homes the cursor. On a taller screen (43 or 50 rows) no mode is
// set: the ROM glyphs of the screen's cell height go into map 0, and rows,
// screen memory and cursor stay as they are. Uses registers of its own, so
// `Registers` keep theirs.
void RestoreBuiltInFont();
