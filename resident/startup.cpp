#include "resident/startup.h"

#include "fonts/font_loader.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/memory.h"
#include "platform/resident.h"
#include "resident/activation_cycle.h"

SwapPath SwapFilePath;

namespace {

constexpr uint16_t kQueryAX = 0xC000;
constexpr uint16_t kQueryDX = 0x00FD;

void WriteLine(ByteSpan text) {
    WriteText(text);
    EndLine();
}

// The current drive and directory as DOS gives them, "C:\FONTS" or "C:\",
// read through the program-wide registers.
void ReadCurrentDirectory(DirectoryPath& into) {
    Registers.Set(kAX, 0x1900);
    CallInterrupt(0x21);
    into.length = 0;
    into.Append(static_cast<unsigned char>('A' + (Registers.Get(kAX) & 0xFF)));
    into.Append(Literal(":\\"));

    unsigned char path[64];
    path[0] = 0;
    FarAddress buffer = StringAddress(path);
    Registers.Set(kAX, 0x4700);
    Registers.Set(kDX, 0);  // the current drive
    Registers.Set(kDS, buffer.segment);
    Registers.Set(kSI, buffer.offset);
    CallInterrupt(0x21);
    // On an error (carry set) the root is the safest directory to name.
    if (Registers.Get(kFlags) & 1) return;
    for (uint16_t i = 0; i < sizeof path && path[i] != 0; ++i) into.Append(path[i]);
}

}  // namespace

void StartUp() {
    FillFontCatalogue();
    // Down to the memory in use, then 2,000 paragraphs more: the image that
    // waits outside conventional memory while the program sleeps.
    ResizeMemory(-700000);
    ResizeMemory(32000);
    // Ctrl+Alt+F, whatever the Shift and lock keys are doing.
    SetHotKey(0x0C, 0x21, 0x01 | 0x02 | 0x10 | 0x20 | 0x40);
    SetQueryIdentity(kQueryAX, kQueryDX);

    Registers.Set(kAX, kQueryAX);
    Registers.Set(kDX, kQueryDX);
    CallInterrupt(0x2F);
    // Only a handler that changes both registers is a copy of this program.
    if (Registers.Get(kAX) != kQueryAX && Registers.Get(kDX) != kQueryDX) {
        WriteLine(Literal("Mirelap is already loaded."));
        EndProgram();
    }

    ReadCurrentDirectory(FontDirectory);
    SwapFilePath.length = 0;
    SwapFilePath.Append(ByteSpan{FontDirectory.bytes, 2});
    SwapFilePath.Append(Literal("\\MIRELAP.SWP"));
    if (FontDirectory.bytes[FontDirectory.length - 1] != '\\') FontDirectory.Append('\\');

    // The banner says that the hot key works: it comes only once the store
    // and the vectors are ready and nothing can stop the program going
    // resident. A failure ends the program in there, with its cause.
    PrepareResidence(SwapFilePath, kSleepOptions);
    WriteLine(Literal("Font List available as CTRL-ALT-F"));

    // What a later installation query is answered with while asleep.
    Registers.Set(kAX, 0xC001);
    Registers.Set(kDX, 0x00FC);
    RunActivationCycle();
}
