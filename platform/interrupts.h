// Software interrupts through one program-wide register set.
#pragma once

#include <stdint.h>

// Register numbers: set by number 1-9, read by number 0-9 (FLAGS only comes
// back from a call).
enum RegisterNumber : uint8_t {
    kFlags = 0, kAX = 1, kBX = 2, kCX = 3, kDX = 4,
    kSI = 5, kDI = 6, kBP = 7, kDS = 8, kES = 9,
};

// The values persist between calls: a register that a caller does not set
// goes in with what the last call left.
struct InterruptRegisters {
    uint16_t value[10];

    void Set(RegisterNumber number, uint16_t v) { value[number] = v; }
    uint16_t Get(RegisterNumber number) const { return value[number]; }
};

extern InterruptRegisters Registers;

// Loads every register from `Registers`, issues INT number and stores every
// register back, FLAGS included.
void CallInterrupt(uint8_t number);

// The same with a register set of the caller's, leaving `Registers` as it
// is: for the calls the system makes directly.
void CallInterruptWith(uint8_t number, InterruptRegisters& registers);
