// Turning a chosen font name into new glyphs in the character generator.
#pragma once

#include "fonts/font_catalogue.h"
#include "platform/work_area.h"

// The start-up directory, drive included, ending in exactly one backslash
// (C:\FONTS\ or C:\). Set once at start-up; fonts are always looked for here.
using DirectoryPath = ByteString<68>;
extern DirectoryPath FontDirectory;

// The full path of the last font asked for; unchanged when nothing matches.
using FilePath = ByteString<80>;
extern FilePath FontPath;

// What the loader hands the video BIOS, set by the activation cycle before
// every menu: bytes per glyph (the screen's cell height: 16, 14 or 8),
// first character 0, 255 characters.
extern int16_t BytesPerChar;
extern int16_t FirstChar;
extern int16_t CharCount;

// FontData, the glyphs of the font being loaded: characters 0 to 254, at
// most 16 bytes each. A longer file only ever contributes these first
// bytes, so the buffer is fixed and a file of any length can be loaded. It is the
// activation's work area (platform/work_area.h), which the menu has given
// back by the time the loader reads; the bytes stay there until the next
// menu opens, and nothing reads them after the load.
constexpr uint16_t kFontDataBytes = 255 * 16;
static_assert(sizeof(ActivationWorkArea::font_data) == kFontDataBytes,
              "the work area holds FontData exactly");

enum class FontChoice : uint8_t {
    NoMatch,     // not a catalogue name (the empty name of Escape included)
    Loaded,      // the font's glyphs are in character map 0
    Unreadable,  // a catalogue name whose file could not be read whole;
                 // the adapter keeps the glyphs it had
};

// Looks `name` up in the catalogue (whole name, case counts) and on a match
// sets FontPath and loads that file: the catalogue's own for 16 bytes per
// glyph, its companion NAME.F14 or NAME.F08 for 14 or 8.
FontChoice LoadChosenFont(ByteSpan name);

// Reads the first `char_count` x `bytes_per_char` bytes of the file at
// `path` and loads them as the glyphs from `first_char` on into character
// map 0, then selects map 0 for both intensities. Reports false, with the
// adapter untouched and nothing created, when the file cannot be opened or
// holds fewer bytes than that.
bool LoadFont(ByteSpan path, int16_t bytes_per_char, int16_t first_char, int16_t char_count);
