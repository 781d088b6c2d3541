#include "fonts/font_loader.h"

#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/memory.h"

DirectoryPath FontDirectory;
FilePath FontPath;
int16_t BytesPerChar;
int16_t FirstChar;
int16_t CharCount;

FontChoice LoadChosenFont(ByteSpan name) {
    for (int16_t position = 1; position <= kCatalogueNames; ++position) {
        if (!SameBytes(name, FontCatalogue[position - 1])) continue;
        FontPath.Assign(FontDirectory);
        AppendFontFileName(position, FontPath);
        // Cells of 14 or 8 lines take the file's companion of that height:
        // the same base name with the extension F14 or F08.
        if (BytesPerChar == 14 || BytesPerChar == 8) {
            FontPath.length = uint16_t(FontPath.length - 3);
            FontPath.Append(BytesPerChar == 14 ? Literal("F14") : Literal("F08"));
        }
        return LoadFont(FontPath, BytesPerChar, FirstChar, CharCount) ? FontChoice::Loaded
                                                                     : FontChoice::Unreadable;
    }
    return FontChoice::NoMatch;
}

bool LoadFont(ByteSpan path, int16_t bytes_per_char, int16_t first_char, int16_t char_count) {
    uint16_t wanted = uint16_t(char_count) * uint16_t(bytes_per_char);
    if (wanted > kFontDataBytes) return false;

    int16_t number = NextFreeFile();
    if (number == 0 || !OpenFile(path, number)) return false;
    int16_t read = ReadFile(number, wanted, WorkArea.font_data);
    CloseFile(number);
    // A short file would make the BIOS copy whatever lies past the data into
    // the character generator: leave the glyphs as they are instead.
    if (read != int16_t(wanted)) return false;

    FarAddress data = StringAddress(WorkArea.font_data);
    Registers.Set(kCX, uint16_t(char_count));
    Registers.Set(kDX, uint16_t(first_char));
    Registers.Set(kBX, uint16_t(256 * bytes_per_char));  // BH: bytes per glyph, BL: map 0
    Registers.Set(kES, data.segment);
    Registers.Set(kBP, data.offset);
    Registers.Set(kAX, 0x1100);  // load user glyphs, keep the mode
    CallInterrupt(0x10);

    // Both intensities take their shapes from map 0, ending any dual-font
    // set-up another program made. CX, DX, ES and BP go in as they came back.
    Registers.Set(kAX, 0x1103);
    Registers.Set(kBX, 0);
    CallInterrupt(0x10);
    return true;
}
