// The resident services, image side: trimming memory, the hot key and the
// query, and everything the first sleep prepares before the kernel
// (kernel.asm) puts the image away and keeps only itself resident.
#include "platform/resident.h"

#include "platform/console.h"
#include "platform/dos/dos.h"
#include "platform/pc_rules.h"
#include "platform/memory.h"

extern "C" {
// kernel.asm
extern uint8_t KernelResident, KernelHotScan, KernelHotMask, KernelHotRequired;
extern uint8_t KernelStore;
extern unsigned char KernelMouseCall[];  // INT 33h, RET: a RET first without a mouse driver
extern uint16_t KernelQueryAX, KernelQueryDX, KernelAnswerAX, KernelAnswerDX;
extern uint32_t KernelInDOS, KernelCurrentPsp;
extern uint16_t KernelEmsHandle, KernelEmsFrame, KernelSwapHandle, KernelEmsMapCall;
// The swap file's stamp: a new one at every sleep, in the kernel and in the
// image that goes to the file, so that a wake knows the file is the one the
// last sleep wrote (not another disk put in the drive).
extern uint16_t KernelSwapStamp, ImageSwapStamp;
// The function byte of the commit at the end of every sleep (in StoreSlot):
// 68h, or 0Dh before DOS 3.3.
extern uint8_t KernelCommitFunction;
// The held-back hot key's ticks left (0: none).
extern volatile uint8_t KernelPending;
// The halt's message, kept in the image and copied at installation into the
// PSP, where the kernel writes it from (absolute symbols: their addresses
// are the values).
extern const unsigned char KernelHaltMessage[];
extern unsigned char KernelHaltMessageBytes[], KernelHaltAt[];
// The kernel's values that the image uses too (absolute symbols).
extern unsigned char KernelStoreEms[], KernelStoreFile[], KernelLeaveInert[], KernelLeaveFree[];
extern unsigned char KernelSwapPath[], KernelSwapPathEnd[], KernelMapList[], KernelMapBytes[];
void KernelSleep();
[[noreturn]] void KernelLeave();
// Entries of 5 bytes: vector number, handler offset, and the offset of the
// far pointer in the handler's code that holds the previous vector; the
// INT 09h entry is the second, INT 15h the ninth.
extern unsigned char KernelHooks[];
extern unsigned char KernelHookCount[];  // an absolute symbol: its address is the value
void KernelKeyboardPort();
void KernelPassIntercept();
extern uint32_t KernelPortOldKeyboard, KernelPortOldIntercept;  // the port pair's pointers
extern uint8_t KernelLeaving;
extern uint16_t KernelSavedSp;  // the private stack at a wake; the foreground's PSP lies there
extern uint32_t KernelSavedBreakKey, KernelSavedBreak, KernelSavedCritical;
void KernelCriticalStub();
void KernelBreakStub();
// The image's DTA, as at start-up: the bottom of the kernel's private stack,
// which no transfer reaches while the image is awake.
extern unsigned char KernelDta[];
// mirelap.ld
extern unsigned char ImageVectors[], ImageStartEnd[];  // the image and the installation's code
extern unsigned char KernelParagraphs[];  // an absolute symbol: its address is the value
// Each store's routines as loaded (in the vector slot), and where the
// chosen one runs: StoreSlot, at the end of the kernel.
extern unsigned char StoreSlot[], StoreEmsLoad[], StoreFileLoad[];
extern unsigned char StoreEmsBytes[], StoreFileBytes[];  // absolute symbols
// The keyboard handlers, likewise: both pairs as loaded, and KeyboardSlot.
extern unsigned char KeyboardSlot[], KeyboardInterceptLoad[], KeyboardPortLoad[];
extern unsigned char KeyboardInterceptBytes[], KeyboardPortBytes[];  // absolute symbols
}

// Code that runs only at installation, before the image is first stored:
// it lies above the image's used part (section .install, see mirelap.ld),
// so that it never moves at a wake. Out of line, so that each keeps its own
// frame and the deepest chain stays short.
#define INSTALLATION __attribute__((noinline, section(".install")))
// Constants and variables that only the installation uses lie there too.
#define INSTALLATION_TEXT __attribute__((section(".install.rodata")))
#define INSTALLATION_DATA __attribute__((section(".install.data")))

