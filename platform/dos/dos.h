// What the DOS back-end's own files share: far memory, ports, the kernel's
// values, and the fatal run-time error.
#pragma once

#include <stdint.h>

#include "platform/interrupts.h"

// Fatal run-time errors: the number is shown while resident, and is the exit
// code of a start that fails with it.
enum FatalErrorNumber : int16_t {
    kValueOutOfRange = 1,
    kSwapFileNotCreated = 2,
    kSwapFileNotFilled = 3,
    kFileOpenAtInstallation = 4,
    kMouseStateTooLarge = 5,
    kSwapPathUnusable = 6,
};

// While resident: "Run-time error N" at the cursor, then residence left.
// Before: the cause in words and "Mirelap is not loaded." at the cursor,
// the vectors, the store and the swap file given up, and exit code N.
[[noreturn]] void FatalError(int16_t number);

// The tone queue: wait until every tone has played and the timer is back;
// stop at once.
void WaitForTones();
void StopTones();

// The console state read afresh after a wake: the cursor's shape.
void ReadConsoleState();
// Takes the key codes of Ctrl+Break, Ctrl+C and Ctrl+PrtSc out of the
// BIOS's key buffer, and clears the BIOS's break flag: pressed while the
// window was open or closing, they are the window's, and left there a DOS
// would act on them in the interrupted program.
void DropBreakKeys();

// Called at every look for a key while awake: takes the mouse driver's
// state once more when the pointer has stood still for a while, until the
// first key is read (key_read).
void SettleMouseState(bool key_read);

inline uint16_t ProgramSegment() {
    uint16_t segment;
    asm volatile("movw %%cs, %0" : "=r"(segment));
    return segment;
}

inline uint8_t FarByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value) : "r"(segment), "r"(uint32_t(offset)) : "memory");
    return value;
}

inline uint16_t FarWord(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("movw %1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(value) : "r"(segment), "r"(uint32_t(offset)) : "memory");
    return value;
}

inline uint32_t FarDword(uint16_t segment, uint16_t offset) {
    uint32_t value;
    asm volatile("movw %1, %%fs\n\tmovl %%fs:(%2), %0"
                 : "=r"(value) : "r"(segment), "r"(uint32_t(offset)) : "memory");
    return value;
}

inline void SetFarByte(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %0, %%fs\n\tmovb %2, %%fs:(%1)"
                 : : "r"(segment), "r"(uint32_t(offset)), "q"(value) : "memory");
}

inline void SetFarWord(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %0, %%fs\n\tmovw %2, %%fs:(%1)"
                 : : "r"(segment), "r"(uint32_t(offset)), "r"(value) : "memory");
}

inline void SetFarDword(uint16_t segment, uint16_t offset, uint32_t value) {
    asm volatile("movw %0, %%fs\n\tmovl %2, %%fs:(%1)"
                 : : "r"(segment), "r"(uint32_t(offset)), "r"(value) : "memory");
}

inline void DisableInterrupts() { asm volatile("cli" : : : "memory"); }
inline void EnableInterrupts() { asm volatile("sti" : : : "memory"); }
// Called with interrupts off, once the condition waited for was found
// unmet: lets interrupts in and halts until the next one has been served,
// then turns them off again for the next look. An interrupt that comes
// between the look and the HLT still ends the HLT (STI holds it off for one
// instruction), so no wake-up is missed. The processor rests meanwhile
// (a laptop's battery, a virtual machine's host core).
inline void WaitForInterrupt() { asm volatile("sti\n\thlt\n\tcli" : : : "memory"); }

inline uint8_t InPort(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void OutPort(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

constexpr uint16_t kCarryFlag = 0x0001;
constexpr uint16_t kZeroFlag = 0x0040;

// A DOS or BIOS call with a register set of its own; the set starts with
// DS = ES = the program's segment.
struct Call {
    InterruptRegisters registers;
    Call() {
        for (uint16_t& value : registers.value) value = 0;
        registers.value[kDS] = registers.value[kES] = ProgramSegment();
    }
    Call& Set(RegisterNumber number, uint16_t value) {
        registers.Set(number, value);
        return *this;
    }
    uint16_t Get(RegisterNumber number) const { return registers.Get(number); }
    bool Failed() const { return registers.value[kFlags] & kCarryFlag; }
    Call& Issue(uint8_t number) {
        CallInterruptWith(number, registers);
        return *this;
    }
};
