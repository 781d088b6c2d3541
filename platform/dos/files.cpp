// DOS files under small numbers. Opened for reading only: nothing the
// program reads is ever created, changed or truncated.
#include "platform/files.h"

#include "platform/dos/dos.h"

namespace {

constexpr int16_t kFileNumbers = 16;
uint16_t HandlePlusOne[kFileNumbers];  // 0: the number is free

bool Valid(int16_t number) { return number >= 1 && number < kFileNumbers; }

}  // namespace

int16_t NextFreeFile() {
    for (int16_t number = 1; number < kFileNumbers; ++number)
        if (!HandlePlusOne[number]) return number;
    return 0;
}

bool OpenFile(ByteSpan path, int16_t number) {
    if (!Valid(number) || HandlePlusOne[number]) return false;
    unsigned char name[128];
    if (path.length == 0 || path.length >= sizeof name) return false;
    for (uint16_t i = 0; i < path.length; ++i) {
        if (path.bytes[i] == 0) return false;  // DOS would stop there
        name[i] = path.bytes[i];
    }
    name[path.length] = 0;
    Call open;
    open.Set(kAX, 0x3D00).Set(kDX, uint16_t(uintptr_t(name))).Issue(0x21);
    if (open.Failed()) return false;
    HandlePlusOne[number] = uint16_t(open.Get(kAX) + 1);
    return true;
}

int32_t FileLength(int16_t number) {
    if (!Valid(number) || !HandlePlusOne[number]) return -1;
    uint16_t handle = uint16_t(HandlePlusOne[number] - 1);
    Call here;
    here.Set(kAX, 0x4201).Set(kBX, handle).Issue(0x21);
    if (here.Failed()) return -1;
    Call end;
    end.Set(kAX, 0x4202).Set(kBX, handle).Issue(0x21);
    if (end.Failed()) return -1;
    Call back;
    back.Set(kAX, 0x4200).Set(kBX, handle).Set(kCX, here.Get(kDX)).Set(kDX, here.Get(kAX)).Issue(0x21);
    if (back.Failed()) return -1;
    return int32_t(uint32_t(end.Get(kDX)) << 16 | end.Get(kAX));
}

int16_t ReadFile(int16_t number, uint16_t count, unsigned char* into) {
    if (!Valid(number) || !HandlePlusOne[number] || count > 32767) return -1;
    Call read;
    read.Set(kAX, 0x3F00)
        .Set(kBX, uint16_t(HandlePlusOne[number] - 1))
        .Set(kCX, count)
        .Set(kDX, uint16_t(uintptr_t(into)))
        .Issue(0x21);
    if (read.Failed()) return -1;
    return int16_t(read.Get(kAX));
}

void CloseFile(int16_t number) {
    if (!Valid(number) || !HandlePlusOne[number]) return;
    Call().Set(kAX, 0x3E00).Set(kBX, uint16_t(HandlePlusOne[number] - 1)).Issue(0x21);
    HandlePlusOne[number] = 0;
}
