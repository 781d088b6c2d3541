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

namespace {

// Expanded memory when a manager can hold the image, else the swap file.
constexpr uint16_t kSleepOptions = 0x6000;

void SetVideoMode(uint8_t mode) {
    InterruptRegisters video = {};
    video.Set(kAX, mode);
    CallInterruptWith(0x10, video);
}

// The three tones of a name that is no cue's: something did not work.
void PlayFallbackCue() {
    PlayNamedCue(Literal("?"));
}

// The pop-up draws an 80 x 25 window and keeps the screen as 80-column text;
// it can serve the colour text modes 02h and 03h and monochrome mode 07h.
// A mode number with its top bit set is refused too: the BIOS left the
// screen uncleared there, and nothing says which memory it shows.
bool ServableModeAtWake() {
    InterruptRegisters video = {};
    video.Set(kAX, 0x0F00);
    CallInterruptWith(0x10, video);
    WakeMode = video.Get(kAX) & 0xFF;
    uint8_t columns = video.Get(kAX) >> 8;
    return columns == 80 && (WakeMode == 0x02 || WakeMode == 0x03 || WakeMode == 0x07);
}

}  // namespace

void RestoreBuiltInFont() {
    uint8_t text_mode = WakeMode;
    if (WakeMode != 0x07) {
        text_mode = (WakeMode & 1) ? 0x03 : 0x02;
        SetVideoMode(text_mode == 0x03 ? 0x05 : 0x04);
    }
    // 400 scan lines for the next text mode, so it gets the VGA's 8 x 16
    // glyphs; an EGA BIOS ignores the call.
    InterruptRegisters video = {};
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
        BytesPerChar = 16;
        FirstChar = 0;
        ChosenName = ChooseFont(FontCatalogue);

        switch (LoadChosenFont(ChosenName)) {
        case FontChoice::NoMatch: RestoreBuiltInFont(); break;
        case FontChoice::Unreadable: PlayFallbackCue(); break;
        case FontChoice::Loaded: break;
        }

        RestoreScreen(CycleSnapshot);
        MoveCursor(SavedRow, SavedColumn);
        ShowCursor();
    }
}