namespace {

// An absolute symbol's value: its address.
inline uint16_t Absolute(const unsigned char* symbol) { return uint16_t(uintptr_t(symbol)); }

constexpr uint16_t kMouseStateLimit = 768;
// The swap file's name, in the PSP's FCB area (unused once started).
inline uint16_t SwapPathOffset() { return Absolute(KernelSwapPath); }
constexpr uint16_t kEmsPageParagraphs = 1024;

// The kernel keeps the expanded memory map in the FCB area, unused when the
// image sleeps in expanded memory: the partial map's list at 5Ch (a page
// count and the page's segment), the saved map at 60h-7Fh.
inline uint16_t EmsMapListOffset() { return Absolute(KernelMapList); }
inline uint16_t EmsMapBytes() { return Absolute(KernelMapBytes); }
constexpr uint16_t kSavePartialMap = 0x4F00, kSaveWholeMap = 0x4E00, kSaveMapInManager = 0x47FF;

uint16_t BlockParagraphs;     // the program's DOS block, PSP included
// Hooked: set by the preparations for residence, which end the program when
// they fail, so it also says that they have run.
bool Hooked, EmsAllocated, SwapCreated;
uint16_t MouseStateSize;  // 0 without a mouse driver
bool HasFpu;
// The interrupted program's mouse driver and coprocessor states, saved at
// every wake and put back at the sleep: like the screen buffers, they hold
// nothing from one activation to the next (see mirelap.ld).
#define ACTIVATION_STATE __attribute__((section(".bss.ActivationState")))
ACTIVATION_STATE unsigned char MouseState[kMouseStateLimit];
ACTIVATION_STATE unsigned char FpuState[108];

uint16_t KernelParagraphCount() { return uint16_t(uintptr_t(KernelParagraphs)); }

constexpr uint16_t kHookEntryBytes = 5, kKeyboardHook = 1, kInterceptHook = 8;
constexpr uint8_t kReturnInstruction = 0xC3;
constexpr uint8_t kFlushBuffers = 0x0D;
// A required shift state that no masked state matches: the kernel takes no
// key for the hot key any more.
constexpr uint8_t kNoHotKey = 0xFF;
const uint16_t kHookCount = uint16_t(uintptr_t(KernelHookCount));

uint32_t FarPointer(void (*handler)()) {
    return uint32_t(ProgramSegment()) << 16 | uint16_t(uintptr_t(handler));
}

void SetHookHandler(uint16_t hook, void (*handler)(), uint32_t* previous) {
    uint16_t offset = uint16_t(uintptr_t(handler)), at = uint16_t(uintptr_t(previous));
    unsigned char* entry = KernelHooks + hook * kHookEntryBytes;
    entry[1] = uint8_t(offset);
    entry[2] = uint8_t(offset >> 8);
    entry[3] = uint8_t(at);
    entry[4] = uint8_t(at >> 8);
}

// The previous vector of a hook: the far pointer in its handler's code.
uint32_t& Previous(uint16_t hook) {
    const unsigned char* entry = KernelHooks + hook * kHookEntryBytes;
    return *reinterpret_cast<uint32_t*>(uintptr_t(entry[3] | entry[4] << 8));
}

// Points the kernel's vectors at its handlers, keeping the previous ones in
// the handlers' far pointers, with interrupts off so no interrupt finds half
// a vector.
INSTALLATION void HookVectors() {
    DisableInterrupts();
    for (uint16_t i = 0; i < kHookCount; ++i) {
        unsigned char* entry = KernelHooks + i * kHookEntryBytes;
        uint16_t vector_offset = uint16_t(entry[0] * 4);
        Previous(i) = FarDword(0, vector_offset);
        SetFarDword(0, vector_offset,
                    uint32_t(ProgramSegment()) << 16 | uint16_t(entry[1] | entry[2] << 8));
    }
    EnableInterrupts();
    Hooked = true;
}

void UnhookVectors() {
    DisableInterrupts();
    for (uint16_t i = 0; i < kHookCount; ++i) {
        SetFarDword(0, uint16_t(KernelHooks[i * kHookEntryBytes] * 4), Previous(i));
    }
    EnableInterrupts();
    Hooked = false;
}

uint16_t CurrentBlockParagraphs() {
    if (!BlockParagraphs) BlockParagraphs = FarWord(uint16_t(ProgramSegment() - 1), 3);
    return BlockParagraphs;
}

void SetVector(unsigned char* table, uint8_t number, void (*handler)()) {
    uint32_t value = FarPointer(handler);
    for (int i = 0; i < 4; ++i) table[number * 4 + i] = uint8_t(value >> (8 * i));
}

// Handles 0-4 are the ones DOS hands every program; any other open handle
// would stay open, in our PSP, for the whole resident life.
INSTALLATION bool FileOpen() {
    uint16_t psp = ProgramSegment();
    uint16_t count = FarWord(psp, 0x32);
    uint16_t table_offset = FarWord(psp, 0x34), table_segment = FarWord(psp, 0x36);
    for (uint16_t handle = 5; handle < count; ++handle)
        if (FarByte(table_segment, uint16_t(table_offset + handle)) != 0xFF) return true;
    return false;
}

INSTALLATION uint16_t MouseStateBytes() {
    if (FarDword(0, 0x33 * 4) == 0) return 0;
    // Drivers answer in BX alone (AX stays 0015h, DOSBox's driver too), so
    // BX still 0 means that nobody answered.
    Call query;
    query.Set(kAX, 0x0015).Set(kBX, 0).Issue(0x33);
    return query.Get(kBX);
}

// Whether the BIOS's INT 09h handler calls the keyboard intercept, INT 15h
// AH=4Fh: bit 4 of feature byte 1 (offset 5) of the configuration table that
// INT 15h AH=C0h points at. A BIOS without the table sets carry or leaves a
// non-zero AH.
INSTALLATION bool KeyboardInterceptPresent() {
    Call configuration;
    configuration.Set(kAX, 0xC000).Issue(0x15);
    if (configuration.Failed() || configuration.Get(kAX) >> 8) return false;
    return FarByte(configuration.Get(kES), uint16_t(configuration.Get(kBX) + 5)) & 0x10;
}

INSTALLATION bool FpuPresent() {
    uint16_t status = 0x5A5A;
    asm volatile("fninit\n\tfnstsw %0" : "+m"(status));
    return (status & 0xFF) == 0;
}

INSTALLATION bool ExpandedMemoryPresent() {
    uint16_t segment = FarWord(0, 0x67 * 4 + 2);
    static const char kDeviceName[] = "EMMXXXX0";
    for (uint16_t i = 0; i < 8; ++i)
        if (FarByte(segment, uint16_t(0x0A + i)) != uint8_t(kDeviceName[i])) return false;
    return true;
}

INSTALLATION bool TakeExpandedMemory(uint16_t image_paragraphs) {
    if (!ExpandedMemoryPresent()) return false;
    Call version;
    version.Set(kAX, 0x4600).Issue(0x67);
    if (version.Get(kAX) >> 8 || (version.Get(kAX) & 0xFF) < 0x30) return false;
    Call frame;
    frame.Set(kAX, 0x4100).Issue(0x67);
    if (frame.Get(kAX) >> 8) return false;
    // A page frame in conventional memory could lie over the memory of a
    // program started later; the swap file is the safe store then.
    if (frame.Get(kBX) < 0xA000) return false;
    uint16_t version_bcd = version.Get(kAX) & 0xFF;
    uint16_t pages = uint16_t((image_paragraphs + kEmsPageParagraphs - 1) / kEmsPageParagraphs);
    Call allocate;
    allocate.Set(kAX, 0x4300).Set(kBX, pages).Issue(0x67);
    if (allocate.Get(kAX) >> 8) return false;
    KernelEmsHandle = allocate.Get(kDX);
    KernelEmsFrame = frame.Get(kBX);
    KernelEmsMapCall = kSaveMapInManager;
    if (version_bcd >= 0x40) {
        Call size;
        size.Set(kAX, 0x4F02).Set(kBX, 1).Issue(0x67);
        if (!(size.Get(kAX) >> 8) && (size.Get(kAX) & 0xFF) <= EmsMapBytes()) {
            KernelEmsMapCall = kSavePartialMap;
            SetFarWord(ProgramSegment(), EmsMapListOffset(), 1);
            SetFarWord(ProgramSegment(), EmsMapListOffset() + 2, KernelEmsFrame);
        }
    }
    if (KernelEmsMapCall == kSaveMapInManager && version_bcd >= 0x32) {
        Call size;
        size.Set(kAX, 0x4E03).Issue(0x67);
        if (!(size.Get(kAX) >> 8) && (size.Get(kAX) & 0xFF) <= EmsMapBytes()) KernelEmsMapCall = kSaveWholeMap;
    }
    EmsAllocated = true;
    return true;
}

void DeleteSwapFile() {
    Call().Set(kAX, 0x3E00).Set(kBX, KernelSwapHandle).Issue(0x21);
    Call().Set(kAX, 0x4100).Set(kDX, SwapPathOffset()).Issue(0x21);
    SwapCreated = false;
}

// Writes the image area once, from KernelEnd to the end of the block.
INSTALLATION bool WriteImageArea(uint16_t image_paragraphs) {
    uint16_t segment = uint16_t(ProgramSegment() + KernelParagraphCount());
    for (uint16_t left = image_paragraphs; left;) {
        uint16_t chunk = left > 0x800 ? 0x800 : left;
        Call write;
        write.Set(kAX, 0x4000)
            .Set(kBX, KernelSwapHandle)
            .Set(kCX, uint16_t(chunk * 16))
            .Set(kDS, segment)
            .Set(kDX, 0)
            .Issue(0x21);
        if (write.Failed() || write.Get(kAX) != chunk * 16) return false;
        segment = uint16_t(segment + chunk);
        left = uint16_t(left - chunk);
    }
    return true;
}

// The handle stays open for the whole resident life, so DOS would write the
// directory entry only at a close that never comes: until then it says 0
// bytes and no first cluster, CHKDSK counts the file's clusters as lost (and
// would hand them to other files), and a machine switched off while resident
// leaks them. Committing the handle now writes the entry as the filled file
// is: AH=68h from DOS 3.3 on; before that, closing a duplicate of the handle
// does the same and leaves the handle itself open.
INSTALLATION bool CommitAvailable() {
    Call version;
    version.Set(kAX, 0x3000).Issue(0x21);
    uint8_t major = uint8_t(version.Get(kAX)), minor = uint8_t(version.Get(kAX) >> 8);
    return major > 3 || (major == 3 && minor >= 30);
}

INSTALLATION bool CommitSwapFile() {
    if (CommitAvailable()) {
        Call commit;
        commit.Set(kAX, 0x6800).Set(kBX, KernelSwapHandle).Issue(0x21);
        return !commit.Failed();
    }
    Call duplicate;
    duplicate.Set(kAX, 0x4500).Set(kBX, KernelSwapHandle).Issue(0x21);
    if (duplicate.Failed()) return false;
    Call close;
    close.Set(kAX, 0x3E00).Set(kBX, duplicate.Get(kAX)).Issue(0x21);
    return !close.Failed();
}

INSTALLATION_DATA ByteSpan SwapPathShown;  // for the words of a failed start

// The swap file, hidden, at once twice the image's size. The kernel keeps
// the image's used part at its start and the memory that part displaces at
// a wake right after it (mirelap.ld); the rest is room it never touches.
// Filling it now means a full disk shows at installation, never in the
// middle of a swap.
INSTALLATION void CreateSwapFile(ByteSpan path, uint16_t image_paragraphs) {
    SwapPathShown = path;
    if (path.length < 3 || uintptr_t(KernelSwapPath + path.length) >= uintptr_t(KernelSwapPathEnd) ||
        path.bytes[1] != ':' ||
        path.bytes[2] != '\\')
        FatalError(kSwapPathUnusable);
    WriteMemory(ProgramSegment(), SwapPathOffset(), path);
    static const unsigned char kZero = 0;
    WriteMemory(ProgramSegment(), uint16_t(SwapPathOffset() + path.length), ByteSpan{&kZero, 1});
    Call create;
    create.Set(kAX, 0x3C00).Set(kCX, 0x0002).Set(kDX, SwapPathOffset()).Issue(0x21);
    if (create.Failed()) FatalError(kSwapFileNotCreated);
    KernelSwapHandle = create.Get(kAX);
    SwapCreated = true;
    if (!WriteImageArea(image_paragraphs) || !WriteImageArea(image_paragraphs) ||
        !CommitSwapFile()) {
        DeleteSwapFile();
        FatalError(kSwapFileNotFilled);
    }
}

}  // namespace

