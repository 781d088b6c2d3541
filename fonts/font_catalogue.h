// The fixed list of fonts the menu offers, each tied to one file in the
// font directory.
#pragma once

#include "platform/byte_string.h"

// Font names are 3 to 8 characters of upper-case letters, digits and '-'.
using FontName = ByteString<8>;

// Positions 1 to 27 hold the names, position 28 the empty name that ends the
// list; position p is FontCatalogue[p - 1].
constexpr int16_t kCatalogueNames = 27;
extern FontName FontCatalogue[kCatalogueNames + 1];

// Stores the 28 entries, first position first. Called once, at start-up.
void FillFontCatalogue();

// Appends the file name tied to `position` (1-27): the font name followed by
// ".BIN" for positions 1 to 6 and by ".F16" for the others.
template <uint16_t Capacity>
void AppendFontFileName(int16_t position, ByteString<Capacity>& into) {
    into.Append(FontCatalogue[position - 1]);
    into.Append(position <= 6 ? Literal(".BIN") : Literal(".F16"));
}
