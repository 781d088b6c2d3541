// The activation's work area: 4 KB that two steps of one activation take in
// turn.
//
// Every wake and sleep moves the image's used part whole, so memory that is
// used by turns is set aside once:
// - the font list menu (ChooseFont) keeps the screen under its window here,
//   its MenuSnapshot, from the SaveScreen that opens it to the RestoreScreen
//   that closes it;
// - the font loader (LoadFont) then reads the chosen file here, its
//   FontData, and hands those bytes to the video BIOS, which copies the
//   glyphs into the adapter.
// The activation cycle calls the loader only after the menu has returned,
// its screen put back, so the two uses never overlap. Neither outlives the
// next use: the font's bytes stay until the next menu opens, the menu's
// until the file is read. The interrupted program's screen, needed across
// both steps, is the cycle's own CycleSnapshot, not here.
#pragma once

#include "platform/byte_string.h"

union ActivationWorkArea {
    ByteString<4000> menu_snapshot;   // a ScreenSnapshot (popup/screen_snapshot.h)
    unsigned char font_data[255 * 16];  // kFontDataBytes (fonts/font_loader.h)
};

// In the image's bss on DOS; a program-wide value of the simulated PC's
// program in host tests.
extern ActivationWorkArea WorkArea;