INSTALLATION void PrepareResidence(ByteSpan swap_file_path, uint16_t options) {
    // From here on the vectors get hooked: a critical error while the swap
    // file is made (a write-protected or full disk) or a Ctrl-C must fail
    // the call, not let DOS abort the program with its handlers still on
    // the vectors. DOS puts the parent's INT 23h and 24h back when the
    // program ends or stays resident (the PSP keeps them).
    Call().Set(kAX, 0x2523).Set(kDX, uint16_t(uintptr_t(KernelBreakStub))).Issue(0x21);
    Call().Set(kAX, 0x2524).Set(kDX, uint16_t(uintptr_t(KernelCriticalStub))).Issue(0x21);
    if (FileOpen()) FatalError(kFileOpenAtInstallation);
    uint16_t mouse_bytes = MouseStateBytes();
    if (mouse_bytes > kMouseStateLimit) FatalError(kMouseStateTooLarge);
    MouseStateSize = mouse_bytes;
    if (!mouse_bytes) KernelMouseCall[0] = kReturnInstruction;
    HasFpu = FpuPresent();
    Call indos;
    indos.Set(kAX, 0x3400).Issue(0x21);
    KernelInDOS = uint32_t(indos.Get(kES)) << 16 | indos.Get(kBX);
    // DOS's current PSP, which the kernel reads to tell a count of DOS calls
    // in progress from one left by a program DOS ended inside a call: in the
    // swappable data area (AX=5D06h), 10h bytes in. Where DOS does not give
    // its address, the area opens with the critical-error flag, just before
    // InDOS.
    Call sda;
    sda.Set(kAX, 0x5D06).Issue(0x21);
    if (sda.Failed())
        KernelCurrentPsp = (KernelInDOS & 0xFFFF0000u) | uint16_t(KernelInDOS + 0x0F);
    else
        KernelCurrentPsp = uint32_t(sda.Get(kDS)) << 16 | uint16_t(sda.Get(kSI) + 0x10);

    uint16_t image_paragraphs = uint16_t(CurrentBlockParagraphs() - KernelParagraphCount());

    // The environment is not needed once started; its block goes back to DOS.
    uint16_t psp = ProgramSegment();
    uint16_t environment = FarWord(psp, 0x2C);
    if (environment) {
        Call().Set(kAX, 0x4900).Set(kES, environment).Issue(0x21);
        SetFarWord(psp, 0x2C, 0);
    }

    // The hot key is watched in the keyboard intercept where the BIOS has
    // one, else by reading the port in INT 09h; then the INT 15h entry
    // only passes every call on.
    if (KeyboardInterceptPresent()) {
        ReadMemory(ProgramSegment(), uint16_t(uintptr_t(KeyboardInterceptLoad)),
                   uint16_t(uintptr_t(KeyboardInterceptBytes)), KeyboardSlot);
    } else {
        ReadMemory(ProgramSegment(), uint16_t(uintptr_t(KeyboardPortLoad)),
                   uint16_t(uintptr_t(KeyboardPortBytes)), KeyboardSlot);
        SetHookHandler(kKeyboardHook, KernelKeyboardPort, &KernelPortOldKeyboard);
        SetHookHandler(kInterceptHook, KernelPassIntercept, &KernelPortOldIntercept);
    }

    WriteMemory(ProgramSegment(), uint16_t(uintptr_t(KernelHaltAt)),
                ByteSpan{KernelHaltMessage, uint16_t(uintptr_t(KernelHaltMessageBytes))});
    KernelSavedBreakKey = FarPointer(KernelBreakStub);
    KernelSavedBreak = FarPointer(KernelBreakStub);
    KernelSavedCritical = FarPointer(KernelCriticalStub);
    HookVectors();

    if ((options & kSleepPreferExpandedMemory) && TakeExpandedMemory(image_paragraphs)) {
        KernelStore = uint8_t(Absolute(KernelStoreEms));
        ReadMemory(ProgramSegment(), uint16_t(uintptr_t(StoreEmsLoad)), uint16_t(uintptr_t(StoreEmsBytes)), StoreSlot);
    } else {
        CreateSwapFile(swap_file_path, image_paragraphs);
        KernelStore = uint8_t(Absolute(KernelStoreFile));
        ReadMemory(ProgramSegment(), uint16_t(uintptr_t(StoreFileLoad)), uint16_t(uintptr_t(StoreFileBytes)), StoreSlot);
        // Every sleep ends with a commit of the swap file; before DOS 3.3,
        // which has none, with a flush of all DOS's buffers.
        if (!CommitAvailable()) KernelCommitFunction = kFlushBuffers;
        // A stamp unlike one an earlier start left in a swap file on
        // another disk.
        KernelSwapStamp = FarWord(0x40, 0x6C);
    }

    // The vectors at residence: what the vector table holds while the image
    // is awake. They point only at the kernel and at what was loaded before
    // it, never into the memory the image displaces. Ctrl-Break, Ctrl-C and
    // critical errors are harmless there. They go into the vector slot only
    // now: until the store's routines were copied, the slot held them.
    ReadMemory(0, 0, 1024, ImageVectors);
    SetVector(ImageVectors, 0x1B, KernelBreakStub);
    SetVector(ImageVectors, 0x23, KernelBreakStub);
    SetVector(ImageVectors, 0x24, KernelCriticalStub);
    // PrtSc in the window prints nothing: the BIOS's print screen would
    // print the window, and the program's own handler is away.
    SetVector(ImageVectors, 0x05, KernelBreakStub);
}

