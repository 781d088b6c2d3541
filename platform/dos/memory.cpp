// Memory at a real-mode segment and offset.
#include "platform/memory.h"

#include "platform/dos/dos.h"
#include "platform/work_area.h"

// In bss, so it costs nothing in the file; it moves with the image's used
// part at every wake and sleep, once for both of its users.
ActivationWorkArea WorkArea;

void ReadMemory(uint16_t segment, uint16_t offset, uint16_t count, unsigned char* into) {
    if (count > 32767) FatalError(kValueOutOfRange);
    uint32_t from = offset, to = uint32_t(uintptr_t(into)), left = count;
    asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\trep movsb\n\tpopw %%ds"
                 : "+S"(from), "+D"(to), "+c"(left) : "r"(segment) : "memory");
}

void WriteMemory(uint16_t segment, uint16_t offset, ByteSpan bytes) {
    uint32_t from = uint32_t(uintptr_t(bytes.bytes)), to = offset, left = bytes.length;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb\n\tpopw %%es"
                 : "+S"(from), "+D"(to), "+c"(left) : "r"(segment) : "memory");
}

FarAddress StringAddress(const unsigned char* bytes) {
    return FarAddress{ProgramSegment(), uint16_t(uintptr_t(bytes))};
}
