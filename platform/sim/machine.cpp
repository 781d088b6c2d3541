#include "platform/sim/machine.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/resident.h"
#include "platform/tones.h"
#include "platform/work_area.h"
#include "platform/pc_rules.h"

InterruptRegisters Registers;
ActivationWorkArea WorkArea;

namespace sim {
namespace fs = std::filesystem;

namespace {

Machine* current_machine = nullptr;

std::string Upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string FromSpan(ByteSpan span) {
    return std::string(reinterpret_cast<const char*>(span.bytes), span.length);
}

bool IsTextMode(uint8_t mode) { return mode <= 0x03 || mode == 0x07; }

constexpr uint16_t kCarry = 0x0001;
constexpr uint16_t kSlotBytes = 0x1000;
constexpr size_t kSlots = 0x10000 / kSlotBytes;

}  // namespace

Machine& TheMachine() {
    if (current_machine == nullptr) throw RunEnded{RunEnd::FatalError, "no machine"};
    return *current_machine;
}

Machine::Machine() : memory(1 << 20, 0) {
    current_machine = this;
    Registers = InterruptRegisters{};
    current_directory['C'] = "";
    SetVideoMode(0x03);
    mode_history.clear();
}

Machine::~Machine() {
    if (current_machine == this) current_machine = nullptr;
}

RunEnd Machine::Run(void (*entry)()) {
    try {
        entry();
    } catch (const RunEnded& end) {
        run_end_reason = end.why;
        return end.how;
    }
    run_end_reason = "the program returned";
    return RunEnd::FatalError;
}

void Machine::Fatal(const std::string& why) { throw RunEnded{RunEnd::FatalError, why}; }

// ---- Memory -------------------------------------------------------------

uint8_t Machine::Peek(uint16_t segment, uint16_t offset) const {
    return memory[((uint32_t(segment) << 4) + offset) & 0xFFFFF];
}

void Machine::Poke(uint16_t segment, uint16_t offset, uint8_t value) {
    memory[((uint32_t(segment) << 4) + offset) & 0xFFFFF] = value;
}

// The program's bytes live in host memory; each buffer handed out by
// StringAddress gets a 4 KB window of the program's segment.
uint16_t Machine::AddressOf(const unsigned char* bytes) {
    auto found = std::find(program_slots_.begin(), program_slots_.end(), bytes);
    size_t slot = size_t(found - program_slots_.begin());
    if (found == program_slots_.end()) {
        if (program_slots_.size() == kSlots) program_slots_.erase(program_slots_.begin());
        program_slots_.push_back(bytes);
        slot = program_slots_.size() - 1;
    }
    return uint16_t(slot * kSlotBytes);
}

uint8_t Machine::ReadByte(uint16_t segment, uint16_t offset) const {
    if (segment != kProgramSegment) return Peek(segment, offset);
    size_t slot = offset / kSlotBytes;
    if (slot >= program_slots_.size())
        throw RunEnded{RunEnd::FatalError, "read of program memory never handed out"};
    return program_slots_[slot][offset % kSlotBytes];
}

void Machine::WriteByte(uint16_t segment, uint16_t offset, uint8_t value) {
    if (segment != kProgramSegment) return Poke(segment, offset, value);
    size_t slot = offset / kSlotBytes;
    if (slot >= program_slots_.size()) Fatal("write to program memory never handed out");
    const_cast<unsigned char*>(program_slots_[slot])[offset % kSlotBytes] = value;
}

// ---- Video ----------------------------------------------------------------

int Machine::Columns() const {
    switch (video_mode) {
    case 0x00: case 0x01: case 0x04: case 0x05: case 0x0D: case 0x13: return 40;
    default: return 80;
    }
}

uint16_t Machine::TextSegment() const { return video_mode == 0x07 ? 0xB000 : 0xB800; }

Glyph Machine::BuiltInGlyph(int height, int character) {
    Glyph glyph{};
    for (int line = 0; line < height; ++line)
        glyph[line] = uint8_t(character * 37 + line * 11 + height * 5 + 1);
    return glyph;
}

void Machine::SetVideoMode(uint8_t mode) {
    video_mode = mode & 0x7F;
    mode_kept_memory = (mode & 0x80) != 0;
    mode_history.push_back(video_mode);
    if (!mode_kept_memory) {
        uint32_t base = IsTextMode(video_mode) || video_mode <= 0x06
                            ? (uint32_t(TextSegment()) << 4) : 0xA0000;
        uint32_t size = base == 0xA0000 ? 0x10000 : 0x8000;
        for (uint32_t i = 0; i < size; i += 2) {
            memory[base + i] = IsTextMode(video_mode) ? 0x20 : 0;
            memory[base + i + 1] = IsTextMode(video_mode) ? 0x07 : 0;
        }
    }
    cursor_row = cursor_column = 1;
    text_rows = 25;
    active_page = 0;
    if (!IsTextMode(video_mode)) return;
    cursor_shape = video_mode == 0x07 ? 0x0B0C : 0x0607;
    glyph_height = scan_lines == 400 ? 16 : scan_lines == 350 ? 14 : 8;
    for (int c = 0; c < 256; ++c) glyph_maps[0][c] = BuiltInGlyph(glyph_height, c);
    map_select = 0;
}

void Machine::LoadRomGlyphs(int height, uint8_t map, bool recompute_rows) {
    for (int c = 0; c < 256; ++c) glyph_maps[map & 7][c] = BuiltInGlyph(height, c);
    if (recompute_rows && (map & 7) == 0) {
        glyph_height = height;
        text_rows = scan_lines / height;
    }
}

void Machine::MakeTextScreen(int lines, int cell_height) {
    if (cell_height != 8 && cell_height != 14 && cell_height != 16) Fatal("no ROM glyphs of that height");
    scan_lines = lines;
    SetVideoMode(0x03);
    LoadRomGlyphs(cell_height, 0, true);
}

Cell Machine::CellAt(int row, int column) const {
    uint16_t offset = uint16_t(((row - 1) * Columns() + (column - 1)) * 2);
    return Cell{Peek(TextSegment(), offset), Peek(TextSegment(), uint16_t(offset + 1))};
}

void Machine::PutCell(int row, int column, Cell cell) {
    uint16_t offset = uint16_t(((row - 1) * Columns() + (column - 1)) * 2);
    Poke(TextSegment(), offset, cell.character);
    Poke(TextSegment(), uint16_t(offset + 1), cell.attribute);
}

std::string Machine::Text(int row, int first_column, int last_column) const {
    std::string text;
    for (int column = first_column; column <= last_column; ++column)
        text += char(CellAt(row, column).character);
    return text;
}

void Machine::FillScreenWithPattern(int rows, uint8_t seed) {
    for (int row = 1; row <= rows; ++row)
        for (int column = 1; column <= Columns(); ++column)
            PutCell(row, column, Cell{uint8_t('!' + (row * 7 + column + seed) % 90),
                                      uint8_t(0x10 + (row + column * 3 + seed) % 0xE0)});
}

std::vector<uint8_t> Machine::ScreenBytes(uint16_t segment, uint16_t count) const {
    std::vector<uint8_t> bytes(count);
    for (uint16_t i = 0; i < count; ++i) bytes[i] = Peek(segment, i);
    return bytes;
}

void Machine::VideoBios(InterruptRegisters& r) {
    uint8_t ah = r.Get(kAX) >> 8, al = r.Get(kAX) & 0xFF;
    uint8_t bh = r.Get(kBX) >> 8, bl = r.Get(kBX) & 0xFF;
    switch (ah) {
    case 0x00:
        SetVideoMode(al);
        break;
    case 0x01:
        cursor_shape = r.Get(kCX);
        break;
    case 0x05:
        active_page = al & 7;
        break;
    case 0x02:
        cursor_row = (r.Get(kDX) >> 8) + 1;
        cursor_column = (r.Get(kDX) & 0xFF) + 1;
        break;
    case 0x03:
        r.Set(kDX, uint16_t(((cursor_row - 1) << 8) | (cursor_column - 1)));
        r.Set(kCX, cursor_shape);
        break;
    case 0x0F:
        r.Set(kAX, uint16_t((Columns() << 8) | video_mode | (mode_kept_memory ? 0x80 : 0)));
        r.Set(kBX, uint16_t((r.Get(kBX) & 0x00FF) | active_page << 8));
        break;
    case 0x11:
        if (al == 0x00) {
            // CX glyphs of BH bytes each from ES:BP into map BL from DX on.
            screen_at_glyph_load = ScreenBytes(TextSegment());
            uint16_t source = r.Get(kBP);
            for (uint16_t i = 0; i < r.Get(kCX); ++i) {
                Glyph& glyph = glyph_maps[bl & 7][(r.Get(kDX) + i) & 0xFF];
                for (uint8_t line = 0; line < bh && line < 32; ++line)
                    glyph[line] = ReadByte(r.Get(kES), source++);
            }
        } else if (al == 0x03) {
            map_select = bl;
        } else if ((al & 0xEF) == 0x01 || (al & 0xEF) == 0x02 || (al & 0xEF) == 0x04) {
            int height = (al & 0x0F) == 0x01 ? 14 : (al & 0x0F) == 0x02 ? 8 : 16;
            LoadRomGlyphs(height, bl, (al & 0x10) != 0 && IsTextMode(video_mode));
        } else if (al == 0x30) {
            // Cell height and rows - 1 for every BH. ES:BP: the INT 1Fh
            // vector for BH = 00h; the sim holds no ROM font tables, so the
            // other pointers come back as C000h:0000h.
            r.Set(kCX, uint16_t(glyph_height));
            r.Set(kDX, uint16_t((r.Get(kDX) & 0xFF00) | uint8_t(text_rows - 1)));
            if (bh == 0x00) {
                r.Set(kBP, uint16_t(memory[0x7C] | memory[0x7D] << 8));
                r.Set(kES, uint16_t(memory[0x7E] | memory[0x7F] << 8));
            } else {
                r.Set(kBP, 0x0000);
                r.Set(kES, 0xC000);
            }
        }
        break;
    case 0x12:
        if (bl == 0x30 && al <= 2) {
            scan_lines = al == 0 ? 200 : al == 1 ? 350 : 400;
            r.Set(kAX, uint16_t((r.Get(kAX) & 0xFF00) | 0x12));
        }
        break;
    default:
        break;
    }
}

// ---- Console ----------------------------------------------------------------

void Machine::TypeAt(const std::vector<uint8_t>& bytes) {
    // A line that fills the last column leaves the cursor just past it; only
    // the next character wraps to the next row.
    for (uint8_t byte : bytes) {
        if (cursor_column > Columns()) NewLine();
        PutCell(cursor_row, cursor_column++, Cell{byte, text_attribute});
    }
}

void Machine::NewLine() {
    cursor_column = 1;
    if (cursor_row < 25) {
        ++cursor_row;
        return;
    }
    for (int row = 1; row < 25; ++row)
        for (int column = 1; column <= Columns(); ++column)
            PutCell(row, column, CellAt(row + 1, column));
    for (int column = 1; column <= Columns(); ++column)
        PutCell(25, column, Cell{' ', text_attribute});
}

void Machine::QueueKeys(std::initializer_list<std::string> keys) {
    key_queue.insert(key_queue.end(), keys.begin(), keys.end());
}

// ---- Timer and speaker ----------------------------------------------------------

void Machine::AdvanceTime(int64_t units) { now_units += units; }

int Machine::WaitingTones() const {
    int waiting = 0;
    for (auto tone = tones.rbegin(); tone != tones.rend() && tone->start_units > now_units; ++tone)
        ++waiting;
    return waiting;
}

void Machine::QueueTone(int16_t hertz, uint32_t duration) {
    // As on DOS: a duration of 0 drops the queue whatever the pitch.
    if (duration == 0) {
        while (!tones.empty() && tones.back().start_units > now_units) tones.pop_back();
        if (!tones.empty() && busy_until_ > now_units)
            tones.back().duration_units = now_units - tones.back().start_units;
        busy_until_ = std::min(busy_until_, now_units);
        return;
    }
    if (hertz < kLowestToneHertz) Fatal("tone below 37 Hz");
    int64_t units = ToneSubticks(duration);
    bool silent_long = !speaker_used_ || now_units - busy_until_ > 2 * kUnitsPerTick;
    if (silent_long) now_units = (now_units / kUnitsPerTick + 1) * kUnitsPerTick;
    // The timer interrupt takes a tone from the queue when the one sounding
    // ends; only while 32 wait does the caller wait for it.
    while (WaitingTones() >= 32) {
        now_units = tones[tones.size() - size_t(WaitingTones())].start_units;
    }
    int64_t start = std::max(now_units + 1, busy_until_);
    tones.push_back(Tone{hertz, units, start});
    busy_until_ = start + units;
    speaker_used_ = true;
}

void Machine::PlayOutQueue() { now_units = std::max(now_units, busy_until_); }

// ---- DOS ------------------------------------------------------------------------

void Machine::MapDrive(char letter, const fs::path& folder) {
    letter = char(std::toupper(letter));
    fs::create_directories(folder);
    drives_[letter] = folder;
    current_directory.emplace(letter, "");
}

void Machine::SetCurrentDirectory(const std::string& dos_path) {
    std::string path = Upper(dos_path);
    fs::path host = HostPath(path);
    if (host.empty() || !fs::is_directory(host))
        throw std::runtime_error("no such directory: " + dos_path);
    current_drive = path[0];
    std::string rest = path.substr(3);
    while (!rest.empty() && rest.back() == '\\') rest.pop_back();
    current_directory[current_drive] = rest;
}

std::string Machine::FullDosPath(const std::string& path) const {
    std::string upper = Upper(path);
    if (upper.size() >= 3 && upper[1] == ':' && upper[2] == '\\') return upper;
    std::string directory = current_directory.count(current_drive)
                                ? current_directory.at(current_drive) : "";
    std::string full = std::string(1, current_drive) + ":\\" + directory;
    if (!directory.empty()) full += "\\";
    return full + upper;
}

fs::path Machine::HostPath(const std::string& dos_path) const {
    std::string path = FullDosPath(dos_path);
    auto drive = drives_.find(path[0]);
    if (drive == drives_.end()) return {};
    fs::path host = drive->second;
    size_t start = 3;
    while (start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        fs::path next = host / part;
        std::error_code error;
        if (fs::is_directory(host, error))
            for (const auto& entry : fs::directory_iterator(host, error))
                if (Upper(entry.path().filename().string()) == part) next = entry.path();
        host = next;
    }
    return host;
}

void Machine::WriteFile(const std::string& dos_path, const std::vector<uint8_t>& bytes) {
    fs::path host = HostPath(dos_path);
    if (host.empty()) throw std::runtime_error("drive not mapped: " + dos_path);
    fs::create_directories(host.parent_path());
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool Machine::FileExists(const std::string& dos_path) const {
    fs::path host = HostPath(dos_path);
    return !host.empty() && fs::exists(host);
}

void Machine::RemoveDirectory(const std::string& dos_path) {
    fs::path host = HostPath(dos_path);
    if (!host.empty()) fs::remove_all(host);
}

uint8_t Machine::Attributes(const std::string& dos_path) const {
    auto found = attributes.find(FullDosPath(dos_path));
    return found == attributes.end() ? 0 : found->second;
}

void Machine::Dos(InterruptRegisters& r) {
    uint8_t ah = r.Get(kAX) >> 8;
    uint16_t flags = uint16_t(r.Get(kFlags) & ~kCarry);
    if (ah == 0x19) {
        r.Set(kAX, uint16_t((r.Get(kAX) & 0xFF00) | uint8_t(current_drive - 'A')));
    } else if (ah == 0x47) {
        uint8_t dl = r.Get(kDX) & 0xFF;
        char drive = dl == 0 ? current_drive : char('A' + dl - 1);
        if (!drives_.count(drive)) {
            r.Set(kAX, 0x000F);  // invalid drive
            flags |= kCarry;
        } else {
            std::string path = current_directory[drive];
            for (size_t i = 0; i <= path.size() && i < 64; ++i)
                WriteByte(r.Get(kDS), uint16_t(r.Get(kSI) + i),
                          i < path.size() ? uint8_t(path[i]) : 0);
            r.Set(kAX, 0x0100);
        }
    } else if (uint16_t error = DosFile(ah, r)) {
        r.Set(kAX, error);
        flags |= kCarry;
    }
    r.Set(kFlags, flags);
}

std::string Machine::ProgramString(uint16_t segment, uint16_t offset) const {
    std::string text;
    for (uint16_t i = 0; i < 128; ++i) {
        uint8_t byte = ReadByte(segment, uint16_t(offset + i));
        if (byte == 0) break;
        text += char(byte);
    }
    return text;
}

// DOS error codes: 1 function not modelled, 2 file not found, 3 path not
// found, 4 no handle left, 5 access denied, 6 invalid handle, 50h the file
// exists, 53h the critical error was failed (a write-protected disk).
uint16_t Machine::DosFile(uint8_t function, InterruptRegisters& r) {
    auto handle = dos_handles.find(r.Get(kBX));
    switch (function) {
    case 0x3C: case 0x5B: case 0x3D: case 0x41: {
        std::string dos_path = FullDosPath(ProgramString(r.Get(kDS), r.Get(kDX)));
        fs::path host = HostPath(dos_path);
        if (host.empty() || !fs::is_directory(host.parent_path())) return 3;
        bool exists = fs::exists(host);
        if (exists && fs::is_directory(host)) return 5;
        bool writes = function == 0x41 || function == 0x3C || function == 0x5B;
        if (writes && write_protected.count(dos_path[0])) return 0x53;
        if (function == 0x41) {
            if (!exists) return 2;
            if (Attributes(dos_path) & 0x01) return 5;
            fs::remove(host);
            attributes.erase(dos_path);
            return 0;
        }
        uint8_t access = function == 0x3D ? uint8_t(r.Get(kAX) & 0x03) : 2;
        if (access == 3) return 1;
        if (function == 0x3D && !exists) return 2;
        if (function == 0x5B && exists) return 0x50;
        if (access != 0 && exists && (Attributes(dos_path) & 0x01)) return 5;
        if (int(dos_handles.size()) >= free_dos_handles) return 4;
        if (function != 0x3D) {
            std::ofstream create(host, std::ios::binary | std::ios::trunc);
            if (!create) return 5;
            attributes[dos_path] = uint8_t(r.Get(kCX) & 0x27);
        }
        uint16_t number = 5;  // 0-4 are the standard devices
        while (dos_handles.count(number)) ++number;
        dos_handles[number] = DosHandle{host, dos_path, 0, access};
        dos_openings.push_back(DosOpening{dos_path, access, function != 0x3D});
        r.Set(kAX, number);
        return 0;
    }
    case 0x3E:
        if (handle == dos_handles.end()) return 6;
        dos_handles.erase(handle);
        return 0;
    case 0x3F: case 0x40: {
        if (handle == dos_handles.end()) return 6;
        DosHandle& file = handle->second;
        uint16_t count = r.Get(kCX), at = r.Get(kDX);
        if (function == 0x3F) {
            if (file.access == 1 || unreadable.count(file.dos_path)) return 5;
            std::ifstream in(file.host, std::ios::binary);
            if (!in) return 5;  // the file or its directory has gone
            in.seekg(std::streamoff(file.position));
            std::vector<char> bytes(count);
            in.read(bytes.data(), count);
            uint16_t read = uint16_t(in.gcount());
            for (uint16_t i = 0; i < read; ++i) WriteByte(r.Get(kDS), uint16_t(at + i), uint8_t(bytes[i]));
            file.position += read;
            r.Set(kAX, read);
            return 0;
        }
        if (file.access == 0) return 5;
        if (write_protected.count(file.dos_path[0])) return 0x53;
        std::error_code error;
        uint64_t size = fs::file_size(file.host, error);
        if (error) return 5;
        if (count == 0) {  // a write of nothing cuts the file there
            fs::resize_file(file.host, file.position);
            r.Set(kAX, 0);
            return 0;
        }
        if (file.position > size) fs::resize_file(file.host, file.position);
        std::fstream out(file.host, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(std::streamoff(file.position));
        for (uint16_t i = 0; i < count; ++i) out.put(char(ReadByte(r.Get(kDS), uint16_t(at + i))));
        file.position += count;
        r.Set(kAX, count);
        return 0;
    }
    case 0x42: {
        if (handle == dos_handles.end()) return 6;
        uint8_t origin = r.Get(kAX) & 0xFF;
        if (origin > 2) return 1;
        int64_t offset = int32_t(uint32_t(r.Get(kCX)) << 16 | r.Get(kDX));
        std::error_code error;
        int64_t size = int64_t(fs::file_size(handle->second.host, error));
        if (error) return 5;
        int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(handle->second.position) : size;
        int64_t position = std::max<int64_t>(0, base + offset);
        handle->second.position = uint64_t(position);
        r.Set(kAX, uint16_t(position));
        r.Set(kDX, uint16_t(position >> 16));
        return 0;
    }
    default:
        return 1;  // function not modelled
    }
}

// ---- Interrupts -------------------------------------------------------------

void Machine::Interrupt(uint8_t number, InterruptRegisters& registers) {
    InterruptCall call{number, registers, {}, now_units, tones.size()};
    if (number == 0x10) {
        VideoBios(registers);
    } else if (number == 0x21) {
        Dos(registers);
    } else if (number == 0x2F) {
        if (asleep && query_set && registers.Get(kAX) == query_ax &&
            registers.Get(kDX) == query_dx) {
            registers.Set(kAX, sleeps.back().answer_ax);
            registers.Set(kDX, sleeps.back().answer_dx);
        } else if (previous_int2f) {
            previous_int2f(registers);
        }
    }
    call.out = registers;
    interrupts.push_back(call);
}

std::vector<InterruptCall> Machine::InterruptsNumbered(uint8_t number) const {
    std::vector<InterruptCall> found;
    for (const auto& call : interrupts)
        if (call.number == number) found.push_back(call);
    return found;
}

InterruptRegisters Machine::QueryInstallation(uint16_t ax, uint16_t dx) {
    InterruptRegisters registers{};
    registers.Set(kAX, ax);
    registers.Set(kDX, dx);
    Interrupt(0x2F, registers);
    return registers;
}

// ---- Resident services ----------------------------------------------------------

bool Machine::IsHotKey(uint8_t scan_code, uint8_t shift_flags) const {
    if (!hot_key_set || scan_code != hot_key_scan) return false;
    uint8_t mask = HotKeyMask(hot_key_not_compared);
    return HotKeyState(shift_flags, mask) == HotKeyState(hot_key_shift, mask);
}

void Machine::PrepareResidence(const std::string& swap_file_path, uint16_t options) {
    if (!dos_handles.empty()) Fatal("a file is open at the first sleep");
    if (!(expanded_memory && (options & kSleepPreferExpandedMemory))) {
        if (swap_file_path.size() < 3 || swap_file_path[1] != ':' || swap_file_path[2] != '\\')
            Fatal("swap file path without drive and root");
        fs::path host = HostPath(swap_file_path);
        bool created = false;
        if (!host.empty() && !write_protected.count(FullDosPath(swap_file_path)[0])) {
            std::ofstream create(host, std::ios::binary | std::ios::trunc);
            created = bool(create);
        }
        if (!created) {
            text_attribute = 0x07;
            std::string words = "Cannot create " + swap_file_path + ": the disk is write-protected or full.";
            TypeAt(std::vector<uint8_t>(words.begin(), words.end()));
            NewLine();
            std::string not_loaded = "Mirelap is not loaded.";
            TypeAt(std::vector<uint8_t>(not_loaded.begin(), not_loaded.end()));
            NewLine();
            exit_code = 2;
            throw RunEnded{RunEnd::StartFailed, "the swap file cannot be created"};
        }
        fs::resize_file(host, uint64_t(program_paragraphs) * 16 * 2);
        attributes[FullDosPath(swap_file_path)] = 0x02;
        swap_file_ = host;
    }
    prepared = true;
}

void Machine::GoToSleep(const std::string& swap_file_path, uint16_t options) {
    PlayOutQueue();
    if (!resident) {
        if (!prepared) PrepareResidence(swap_file_path, options);
        resident = true;
    }
    sleeps.push_back(SleepRecord{now_units, swap_file_path, options, Registers.Get(kAX),
                                 Registers.Get(kDX)});
    asleep = true;
    for (;;) {
        if (next_press_ >= script.size())
            throw RunEnded{RunEnd::ScriptExhausted, "asleep, no more presses"};
        Press& press = script[next_press_++];
        AdvanceTime(press.after_ticks * kUnitsPerTick);
        if (press.before) press.before(*this);
        if (IsHotKey(press.scan_code, press.shift_flags)) break;
        foreground_keys.emplace_back(press.scan_code, press.shift_flags);
    }
    if (!swap_file_.empty() && !fs::exists(swap_file_))
        throw RunEnded{RunEnd::Halted, "TSR Error: HALT"};
    asleep = false;
    wake_cursor_shape = cursor_shape;
    empty_reads_ = 0;
}

}  // namespace sim

using sim::TheMachine;

// ---- The platform operations over the machine ------------------------------------

void CallInterrupt(uint8_t number) { TheMachine().Interrupt(number, Registers); }

void CallInterruptWith(uint8_t number, InterruptRegisters& registers) {
    TheMachine().Interrupt(number, registers);
}

void ReadMemory(uint16_t segment, uint16_t offset, uint16_t count, unsigned char* into) {
    if (count > 32767) TheMachine().Fatal("ReadMemory of more than 32767 bytes");
    for (uint16_t i = 0; i < count; ++i)
        into[i] = TheMachine().ReadByte(segment, uint16_t(offset + i));
}

void WriteMemory(uint16_t segment, uint16_t offset, ByteSpan bytes) {
    for (uint16_t i = 0; i < bytes.length; ++i)
        TheMachine().WriteByte(segment, uint16_t(offset + i), bytes.bytes[i]);
}

FarAddress StringAddress(const unsigned char* bytes) {
    return FarAddress{sim::Machine::kProgramSegment, TheMachine().AddressOf(bytes)};
}

void MoveCursor(int16_t row, int16_t column) {
    sim::Machine& m = TheMachine();
    if (row < 1 || row > 256 || column < 1 || column > 256)
        m.Fatal("cursor moved where the BIOS cannot hold it");
    m.cursor_row = row;
    m.cursor_column = column;
}

int16_t CursorRow() { return int16_t(TheMachine().cursor_row); }
int16_t CursorColumn() { return int16_t(TheMachine().cursor_column); }

void ShowCursor() {
    sim::Machine& m = TheMachine();
    m.cursor_shape = m.wake_cursor_shape;
}

void SetTextColour(int16_t foreground, int16_t background) {
    sim::Machine& m = TheMachine();
    if (!TextColoursValid(foreground, background)) m.Fatal("colour out of range");
    m.text_attribute = TextAttribute(foreground, background);
}

void WriteText(ByteSpan text) {
    TheMachine().TypeAt(std::vector<uint8_t>(text.bytes, text.bytes + text.length));
}

void EndLine() { TheMachine().NewLine(); }

KeyString ReadKey() {
    sim::Machine& m = TheMachine();
    KeyString key{};
    if (m.key_queue.empty()) {
        if (++m.empty_reads_ > m.empty_reads_allowed)
            throw sim::RunEnded{sim::RunEnd::KeysExhausted, "waiting for a key"};
        return key;
    }
    m.empty_reads_ = 0;
    std::string next = m.key_queue.front();
    m.key_queue.erase(m.key_queue.begin());
    if (next.size() == 2 && uint8_t(next[0]) == 0xE0) next[0] = '\0';
    for (char byte : next) key.Append(uint8_t(byte));
    return key;
}

void PlayTone(int16_t hertz, TickDuration duration) { TheMachine().QueueTone(hertz, duration); }

uint16_t RandomNumber() {
    sim::Machine& m = TheMachine();
    if (m.next_random_ < m.random_values.size()) return m.random_values[m.next_random_++];
    return NextRandom(m.random_state_);
}

void ResizeMemory(int32_t bytes) {
    sim::Machine& m = TheMachine();
    int32_t change = ResizeParagraphs(bytes);
    if (change < 0) {
        int32_t size = std::max(m.paragraphs_in_use, m.program_paragraphs + change);
        m.paragraphs_free_above += m.program_paragraphs - size;
        m.program_paragraphs = size;
    } else {
        int32_t growth = std::min(change, m.paragraphs_free_above);
        m.program_paragraphs += growth;
        m.paragraphs_free_above -= growth;
    }
}

void SetHotKey(uint8_t required_shift_state, uint8_t scan_code, uint8_t not_compared) {
    sim::Machine& m = TheMachine();
    m.hot_key_shift = required_shift_state;
    m.hot_key_scan = scan_code;
    m.hot_key_not_compared = not_compared;
    m.hot_key_set = true;
}

void SetQueryIdentity(uint16_t ax, uint16_t dx) {
    sim::Machine& m = TheMachine();
    m.query_ax = ax;
    m.query_dx = dx;
    m.query_set = true;
}

void PrepareResidence(ByteSpan swap_file_path, uint16_t options) {
    TheMachine().PrepareResidence(sim::FromSpan(swap_file_path), options);
}

void SleepUntilHotKey(ByteSpan swap_file_path, uint16_t options) {
    TheMachine().GoToSleep(sim::FromSpan(swap_file_path), options);
}

void EndProgram() {
    sim::Machine& m = TheMachine();
    m.ended_by_end_program = true;
    m.exit_code = 0;
    if (!m.swap_file_.empty()) std::filesystem::remove(m.swap_file_);
    m.resident = m.prepared = false;
    throw sim::RunEnded{sim::RunEnd::EndProgram, "EndProgram"};
}