namespace {

// The DTA, the mouse driver's and the coprocessor's states belong to the
// interrupted program: kept from the wake to the next sleep, whatever the
// image does with them meanwhile. They live in the image, which is only there while
// awake.
uint32_t ForegroundDta;

// The emulators' own mouse driver (DOSBox's, DOSBox-X's) saves a copy of
// all it keeps, its event queue and the flag of an event timer in flight
// among it (set for 5 ms after each event), and putting the state back
// resets neither: a state taken while the mouse moved, put back once the
// timer had run (Escape's mode sets end it too), left the flag set with no
// timer to clear it, and the driver never reported a movement again. So
// the state taken at the wake is taken once more when the pointer has
// stood still for two timer ticks, while the menu waits for its first key:
// until then nothing but the mouse itself has changed the driver's state.
uint16_t MouseSeen[3];     // buttons and position, AX=03h's BX, CX and DX
uint16_t MouseStillSince;  // the BIOS's tick count when they last changed
bool MouseStateSettled;    // taken again, or a key read: no more retakes

void TakeMouseState() {
    Call()
        .Set(kAX, 0x0016)
        .Set(kBX, MouseStateSize)
        .Set(kDX, uint16_t(uintptr_t(MouseState)))
        .Issue(0x33);
}

// Whether the buttons and the position differ from those last seen; they
// are kept as the ones seen now.
bool MouseMoved() {
    Call position;
    position.Set(kAX, 0x0003).Issue(0x33);
    const uint16_t now[3] = {position.Get(kBX), position.Get(kCX), position.Get(kDX)};
    bool moved = false;
    for (int i = 0; i < 3; ++i) {
        moved |= now[i] != MouseSeen[i];
        MouseSeen[i] = now[i];
    }
    return moved;
}

void SaveDeviceStates() {
    Call dta;
    dta.Set(kAX, 0x2F00).Issue(0x21);
    ForegroundDta = uint32_t(dta.Get(kES)) << 16 | dta.Get(kBX);
    Call().Set(kAX, 0x1A00).Set(kDX, uint16_t(uintptr_t(KernelDta))).Issue(0x21);
    MouseStateSettled = false;
    if (MouseStateSize) {
        TakeMouseState();
        MouseMoved();
        MouseStillSince = FarWord(0x40, 0x6C);
    }
    if (HasFpu) asm volatile("fnsave %0\n\tfwait" : "=m"(FpuState));
}

void RestoreDeviceStates() {
    if (HasFpu) asm volatile("frstor %0" : : "m"(FpuState));
    if (MouseStateSize)
        Call()
            .Set(kAX, 0x0017)
            .Set(kBX, MouseStateSize)
            .Set(kDX, uint16_t(uintptr_t(MouseState)))
            .Issue(0x33);
    Call()
        .Set(kAX, 0x1A00)
        .Set(kDS, uint16_t(ForegroundDta >> 16))
        .Set(kDX, uint16_t(ForegroundDta))
        .Issue(0x21);
}

}  // namespace

