// cpx-unpack PACKED.CPX OUTPUT.CPI: the CPI file a packed code-page font
// holds, as the font tool unpacks it. The real-DOS test of code pages
// (tests/e2e/realdos/codepage.test.js) reads the 8x14 and 8x8 fonts from it,
// which the converter does not write, to compare them with what DISPLAY
// loaded.
#include <cstdio>

#include "font_source.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: cpx-unpack PACKED.CPX OUTPUT.CPI\n", stderr);
    return 2;
  }
  try {
    using namespace mirelap_font;
    WriteFileAtomically(argv[2], UnpackUpxCom(argv[1], ReadWholeFile(argv[1])));
    return 0;
  } catch (const mirelap_font::FontError& error) {
    std::fprintf(stderr, "cpx-unpack: %s\n", error.what());
    return 1;
  }
}
