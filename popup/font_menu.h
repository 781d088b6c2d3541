// The pop-up's font list: a framed, scrolling list with a highlight bar.
#pragma once

#include "fonts/font_catalogue.h"

// Shows the names of `names` (names[0] is position 1, the list ends at the
// first empty name) in a frame from row 5, centred on the screen, and lets
// the user move the highlight with the cursor keys. Returns a copy of the
// name Enter was pressed on, or the empty name for Escape. The text screen
// is put back as it was found before it returns.
FontName ChooseFont(const FontName* names);
