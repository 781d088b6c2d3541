// A simulated PC for host tests of the system's own logic.
//
// The platform operations (platform/*.h) are implemented over one Machine:
// a flat 1 MB memory holding the text screens at B800h and B000h, a VGA-like
// video BIOS with a 256-glyph character generator per map, a key queue, a
// virtual timer that plays the tone queue, DOS files over host folders that
// stand for drives, and the resident services as a script of hot-key
// presses. Tests set the machine up, run the program (StartUp) until the
// script is exhausted, and then look at what the machine holds.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/interrupts.h"

namespace sim {

// Why a run of the program ended. The program's own loop never ends, so the
// machine ends it by throwing RunEnded out of the platform operation where
// it cannot go on.
enum class RunEnd {
    ScriptExhausted,  // asleep, and no more hot-key presses are scripted
    EndProgram,       // the program called EndProgram
    KeysExhausted,    // the menu waits for a key and none is queued
    FatalError,       // a platform operation was asked for the impossible
    StartFailed,      // residence could not be prepared: the program ended (exit_code)
    Halted,           // the resident services could not swap ("TSR Error: HALT")
};
struct RunEnded {
    RunEnd how;
    std::string why;
};

// Time is counted in 1/32 clock ticks, the tone queue's resolution.
constexpr int64_t kUnitsPerTick = 32;

struct Tone {
    int16_t hertz;
    int64_t duration_units;  // 1/32 ticks
    int64_t start_units;     // virtual time it starts sounding
};

// One software interrupt as the machine saw it.
struct InterruptCall {
    uint8_t number;
    InterruptRegisters in;
    InterruptRegisters out;
    int64_t time_units;
    size_t tones_before;  // how many tones had been queued when it was issued
};

struct SleepRecord {
    int64_t time_units;
    std::string swap_file_path;
    uint16_t options;
    uint16_t answer_ax, answer_dx;  // what an installation query gets now
};

class Machine;

// One key press reaching the resident services while the program sleeps.
// `before` runs first, with the program still asleep: it may change the
// screen, cursor, video mode or current directory, queue keys for the menu
// and ask the installation query. A press that is not the hot key goes to
// the foreground program (recorded in Machine::foreground_keys).
struct Press {
    std::function<void(Machine&)> before;
    uint8_t scan_code = 0x21;
    uint8_t shift_flags = 0x0C;  // BIOS shift flags at 0040h:0017h
    int64_t after_ticks = 100;   // time asleep before the press
};

struct Cell {
    uint8_t character;
    uint8_t attribute;
    bool operator==(const Cell& other) const {
        return character == other.character && attribute == other.attribute;
    }
};

using Glyph = std::array<uint8_t, 32>;

class Machine {
public:
    // Makes this the machine behind the platform operations and resets the
    // program's `Registers` to 0. One machine at a time.
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Runs `entry` (normally StartUp) until the run ends.
    RunEnd Run(void (*entry)());
    std::string run_end_reason;

    // ---- Memory -------------------------------------------------------
    std::vector<uint8_t> memory;  // 1 MB, real-mode addresses
    uint8_t Peek(uint16_t segment, uint16_t offset) const;
    void Poke(uint16_t segment, uint16_t offset, uint8_t value);
    // The program's own data: StringAddress gives addresses in this segment,
    // and the BIOS and DOS read and write the program's bytes through them.
    static constexpr uint16_t kProgramSegment = 0x1000;

    // ---- Video ----------------------------------------------------------
    uint8_t video_mode = 0x03;     // without the keep-memory bit
    bool mode_kept_memory = false;  // mode set with bit 7: 0Fh returns it
    int text_rows = 25;             // rows the program on screen uses; a mode set makes it 25
    int scan_lines = 400;           // 200, 350 or 400: for the next text mode set
    int glyph_height = 16;          // of the glyphs the text mode shows
    uint8_t map_select = 0;         // BL of function 11h/03h
    uint8_t active_page = 0;        // the page shown (function 05h); a mode set makes it 0
    std::array<std::array<Glyph, 256>, 8> glyph_maps{};
    std::vector<uint8_t> mode_history;  // every mode set, in order
    // The text memory in view (4000 bytes) when function 11h/00h last loaded
    // glyphs: what the user saw as the font changed.
    std::vector<uint8_t> screen_at_glyph_load;

