// Byte strings of code page 437 text with fixed storage.
//
// The system never allocates: every string has a capacity chosen where it is
// declared. A ByteSpan is a read-only view handed to platform operations.
// ByteString has no constructors so that program-wide strings live in zeroed
// memory (bss) and cost nothing in the DOS image.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ByteSpan {
    const unsigned char* bytes;
    uint16_t length;
};

// A span over a string literal, without its terminating zero.
template <size_t N>
constexpr ByteSpan Literal(const char (&text)[N]) {
    return ByteSpan{reinterpret_cast<const unsigned char*>(text), uint16_t(N - 1)};
}

inline bool SameBytes(ByteSpan a, ByteSpan b) {
    if (a.length != b.length) return false;
    for (uint16_t i = 0; i < a.length; ++i)
        if (a.bytes[i] != b.bytes[i]) return false;
    return true;
}

template <uint16_t Capacity>
struct ByteString {
    uint16_t length;
    unsigned char bytes[Capacity];

    static constexpr uint16_t capacity = Capacity;

    operator ByteSpan() const { return ByteSpan{bytes, length}; }
    bool Empty() const { return length == 0; }

    void Clear() { length = 0; }

    // Appends what fits; text beyond the capacity is dropped. Callers size
    // their strings so that this never happens in the system's own use.
    void Append(ByteSpan text) {
        for (uint16_t i = 0; i < text.length && length < Capacity; ++i)
            bytes[length++] = text.bytes[i];
    }
    void Append(unsigned char byte) {
        if (length < Capacity) bytes[length++] = byte;
    }
    void AppendRepeated(unsigned char byte, int16_t count) {
        for (int16_t i = 0; i < count; ++i) Append(byte);
    }
    void Assign(ByteSpan text) {
        length = 0;
        Append(text);
    }
};