void SettleMouseState(bool key_read) {
    if (MouseStateSettled || !MouseStateSize) return;
    if (key_read) {
        MouseStateSettled = true;
        return;
    }
    uint16_t now = FarWord(0x40, 0x6C);
    if (MouseMoved()) MouseStillSince = now;
    if (uint16_t(now - MouseStillSince) < 2) return;
    TakeMouseState();
    MouseStateSettled = true;
}

void ResizeMemory(int32_t bytes) {
    uint16_t in_use = uint16_t((uint32_t(uintptr_t(ImageStartEnd)) + 15) / 16);
    int32_t wanted = int32_t(CurrentBlockParagraphs()) + ResizeParagraphs(bytes);
    if (wanted < in_use) wanted = in_use;
    if (wanted > 0xFFFF) wanted = 0xFFFF;
    Call resize;
    resize.Set(kAX, 0x4A00).Set(kES, ProgramSegment()).Set(kBX, uint16_t(wanted)).Issue(0x21);
    if (resize.Failed()) {
        // Growth gets what DOS has free directly above: BX says how much.
        uint16_t largest = resize.Get(kBX);
        Call().Set(kAX, 0x4A00).Set(kES, ProgramSegment()).Set(kBX, largest).Issue(0x21);
        BlockParagraphs = largest;
    } else {
        BlockParagraphs = uint16_t(wanted);
    }
}

