#include "fonts/font_catalogue.h"

FontName FontCatalogue[kCatalogueNames + 1];

namespace {

// All the names, in catalogue order (the font set's manifest's, which a unit
// test compares with this table), each ended by a zero byte: one packed
// table is smaller in the image than 27 separate literals.
const char kPackedNames[] =
    "TARNE\0TARNE2\0GWIMBO\0GWIMBO2\0ZEL\0VOSK\0PLESTOR\0NUV\0DRAVE\0HUNE\0"
    "QUILMERE\0SAVENTIL\0FIRA\0OMBLIX\0ZOTHEN\0WYR\0KARNISTO\0PELUTA\0"
    "PELUTA-R\0ISKEL\0ISKEL-1\0VENDRA-1\0VENDRA-2\0TOLMA-1\0TOLMA-2\0"
    "TOLMA-3\0GRUNE";

}  // namespace

void FillFontCatalogue() {
    const char* next = kPackedNames;
    for (int16_t index = 0; index < kCatalogueNames; ++index) {
        FontName& name = FontCatalogue[index];
        name.Clear();
        while (*next != 0) name.Append(static_cast<unsigned char>(*next++));
        ++next;
    }
    FontCatalogue[kCatalogueNames].Clear();
}
