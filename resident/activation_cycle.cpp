#include "resident/activation_cycle.h"

#include "fonts/font_loader.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/resident.h"
#include "popup/font_menu.h"
#include "popup/sound_cues.h"
#include "resident/startup.h"

ScreenSnapshot CycleSnapshot;
int16_t SavedRow;
int16_t SavedColumn;
FontName ChosenName;
uint8_t WakeMode;
uint8_t WakeRows;
uint8_t WakeCellHeight;

namespace {

void SetVideoMode(uint8_t mode) {
    InterruptRegisters video = {};
    video.Set(kAX, mode);
    CallInterruptWith(0x10, video);
}

// The three tones of a name that is no cue's: something did not work.
void PlayFallbackCue() {
    PlayNamedCue(Literal("?"));
}

// The pop-up draws an 80 x 25 window on display page 0 and keeps the screen
// as 80-column text; it can serve the colour text modes 02h and 03h and
// monochrome mode 07h. The mode number's top bit only says that the last
// mode set kept the screen's memory: 83h is mode 03h at B800h, 87h mode
// 07h at B000h. A program showing another page than 0 is refused: the
// window would go to page 0, which does not show, and Escape's mode sets
// would wipe the page that does.
bool ServableModeAtWake() {
    InterruptRegisters video = {};
    video.Set(kAX, 0x0F00);
    CallInterruptWith(0x10, video);
    WakeMode = video.Get(kAX) & 0x7F;
    uint8_t columns = video.Get(kAX) >> 8;
    uint8_t page = video.Get(kBX) >> 8;
    // Rows and cell height (the BIOS's character height, 0040h:0085h): a
    // BIOS without function 11h/30h leaves DL and CX as they went in,
    // which reads as 25 rows of 16-line cells.
    video.Set(kAX, 0x1130);
    video.Set(kBX, 0x0000);
    video.Set(kCX, 16);
    video.Set(kDX, 24);
    CallInterruptWith(0x10, video);
    WakeRows = uint8_t((video.Get(kDX) & 0xFF) + 1);
    WakeCellHeight = uint8_t(video.Get(kCX));
    return columns == 80 && page == 0 &&
           (WakeMode == 0x02 || WakeMode == 0x03 || WakeMode == 0x07);
}

// The font files come in three cell heights: the catalogue file's 16
// lines, and its companions' 14 (350-line screens) and 8 (43 and 50 rows).
// Another height (a program's own font of 10 or 12 lines) has no file that
// fits it.
bool FontFilesFitTheCells() {
    return WakeCellHeight == 16 || WakeCellHeight == 14 || WakeCellHeight == 8;
}

}  // namespace

void RestoreBuiltInFont() {
    InterruptRegisters video = {};
    if (WakeRows > 25) {
        // A mode set would make the screen 25 rows again. Load the ROM
        // glyphs of the screen's own cell height into map 0 instead (these
        // subfunctions leave rows, screen and cursor alone) and show map 0.
        // A cell height with no ROM font of its own gets the tallest one
        // that fits, down to the 8-line glyphs.
        uint16_t load = WakeCellHeight >= 16 ? 0x1104 : WakeCellHeight >= 14 ? 0x1101 : 0x1102;
        video.Set(kAX, load);
        video.Set(kBX, 0x0000);
        CallInterruptWith(0x10, video);
        video.Set(kAX, 0x1103);
        video.Set(kBX, 0x0000);
        CallInterruptWith(0x10, video);
        return;
    }
    uint8_t text_mode = WakeMode;
    if (WakeMode != 0x07) {
        text_mode = (WakeMode & 1) ? 0x03 : 0x02;
        SetVideoMode(text_mode == 0x03 ? 0x05 : 0x04);
    }
    // 400 scan lines for the next text mode, so it gets the VGA's 8 x 16
    // glyphs; an EGA BIOS ignores the call.
    video.Set(kAX, 0x1202);
    video.Set(kBX, 0x0030);
    CallInterruptWith(0x10, video);
    SetVideoMode(text_mode);
}

void RunActivationCycle() {
    for (;;) {
        SleepUntilHotKey(SwapFilePath, kSleepOptions);
        if (!ServableModeAtWake()) {
            PlayFallbackCue();
            continue;
        }

        SaveScreen(CycleSnapshot);
        SavedRow = CursorRow();
        SavedColumn = CursorColumn();

        CharCount = 255;
        BytesPerChar = FontFilesFitTheCells() ? WakeCellHeight : 16;
        FirstChar = 0;
        ChosenName = ChooseFont(FontCatalogue);

        if (!ChosenName.Empty() && !FontFilesFitTheCells()) {
            PlayFallbackCue();
        } else {
            switch (LoadChosenFont(ChosenName)) {
            case FontChoice::NoMatch: RestoreBuiltInFont(); break;
            case FontChoice::Unreadable: PlayFallbackCue(); break;
            case FontChoice::Loaded: break;
            }
        }

        RestoreScreen(CycleSnapshot);
        MoveCursor(SavedRow, SavedColumn);
        ShowCursor();
    }
}
