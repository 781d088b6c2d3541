// The program's one start: checks for a resident copy, derives its paths,
// prepares residence, announces the hot key and goes into the activation
// cycle.
#pragma once

#include "platform/byte_string.h"

// The drive of the start-up directory followed by "\MIRELAP.SWP".
using SwapPath = ByteString<14>;
extern SwapPath SwapFilePath;

// Never returns when the program installs: the activation cycle's first
// sleep makes it resident. A refused start ends through EndProgram, a failed
// one in PrepareResidence.
void StartUp();