    // As the video BIOS function 00h does it: clears the screen unless bit 7
    // is set, homes the cursor, and in text modes loads the built-in glyphs.
    void SetVideoMode(uint8_t mode);
    int Columns() const;
    uint16_t TextSegment() const;  // B000h in mode 7, else B800h
    // The adapter's own glyph for `character` at a height of 8, 14 or 16.
    static Glyph BuiltInGlyph(int height, int character);
    // As video BIOS function 11h subfunctions 01h, 02h and 04h (and 11h,
    // 12h, 14h with `recompute_rows`): the ROM glyphs of `height` into map
    // `map`; only the recomputing ones change the rows and the cell height
    // (of map 0, the one a text screen shows), and they home nothing.
    void LoadRomGlyphs(int height, uint8_t map, bool recompute_rows);
    // A colour text screen as a program makes one: `scan_lines` (200, 350
    // or 400) for the next mode, mode 03h, then the ROM glyphs of
    // `cell_height` with the rows recomputed (11h/11h, 12h or 14h): 350 and
    // 8 give 43 rows, 400 and 8 give 50. The mode set is recorded as any other.
    void MakeTextScreen(int scan_lines, int cell_height);

    // Cells of the current text screen, rows and columns from 1.
    Cell CellAt(int row, int column) const;
    void PutCell(int row, int column, Cell cell);
    std::string Text(int row, int first_column, int last_column) const;
    // Fills the first `rows` rows with a pattern that differs from cell to
    // cell (character and attribute), as an interrupted program's screen.
    void FillScreenWithPattern(int rows = 25, uint8_t seed = 0);
    std::vector<uint8_t> ScreenBytes(uint16_t segment, uint16_t count = 4000) const;

    // ---- Cursor (BIOS page 0, rows and columns from 1) -------------------
    int cursor_row = 1, cursor_column = 1;
    uint16_t cursor_shape = 0x0607;  // start and end scan lines; 2000h hides it
    uint8_t text_attribute = 0x07;   // for WriteText and EndLine's scroll

    // ---- Keyboard ---------------------------------------------------------
    std::vector<std::string> key_queue;  // what ReadKey gives, in order
    void QueueKeys(std::initializer_list<std::string> keys);
    int empty_reads_allowed = 1000;  // then the run ends: KeysExhausted

    // ---- Timer and speaker ------------------------------------------------
    int64_t now_units = 0;
    std::vector<Tone> tones;  // every tone queued, in order
    std::vector<uint16_t> random_values;  // handed out first by RandomNumber
    void AdvanceTime(int64_t units);
    int64_t SpeakerBusyUntil() const { return busy_until_; }
    int WaitingTones() const;  // queued and not yet sounding

    // ---- DOS --------------------------------------------------------------
    void MapDrive(char letter, const std::filesystem::path& folder);
    // "C:\FONTS" or "C:\": becomes the current drive and its directory.
    void SetCurrentDirectory(const std::string& dos_path);
    char current_drive = 'C';
    std::map<char, std::string> current_directory;  // per drive, no leading '\'
    // Host path for a full DOS path ("C:\FONTS\GRUNE.F16"), matching names
    // without regard to case; empty when the drive is not mapped.
    std::filesystem::path HostPath(const std::string& dos_path) const;
    void WriteFile(const std::string& dos_path, const std::vector<uint8_t>& bytes);
    bool FileExists(const std::string& dos_path) const;
    void RemoveDirectory(const std::string& dos_path);
    // DOS attributes, which host files do not keep: 01h read-only, 02h hidden.
    std::map<std::string, uint8_t> attributes;  // by upper-case DOS path
    uint8_t Attributes(const std::string& dos_path) const;
    std::set<std::string> unreadable;  // DOS paths whose reads fail
    // Drives whose disk is write-protected: creating, writing and deleting
    // fail there (as DOS fails them when the critical error is failed).
    std::set<char> write_protected;
    int free_dos_handles = 15;  // DOS handles left for files the program opens
    // DOS's file functions as INT 21h gives them: create (3Ch, 5Bh), open
    // (3Dh: AL 0 read, 1 write, 2 both; a read-only file refuses writing),
    // close (3Eh), read (3Fh), write (40h), delete (41h), seek (42h), over
    // host files. The program's file services (platform/dos/files.cpp) run
    // on them as they do on DOS.
    struct DosHandle {
        std::filesystem::path host;
        std::string dos_path;
        uint64_t position = 0;
        uint8_t access = 0;  // 0 read, 1 write, 2 both
    };
    std::map<uint16_t, DosHandle> dos_handles;  // the handles open now
    struct DosOpening {
        std::string dos_path;
        uint8_t access;
        bool created;
    };
    std::vector<DosOpening> dos_openings;  // every open and create, in order

