// Short PC-speaker tone sequences named by text: sweeps, chirps and beeps.
#pragma once

#include "platform/byte_string.h"

// Upper-cases the `length` bytes of `name` in place (ASCII letters and the
// code page 437 accented small letters that have capitals), then queues the
// tones of the cue of that name; a name that is no cue's plays the
// three-tone fallback. Returns once the last tone is queued.
void PlayCue(unsigned char* name, uint16_t length);

template <uint16_t Capacity>
void PlayCue(ByteString<Capacity>& name) {
    PlayCue(name.bytes, name.length);
}

// Plays the cue named by a literal (copied first, as PlayCue changes its
// argument).
void PlayNamedCue(ByteSpan name);