void SetHotKey(uint8_t required_shift_state, uint8_t scan_code, uint8_t not_compared) {
    uint8_t mask = HotKeyMask(not_compared);
    KernelHotScan = scan_code;
    KernelHotMask = mask;
    KernelHotRequired = HotKeyState(required_shift_state, mask);
}

void SetQueryIdentity(uint16_t ax, uint16_t dx) {
    KernelQueryAX = ax;
    KernelQueryDX = dx;
}

void SleepUntilHotKey(ByteSpan swap_file_path, uint16_t options) {
    // No tone may still be playing from the image's timer handler once the
    // image is gone.
    WaitForTones();
    KernelAnswerAX = Registers.Get(kAX);
    KernelAnswerDX = Registers.Get(kDX);
    if (KernelResident) {
        DropBreakKeys();
        RestoreDeviceStates();
    } else if (!Hooked) {
        PrepareResidence(swap_file_path, options);
    }
    KernelSwapStamp = uint16_t(KernelSwapStamp + 1);
    ImageSwapStamp = KernelSwapStamp;
    KernelSleep();
    SaveDeviceStates();
    ReadConsoleState();
}

// Leaving residence from a pop-up: the memory can be freed only when the
// program that started Mirelap is the one running and every hooked vector in
// the foreground's table (in ImageVectors while awake) is still ours; then
// the previous vectors go into that table, which the sleep puts in place.
void PrepareLeaving() {
    uint16_t psp = ProgramSegment();
    uint16_t foreground_psp = *reinterpret_cast<const uint16_t*>(uintptr_t(KernelSavedSp));
    bool free = foreground_psp == FarWord(psp, 0x16);
    for (uint16_t i = 0; i < kHookCount; ++i) {
        const unsigned char* entry = KernelHooks + i * kHookEntryBytes;
        uint32_t ours = uint32_t(psp) << 16 | uint16_t(entry[1] | entry[2] << 8);
        uint32_t found = 0;
        for (int byte = 3; byte >= 0; --byte) found = found << 8 | ImageVectors[entry[0] * 4 + byte];
        if (found != ours) free = false;
    }
    if (free) {
        for (uint16_t i = 0; i < kHookCount; ++i) {
            uint32_t previous = Previous(i);
            for (int byte = 0; byte < 4; ++byte)
                ImageVectors[KernelHooks[i * kHookEntryBytes] * 4 + byte] = uint8_t(previous >> (8 * byte));
        }
        // A sleep writes only the image's kept part to the swap file, and
        // the file's vector slot is what it puts in place: the table goes
        // there too. Where that fails, the kernel stays, inert, so that the
        // vectors the slot still holds point at it.
        if (KernelStore == Absolute(KernelStoreFile)) {
            Call seek;
            seek.Set(kAX, 0x4200).Set(kBX, KernelSwapHandle).Set(kCX, 0).Set(kDX, 0).Issue(0x21);
            Call write;
            write.Set(kAX, 0x4000)
                .Set(kBX, KernelSwapHandle)
                .Set(kCX, 1024)
                .Set(kDS, ProgramSegment())
                .Set(kDX, uint16_t(uintptr_t(ImageVectors)))
                .Issue(0x21);
            if (seek.Failed() || write.Failed() || write.Get(kAX) != 1024) free = false;
        }
    }
    KernelLeaving = uint8_t(Absolute(free ? KernelLeaveFree : KernelLeaveInert));
    KernelHotRequired = kNoHotKey;
}