    // ---- Memory blocks (ResizeMemory) -------------------------------------
    int32_t program_paragraphs = 0x9000;  // a .COM starts owning all it can
    int32_t paragraphs_in_use = 0x0800;
    int32_t paragraphs_free_above = 0;

    // ---- Resident services --------------------------------------------------
    std::vector<Press> script;
    bool asleep = false;
    bool prepared = false;  // PrepareResidence has run and worked
    bool resident = false;
    bool expanded_memory = true;  // a manager that can hold the image
    uint8_t hot_key_shift = 0, hot_key_scan = 0, hot_key_not_compared = 0;
    bool hot_key_set = false;
    uint16_t query_ax = 0, query_dx = 0;
    bool query_set = false;
    std::vector<SleepRecord> sleeps;
    std::vector<std::pair<uint8_t, uint8_t>> foreground_keys;  // scan, shift
    bool ended_by_end_program = false;
    int exit_code = -1;  // once the program has ended
    // The INT 2Fh handler that was there before the program: by default it
    // returns every register unchanged.
    std::function<void(InterruptRegisters&)> previous_int2f;
    // An installation query from another program, as INT 2Fh takes it.
    InterruptRegisters QueryInstallation(uint16_t ax, uint16_t dx);

    std::vector<InterruptCall> interrupts;  // every software interrupt
    std::vector<InterruptCall> InterruptsNumbered(uint8_t number) const;

    // ---- Behind the platform operations -----------------------------------
    void Interrupt(uint8_t number, InterruptRegisters& registers);
    [[noreturn]] void Fatal(const std::string& why);
    uint16_t AddressOf(const unsigned char* bytes);
    uint8_t ReadByte(uint16_t segment, uint16_t offset) const;
    void WriteByte(uint16_t segment, uint16_t offset, uint8_t value);
    void QueueTone(int16_t hertz, uint32_t duration);
    void PlayOutQueue();
    // As the DOS back-end's: the swap file created and filled unless
    // expanded memory holds the image. A disk that cannot take it ends the
    // program with its words on the screen (StartFailed, exit code 2); a file
    // left open or a path without drive and root is the program's fault
    // (FatalError).
    void PrepareResidence(const std::string& swap_file_path, uint16_t options);
    void GoToSleep(const std::string& swap_file_path, uint16_t options);
    bool IsHotKey(uint8_t scan_code, uint8_t shift_flags) const;
    void TypeAt(const std::vector<uint8_t>& bytes);
    void NewLine();
    uint16_t wake_cursor_shape = 0x0607;
    std::string FullDosPath(const std::string& path) const;

    // ---- Internal state ------------------------------------------------------
    void VideoBios(InterruptRegisters& registers);
    void Dos(InterruptRegisters& registers);
    // A DOS file function; gives the error code, 0 when it worked.
    uint16_t DosFile(uint8_t function, InterruptRegisters& registers);
    std::string ProgramString(uint16_t segment, uint16_t offset) const;
    std::map<char, std::filesystem::path> drives_;
    std::vector<const unsigned char*> program_slots_;
    int64_t busy_until_ = 0;
    bool speaker_used_ = false;
    size_t next_random_ = 0;
    uint32_t random_state_ = 12345;
    size_t next_press_ = 0;
    int empty_reads_ = 0;
    std::filesystem::path swap_file_;
};

// The machine the platform operations run on.
Machine& TheMachine();

// Key strings as ReadKey gives them.
inline std::string Key(uint8_t byte) { return std::string(1, char(byte)); }
inline std::string ExtendedKey(uint8_t scan_code) {
    return std::string(1, '\0') + char(scan_code);
}

}  // namespace sim
