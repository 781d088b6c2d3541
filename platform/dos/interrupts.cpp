// Software interrupts with the program's register set.
#include "platform/interrupts.h"

InterruptRegisters Registers;

// image.asm: loads the ten words, issues the interrupt, stores them back.
extern "C" void InterruptCall(uint8_t number, InterruptRegisters* registers);

void CallInterrupt(uint8_t number) { InterruptCall(number, &Registers); }

void CallInterruptWith(uint8_t number, InterruptRegisters& registers) {
    InterruptCall(number, &registers);
}
