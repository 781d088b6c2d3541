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

// The video mode at the last wake (AL of video BIOS function 0Fh).
extern uint8_t WakeMode;

// Never returns.
[[noreturn]] void RunActivationCycle();

// Brings back the adapter's own glyphs by setting a graphics mode and then
// the text mode of the wake again (mode 7, which has no graphics mode, is
// simply set again). Uses registers of its own, so `Registers` keep theirs.
// The text mode set clears the screen and homes the cursor.
void RestoreBuiltInFont();