namespace {

// Before residence: the vectors put back, the store given up, the program
// ended with `exit_code`. While resident: residence left (see
// PrepareLeaving), with the kernel's own ending.
[[noreturn]] void EndWith(uint8_t exit_code) {
    StopTones();
    if (KernelResident) {
        RestoreDeviceStates();
        PrepareLeaving();
        KernelLeave();
    }
    if (Hooked) UnhookVectors();
    if (EmsAllocated) Call().Set(kAX, 0x4500).Set(kDX, KernelEmsHandle).Issue(0x67);
    if (SwapCreated) DeleteSwapFile();
    Call().Set(kAX, uint16_t(0x4C00 | exit_code)).Issue(0x21);
    for (;;) {
    }
}

// "Run-time error N": the digits filled in from the end.
__attribute__((noinline)) void WriteRunTimeError(int16_t number) {
    WriteText(Literal("Run-time error "));
    unsigned char text[6];
    uint16_t at = sizeof text;
    uint16_t value = uint16_t(number < 0 ? -number : number);
    do {
        text[--at] = uint8_t('0' + value % 10);
        value = uint16_t(value / 10);
    } while (value);
    if (number < 0) text[--at] = '-';
    WriteText(ByteSpan{text + at, uint16_t(sizeof text - at)});
}

// The words of each failed start: the fatal error's number, the text (01h
// stands for the swap file's path) and 00h. The last, numbered 00h, is for
// any other number.
INSTALLATION_TEXT const unsigned char kFailedStartWords[] =
    "\x02" "Cannot create \x01: the disk is write-protected or full.\0"
    "\x03" "Cannot fill \x01: the disk is full.\0"
    "\x04" "Cannot stay resident with a file open: start Mirelap from the DOS prompt.\0"
    "\x05" "Cannot keep the mouse driver's state: it takes more than 768 bytes.\0"
    "\x06" "The swap file's path is not a full path of at most 35 characters.\0"
    "\x01" "An internal error: a value out of range.\0"
    "\x00" "An internal error.";
INSTALLATION_TEXT const char kNotLoaded[] = "Mirelap is not loaded.";

// A failed start in words, then that nothing stays. The swap file's path is
// the one CreateSwapFile was given.
INSTALLATION void WriteFailedStart(int16_t number) {
    const unsigned char* text = kFailedStartWords;
    while (*text && *text != number) {
        while (*text++) {
        }
    }
    const unsigned char* run = ++text;
    for (;; ++text) {
        if (*text > 1) continue;
        WriteText(ByteSpan{run, uint16_t(text - run)});
        if (!*text) break;
        WriteText(SwapPathShown);
        run = text + 1;
    }
    EndLine();
    WriteText(Literal(kNotLoaded));
}

}  // namespace

void EndProgram() { EndWith(0); }

// Before residence the number is the exit code too.
void FatalError(int16_t number) {
    static bool reporting;
    if (!reporting) {
        reporting = true;
        SetTextColour(7, 0);
        if (KernelResident)
            WriteRunTimeError(number);
        else
            WriteFailedStart(number);
        EndLine();
    }
    EndWith(uint8_t(number));
}

// The cursor shape is read once at start-up too, for a ShowCursor before any
// wake.
__attribute__((constructor)) static void ReadConsoleAtStartUp() { ReadConsoleState(); }
