// Whole runs: start-up, then activations over an interrupted program.
#include "resident/activation_cycle.h"

#include "fonts/font_loader.h"
#include "resident/startup.h"
#include "test_support.h"

namespace {

using sim::ExtendedKey;
using sim::Key;

const std::string kPgDn = ExtendedKey(0x51), kEnter = Key(0x0D), kEscape = Key(0x1B);
const std::vector<std::string> kChooseGrune = {kPgDn, kPgDn, kEnter};
const std::vector<std::string> kChooseTarne = {kEnter};

// The interrupted program: a screen of its own, its cursor, its mode.
struct Program {
    uint8_t mode = 0x03;
    // A screen made by the program itself (mode 03h and the ROM glyphs of
    // this height over these scan lines): 0 keeps the 25-row screen.
    int scan_lines = 0, cell_height = 0;
    int cursor_row = 12, cursor_column = 40;
    uint16_t cursor_shape = 0x0E0F;
    uint8_t seed = 0;
};

void Become(sim::Machine& m, const Program& p) {
    if (p.cell_height != 0) {
        m.MakeTextScreen(p.scan_lines, p.cell_height);
    } else if (m.video_mode != p.mode || m.text_rows != 25) {
        m.SetVideoMode(p.mode);
    }
    m.FillScreenWithPattern(m.text_rows, p.seed);
    m.cursor_row = p.cursor_row;
    m.cursor_column = p.cursor_column;
    m.cursor_shape = p.cursor_shape;
}

class ActivationTest : public MachineTest {
protected:
    ActivationTest() {
        machine.WriteFile("C:\\FONTS\\GRUNE.F16", FontBytes(27));
        // GRUNE's companions for 14- and 8-line cells.
        machine.WriteFile("C:\\FONTS\\GRUNE.F14", FontBytes(14, 3584));
        machine.WriteFile("C:\\FONTS\\GRUNE.F08", FontBytes(8, 2048));
        machine.WriteFile("C:\\FONTS\\TARNE.BIN", FontBytes(1));
        machine.SetCurrentDirectory("C:\\FONTS");
    }

    // A wake over `program` with `keys` for the menu; afterwards the state
    // the activation left is kept for the checks.
    sim::Press Activation(Program program, std::vector<std::string> keys,
                          std::function<void(sim::Machine&)> also = {}) {
        return HotKey([this, program, keys, also](sim::Machine& m) {
            Become(m, program);
            if (also) also(m);
            screens_.push_back(m.ScreenBytes(m.TextSegment(), 8000));
            tones_at_wake_.push_back(m.tones.size());
            for (const auto& key : keys) m.key_queue.push_back(key);
        });
    }

    // Asks the installation query while asleep, before a press that does
    // not wake the program.
    sim::Press Query() {
        return OtherPress(0x1E, 0, [this](sim::Machine& m) {
            answers_.push_back(m.QueryInstallation(0xC000, 0x00FD));
        });
    }

    void Run() {
        ASSERT_EQ(machine.Run(StartUp), sim::RunEnd::ScriptExhausted) << machine.run_end_reason;
    }

    ToneList TonesOfActivation(size_t activation) const {
        size_t first = tones_at_wake_[activation];
        size_t end = activation + 1 < tones_at_wake_.size() ? tones_at_wake_[activation + 1]
                                                              : machine.tones.size();
        return TonesOf(machine.tones, first, end - first);
    }

    void ExpectScreenAndCursorOf(const Program& program, size_t activation) {
        std::vector<uint8_t> now = machine.ScreenBytes(machine.TextSegment(), 4000);
        EXPECT_EQ(now, std::vector<uint8_t>(screens_[activation].begin(),
                                            screens_[activation].begin() + 4000));
        EXPECT_EQ(machine.cursor_row, program.cursor_row);
        EXPECT_EQ(machine.cursor_column, program.cursor_column);
        EXPECT_EQ(machine.cursor_shape, program.cursor_shape);
    }

    void ExpectGlyphsOf(const std::vector<uint8_t>& file, int built_in_height = 16) {
        for (int c = 0; c < 255; ++c)
            ASSERT_EQ(machine.glyph_maps[0][c], GlyphFromFile(file, c)) << "character " << c;
        EXPECT_EQ(machine.glyph_maps[0][255], sim::Machine::BuiltInGlyph(built_in_height, 255));
    }

    void ExpectBuiltInGlyphs(int height = 16) {
        for (int c = 0; c < 256; ++c)
            ASSERT_EQ(machine.glyph_maps[0][c], sim::Machine::BuiltInGlyph(height, c)) << c;
    }

    std::vector<std::vector<uint8_t>> screens_;
    std::vector<size_t> tones_at_wake_;
    std::vector<InterruptRegisters> answers_;
};

TEST_F(ActivationTest, EnterLoadsTheFontBetweenTheClosingCuesAndPutsScreenAndCursorBack) {
    Program program;
    machine.script = {Activation(program, kChooseGrune), Query()};
    Run();

    ExpectGlyphsOf(FontBytes(27));
    ExpectScreenAndCursorOf(program, 0);
    EXPECT_EQ(machine.video_mode, 0x03);
    EXPECT_EQ(machine.mode_history, std::vector<uint8_t>{});
    EXPECT_EQ(TonesOfActivation(0), Concat({kFweep, kFweep, kFwop, kFwop}));
    auto calls = machine.InterruptsNumbered(0x10);
    auto load = std::find_if(calls.begin(), calls.end(),
                             [](const sim::InterruptCall& c) { return c.in.Get(kAX) == 0x1100; });
    ASSERT_NE(load, calls.end());
    EXPECT_EQ(load->tones_before, tones_at_wake_[0] + 16);  // after the menu's "FWOP"
    // All tones played before the program slept again.
    EXPECT_GE(machine.sleeps[1].time_units,
              machine.tones.back().start_units + machine.tones.back().duration_units);
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0].Get(kAX), 0x5003);  // as video function 0Fh returned it
    EXPECT_EQ(answers_[0].Get(kDX), 0x0000);
}

// The menu's snapshot and the font's bytes take turns in one work area: the
// menu must have put the program's screen back, intact, before the loader
// reads the file. The screen in view at the character-generator call shows
// that, here after a load that left the font's bytes in the area and a menu
// over another screen that scrolled.
TEST_F(ActivationTest, TheProgramsScreenIsBackInViewWhenTheGlyphsChange) {
    Program first, second;
    second.seed = 41;
    machine.script = {Activation(first, kChooseTarne), Activation(second, kChooseGrune)};
    Run();
    ExpectGlyphsOf(FontBytes(27));
    EXPECT_EQ(machine.screen_at_glyph_load,
              std::vector<uint8_t>(screens_[1].begin(), screens_[1].begin() + 4000));
    ExpectScreenAndCursorOf(second, 1);
}

// Escape brings the built-in font back through the mode sets of the
// program's mode (05h then 03h, 04h then 02h, 07h), whatever font was in use:
// after a load, over a program that left 350 scan lines set (the text mode
// comes back with the VGA's 8 x 16 glyphs all the same), and with the
// built-in font already there. `Registers` keep what the last load left, or
// the start-up's DX when nothing was loaded.
struct ModeCase {
    // Test names and failure reports show the case by its name.
    friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.what; }
    std::string what;
    uint8_t mode;
    std::vector<uint8_t> escape_modes;  // the mode sets Escape makes
    uint16_t answer_ax;
    bool load_first = true;
    int scan_lines_at_escape = 0;  // 0: as the mode set them
};

class TextModes : public ActivationTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(TextModes, EscapeSetsTheProgramsModeAgainWithTheBuiltInFont) {
    const ModeCase& c = GetParam();
    Program program;
    program.mode = c.mode;
    auto escape = Activation(program, {kEscape}, [c](sim::Machine& m) {
        m.mode_history.clear();
        if (c.scan_lines_at_escape != 0) m.scan_lines = c.scan_lines_at_escape;
    });
    if (c.load_first)
        machine.script = {Activation(program, kChooseTarne), Query(), escape, Query()};
    else
        machine.script = {Query(), escape, Query()};
    Run();

    EXPECT_EQ(machine.mode_history, c.escape_modes);
    EXPECT_EQ(machine.video_mode, c.mode);
    EXPECT_EQ(machine.glyph_height, 16);
    ExpectBuiltInGlyphs();
    ExpectScreenAndCursorOf(program, c.load_first ? 1 : 0);
    for (size_t activation = 0; activation < tones_at_wake_.size(); ++activation)
        EXPECT_EQ(TonesOfActivation(activation), Concat({kFweep, kFweep, kFwop, kFwop}));
    ASSERT_EQ(answers_.size(), 2u);
    if (c.load_first) {
        EXPECT_EQ(answers_[0].Get(kAX), c.answer_ax);  // as video function 0Fh returned it
        EXPECT_EQ(answers_[0].Get(kDX), 0x0000);
        EXPECT_EQ(answers_[1].Get(kAX), c.answer_ax);
        EXPECT_EQ(answers_[1].Get(kDX), 0x0000);  // still what the earlier load left
    } else {
        EXPECT_EQ(answers_[0].Get(kAX), 0xC001);
        EXPECT_EQ(answers_[0].Get(kDX), 0x00FC);
        EXPECT_EQ(answers_[1].Get(kAX), c.answer_ax);
        EXPECT_EQ(answers_[1].Get(kDX), 0x00FC);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TextModes,
    ::testing::Values(ModeCase{"Colour80", 0x03, {0x05, 0x03}, 0x5003},
                      ModeCase{"Grey80", 0x02, {0x04, 0x02}, 0x5002},
                      ModeCase{"Monochrome", 0x07, {0x07}, 0x5007},
                      ModeCase{"Colour80Over350ScanLines", 0x03, {0x05, 0x03}, 0x5003, true, 350},
                      ModeCase{"Colour80WithTheBuiltInFontInUse", 0x03, {0x05, 0x03}, 0x5003, false}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.what; });

// A mode set with the top bit (AL = 83h or 87h) keeps the screen's memory,
// and video function 0Fh reports the bit until the next mode set: the mode
// is served as its low seven bits say, in its own memory, and a load leaves
// the reported mode as it was.
struct KeptCase {
    // Test names and failure reports show the case by its name.
    friend void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.what; }
    std::string what;
    uint8_t mode;  // without the top bit
    uint16_t segment, other_segment;
    std::vector<uint8_t> escape_modes;
};

class KeptMemoryModes : public ActivationTest, public ::testing::WithParamInterface<KeptCase> {};

// Enter over the kept memory loads with no mode set and leaves both screens'
// memory and the cursor alone; Escape then sets the modes of the low seven
// bits and the screen is the program's.
TEST_P(KeptMemoryModes, AreServedAsTheirLowSevenBitsSay) {
    const KeptCase& c = GetParam();
    std::vector<uint8_t> screen, other;
    auto keep = [&](sim::Machine& m) {
        m.SetVideoMode(uint8_t(c.mode | 0x80));
        for (uint16_t i = 0; i < 4000; ++i) {
            m.Poke(c.segment, i, uint8_t(i * 5 + 1));
            m.Poke(c.other_segment, i, uint8_t(i * 3 + 2));
        }
        screen = m.ScreenBytes(c.segment);
        other = m.ScreenBytes(c.other_segment);
        m.cursor_row = 7;
        m.cursor_column = 9;
        m.mode_history.clear();
    };
    machine.script = {HotKey([&](sim::Machine& m) {
                          keep(m);
                          m.key_queue = {kEnter};
                      }),
                      HotKey([&](sim::Machine& m) {
                          SCOPED_TRACE("after Enter");
                          ExpectGlyphsOf(FontBytes(1));
                          EXPECT_EQ(m.ScreenBytes(c.segment), screen);
                          EXPECT_EQ(m.ScreenBytes(c.other_segment), other);
                          EXPECT_EQ(m.mode_history, std::vector<uint8_t>{});
                          EXPECT_TRUE(m.mode_kept_memory);
                          EXPECT_EQ(m.cursor_row, 7);
                          EXPECT_EQ(m.cursor_column, 9);
                          EXPECT_EQ(TonesOf(m.tones), Concat({kFweep, kFweep, kFwop, kFwop}));
                          keep(m);
                          m.key_queue = {kEscape};
                      })};
    Run();
    SCOPED_TRACE("after Escape");
    EXPECT_EQ(machine.mode_history, c.escape_modes);
    EXPECT_EQ(machine.video_mode, c.mode);
    EXPECT_EQ(machine.ScreenBytes(c.segment), screen);
    ExpectBuiltInGlyphs();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, KeptMemoryModes,
    ::testing::Values(KeptCase{"Colour80As83h", 0x03, 0xB800, 0xB000, {0x05, 0x03}},
                      KeptCase{"Grey80As82h", 0x02, 0xB800, 0xB000, {0x04, 0x02}},
                      KeptCase{"MonochromeAs87h", 0x07, 0xB000, 0xB800, {0x07}}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return info.param.what; });

TEST_F(ActivationTest, MonochromeScreensAreKeptInTheirOwnMemory) {
    Program program;
    program.mode = 0x07;
    program.cursor_shape = 0x0B0C;
    std::vector<uint8_t> colour_memory;
    machine.script = {Activation(program, kChooseGrune, [&](sim::Machine& m) {
        for (uint16_t i = 0; i < 4000; ++i) m.Poke(0xB800, i, uint8_t(i * 3));
        colour_memory = m.ScreenBytes(0xB800);
    })};
    Run();
    ExpectGlyphsOf(FontBytes(27));
    ExpectScreenAndCursorOf(program, 0);
    EXPECT_EQ(machine.ScreenBytes(0xB800), colour_memory);
}

TEST_F(ActivationTest, EachActivationStartsAfreshFromTheScreenAndLoadValuesOfItsOwn) {
    Program first, second;
    second.seed = 77;
    second.cursor_row = 25;
    second.cursor_column = 80;
    machine.script = {Activation(first, kChooseTarne),
                      Activation(second, kChooseGrune,
                                 [](sim::Machine&) {
                                     BytesPerChar = 8;  // leftovers cannot reach the next load
                                     CharCount = 3;
                                     FirstChar = 100;
                                 })};
    Run();
    ExpectGlyphsOf(FontBytes(27));
    ExpectScreenAndCursorOf(second, 1);
    EXPECT_EQ(TonesOfActivation(1), Concat({kFweep, kFweep, kFwop, kFwop}));
}

// Enter loads the file made for the cell height in force: the catalogue
// file on 16-line cells, its companion NAME.F14 on 350-line screens and
// 28 rows, NAME.F08 on 43 and 50 rows; glyphs 0-254 go in with that height
// (the lines below it keep what they held), glyph 255 keeps its shape, and
// rows, screen and cursor stay. A height with no file of its own, and a
// companion missing or short, change no glyph and play the fallback cue
// between the closing cues.
struct CellHeightCase {
    // Test names and failure reports show the case by its name.
    friend void PrintTo(const CellHeightCase& c, std::ostream* os) { *os << c.what; }
    std::string what;
    int scan_lines, cell_height;
    int rows;
    std::string file;  // what Enter loads; empty: nothing
    std::function<void(sim::Machine&)> also = {};
};

class CellHeightsOnEnter : public ActivationTest,
                           public ::testing::WithParamInterface<CellHeightCase> {};

TEST_P(CellHeightsOnEnter, LoadTheFileOfTheCellHeightOrNothing) {
    const CellHeightCase& c = GetParam();
    Program program;
    program.scan_lines = c.scan_lines;
    program.cell_height = c.cell_height;
    program.cursor_row = c.rows;
    std::vector<sim::Glyph> before;
    int height = c.cell_height;
    machine.script = {Activation(program, kChooseGrune, [&](sim::Machine& m) {
        m.mode_history.clear();
        if (c.also) c.also(m);
        height = m.glyph_height;
        before.assign(m.glyph_maps[0].begin(), m.glyph_maps[0].end());
    })};
    Run();
    EXPECT_EQ(machine.ScreenBytes(0xB800, 8000), screens_[0]);
    EXPECT_EQ(machine.text_rows, c.rows);
    EXPECT_EQ(machine.glyph_height, height);
    EXPECT_EQ(machine.mode_history, std::vector<uint8_t>{});
    ExpectScreenAndCursorOf(program, 0);
    EXPECT_TRUE(machine.dos_handles.empty());
    auto calls = machine.InterruptsNumbered(0x10);
    auto load = std::find_if(calls.begin(), calls.end(),
                             [](const sim::InterruptCall& call) { return call.in.Get(kAX) == 0x1100; });
    if (c.file.empty()) {
        EXPECT_EQ(load, calls.end());
        for (int ch = 0; ch < 256; ++ch) ASSERT_EQ(machine.glyph_maps[0][ch], before[ch]) << ch;
        EXPECT_EQ(TonesOfActivation(0), Concat({kFweep, kFweep, kFwop, kFallback, kFwop}));
        return;
    }
    ASSERT_NE(load, calls.end());
    EXPECT_EQ(load->in.Get(kBX), uint16_t(height << 8));  // BH: lines per glyph, BL: map 0
    EXPECT_EQ(load->in.Get(kCX), 255);
    EXPECT_EQ(machine.dos_openings.back().dos_path, "C:\\FONTS\\" + c.file);
    std::vector<uint8_t> bytes = c.file == "GRUNE.F16"   ? FontBytes(27)
                                 : c.file == "GRUNE.F14" ? FontBytes(14, 3584)
                                                         : FontBytes(8, 2048);
    for (int ch = 0; ch < 255; ++ch) {
        sim::Glyph expected = before[ch];
        for (int line = 0; line < height; ++line) expected[line] = bytes[size_t(ch * height + line)];
        ASSERT_EQ(machine.glyph_maps[0][ch], expected) << "character " << ch;
    }
    EXPECT_EQ(machine.glyph_maps[0][255], before[255]);
    EXPECT_EQ(TonesOfActivation(0), Concat({kFweep, kFweep, kFwop, kFwop}));
}

void RemoveCompanion(sim::Machine& m) { std::filesystem::remove(m.HostPath("C:\\FONTS\\GRUNE.F08")); }
void ShortenCompanion(sim::Machine& m) { m.WriteFile("C:\\FONTS\\GRUNE.F14", FontBytes(14, 254 * 14 + 13)); }
// A program's own font of 12 lines: 400 / 12 = 33 rows.
void TwelveLineCells(sim::Machine& m) {
    m.glyph_height = 12;
    m.text_rows = 33;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CellHeightsOnEnter,
    ::testing::Values(CellHeightCase{"Rows25", 400, 16, 25, "GRUNE.F16"},
                      CellHeightCase{"Rows25Of14Lines", 350, 14, 25, "GRUNE.F14"},
                      CellHeightCase{"Rows28Of14Lines", 400, 14, 28, "GRUNE.F14"},
                      CellHeightCase{"Rows43", 350, 8, 43, "GRUNE.F08"},
                      CellHeightCase{"Rows50", 400, 8, 50, "GRUNE.F08"},
                      CellHeightCase{"Rows50WithoutTheCompanion", 400, 8, 50, "", RemoveCompanion},
                      CellHeightCase{"Rows28WithAShortCompanion", 400, 14, 28, "", ShortenCompanion},
                      CellHeightCase{"Rows33OfTwelveLines", 400, 16, 33, "", TwelveLineCells}),
    [](const ::testing::TestParamInfo<CellHeightCase>& info) { return info.param.what; });

struct TallCase {
    // Test names and failure reports show the case by its name.
    friend void PrintTo(const TallCase& c, std::ostream* os) { *os << c.what; }
    std::string what;
    int scan_lines, cell_height;
    int rows;
};

class TallScreens : public ActivationTest, public ::testing::WithParamInterface<TallCase> {};

// Escape after a load over a screen of more than 25 rows: no mode set, so the
// program keeps its rows, all its screen memory and its cursor; the ROM
// glyphs of its cell height are back in map 0 and shown; `Registers` hold
// what the load's activation left.
TEST_P(TallScreens, EscapeBringsBackTheBuiltInGlyphsWithoutAModeSet) {
    const TallCase& c = GetParam();
    Program program;
    program.scan_lines = c.scan_lines;
    program.cell_height = c.cell_height;
    program.cursor_row = c.rows;  // the cursor on the last row comes back there too
    machine.script = {Activation(program, kChooseGrune), Query(),
                      Activation(program, {kEscape},
                                 [](sim::Machine& m) {
                                     m.mode_history.clear();
                                     m.map_select = 0x05;
                                     m.glyph_maps[0]['A'].fill(0xA5);  // as if loaded
                                 }),
                      Query()};
    Run();

    EXPECT_EQ(machine.mode_history, std::vector<uint8_t>{});
    EXPECT_EQ(machine.video_mode, 0x03);
    EXPECT_EQ(machine.text_rows, c.rows);
    EXPECT_EQ(machine.glyph_height, c.cell_height);
    ExpectBuiltInGlyphs(c.cell_height);
    EXPECT_EQ(machine.map_select, 0x00);
    EXPECT_EQ(machine.ScreenBytes(0xB800, 8000), screens_[1]);
    ExpectScreenAndCursorOf(program, 1);
    EXPECT_EQ(TonesOfActivation(1), Concat({kFweep, kFweep, kFwop, kFwop}));
    ASSERT_EQ(answers_.size(), 2u);
    EXPECT_EQ(answers_[1].Get(kAX), 0x5003);
    EXPECT_EQ(answers_[1].Get(kDX), answers_[0].Get(kDX));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TallScreens,
    ::testing::Values(TallCase{"Rows43", 350, 8, 43}, TallCase{"Rows50", 400, 8, 50},
                      TallCase{"Rows28Of14Lines", 400, 14, 28}),
    [](const ::testing::TestParamInfo<TallCase>& info) { return info.param.what; });

// 25 rows are 25 rows whatever the cell: the two mode sets as ever.
TEST_F(ActivationTest, ATwentyFiveRowScreenOfFourteenLineCellsStillGetsTheModeSets) {
    Program program;
    program.scan_lines = 350;
    program.cell_height = 14;
    machine.script = {Activation(program, {kEscape}, [](sim::Machine& m) { m.mode_history.clear(); })};
    Run();
    EXPECT_EQ(machine.mode_history, (std::vector<uint8_t>{0x05, 0x03}));
    EXPECT_EQ(machine.text_rows, 25);
    ExpectBuiltInGlyphs(16);
    ExpectScreenAndCursorOf(program, 0);
}

struct CursorCase {
    // Test names and failure reports show the case by its name.
    friend void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.what; }
    std::string what;
    int cursor_row, cursor_column;
    uint16_t cursor_shape;
    int scan_lines = 0, cell_height = 0;
};

class ParkedCursors : public ActivationTest, public ::testing::WithParamInterface<CursorCase> {};

// Programs hide the cursor by parking it below the last row or by switching
// it off (shape 2000h). Both activations, the load and the Escape with its
// mode sets, put back exactly that position and shape (checked after each),
// and the program stays resident: a third wake opens the menu again.
TEST_P(ParkedCursors, ComeBackExactlyAfterTheLoadAndAfterEscapeAndTheProgramStaysResident) {
    const CursorCase& c = GetParam();
    Program program;
    program.cursor_row = c.cursor_row;
    program.cursor_column = c.cursor_column;
    program.cursor_shape = c.cursor_shape;
    program.scan_lines = c.scan_lines;
    program.cell_height = c.cell_height;
    Program plain;
    auto check = [&](const char* after, size_t activation) {
        return OtherPress(0x1E, 0, [this, &program, after, activation](sim::Machine&) {
            SCOPED_TRACE(after);
            ExpectScreenAndCursorOf(program, activation);
        });
    };
    machine.script = {Activation(program, kChooseGrune), check("after the load", 0),
                      Activation(program, {kEscape}), check("after Escape", 1),
                      Activation(plain, kChooseTarne)};
    Run();
    EXPECT_EQ(machine.sleeps.size(), 4u);
    for (size_t activation = 0; activation < 3; ++activation)
        EXPECT_EQ(TonesOfActivation(activation), Concat({kFweep, kFweep, kFwop, kFwop}));
    ExpectGlyphsOf(FontBytes(1));
    ExpectScreenAndCursorOf(plain, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cursors, ParkedCursors,
    ::testing::Values(CursorCase{"BelowTheLastRowAndOff", 26, 1, 0x2000},
                      CursorCase{"BelowTheLastRowVisible", 26, 1, 0x0607},
                      CursorCase{"PastTheLastColumn", 25, 81, 0x0607},
                      CursorCase{"AtTheFarthestTheBiosHolds", 256, 256, 0x2000},
                      CursorCase{"SwitchedOffOnTheScreen", 12, 40, 0x2000},
                      CursorCase{"BelowTwentyEightRows", 29, 1, 0x2000, 400, 14}),
    [](const ::testing::TestParamInfo<CursorCase>& info) { return info.param.what; });

struct Unreadable {
    // Test names and failure reports show the case by its name.
    friend void PrintTo(const Unreadable& c, std::ostream* os) { *os << c.what; }
    std::string what;
    std::function<void(sim::Machine&)> make;
};

class UnreadableFonts : public ActivationTest, public ::testing::WithParamInterface<Unreadable> {};

// The resident copy goes on: glyphs as they were, nothing created, the
// fallback cue between the closing cues, screen and cursor back, asleep.
TEST_P(UnreadableFonts, LeaveTheGlyphsAloneSoundTheFallbackAndSleepAgain) {
    Program program;
    std::vector<std::string> tree;
    machine.script = {Activation(program, kChooseTarne),
                      Activation(program, kChooseGrune,
                                 [&](sim::Machine& m) {
                                     GetParam().make(m);
                                     tree = HostTree();
                                 }),
                      Activation(program, kChooseTarne)};
    Run();

    EXPECT_EQ(machine.sleeps.size(), 4u);
    EXPECT_EQ(TonesOfActivation(1), Concat({kFweep, kFweep, kFwop, kFallback, kFwop}));
    EXPECT_EQ(machine.mode_history, std::vector<uint8_t>{});
    EXPECT_EQ(HostTree(), tree);
    EXPECT_TRUE(machine.dos_handles.empty());
    ExpectOnlyReadOnlyOpenings();
    // The first activation's font is still in place.
    ExpectGlyphsOf(FontBytes(1));
    ExpectScreenAndCursorOf(program, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnreadableFonts,
    ::testing::Values(
        Unreadable{"Missing",
                   [](sim::Machine& m) { std::filesystem::remove(m.HostPath("C:\\FONTS\\GRUNE.F16")); }},
        Unreadable{"Short",
                   [](sim::Machine& m) { m.WriteFile("C:\\FONTS\\GRUNE.F16", FontBytes(3, 2000)); }},
        Unreadable{"ReadError", [](sim::Machine& m) { m.unreadable.insert("C:\\FONTS\\GRUNE.F16"); }},
        Unreadable{"NoFreeHandle", [](sim::Machine& m) { m.free_dos_handles = 0; }},
        Unreadable{"StartDirectoryRemoved",
                   [](sim::Machine& m) {
                       m.SetCurrentDirectory("C:\\");
                       m.RemoveDirectory("C:\\FONTS");
                   }}),
    [](const ::testing::TestParamInfo<Unreadable>& info) { return info.param.what; });

struct Unserved {
    // Test names and failure reports show the case by its name.
    friend void PrintTo(const Unserved& c, std::ostream* os) { *os << c.what; }
    std::string what;
    uint8_t mode;
    bool kept_memory;
    uint8_t page = 0;  // the display page shown
};

class UnservedModes : public ActivationTest, public ::testing::WithParamInterface<Unserved> {};

TEST_P(UnservedModes, SoundTheFallbackAndSleepWithTheScreenUntouched) {
    const Unserved& c = GetParam();
    std::vector<uint8_t> before, mono_before;
    machine.script = {HotKey([&](sim::Machine& m) {
        m.SetVideoMode(uint8_t(c.mode | (c.kept_memory ? 0x80 : 0)));
        InterruptRegisters page{};
        page.Set(kAX, uint16_t(0x0500 | c.page));
        m.Interrupt(0x10, page);
        for (uint16_t i = 0; i < 0x8000; ++i) {
            m.Poke(0xB800, i, uint8_t(i * 7 + 1));
            m.Poke(0xB000, i, uint8_t(i * 5 + 3));
        }
        before = m.ScreenBytes(0xB800, 0x8000);
        mono_before = m.ScreenBytes(0xB000, 0x8000);
        m.cursor_row = 3;
        m.cursor_column = 5;
        m.key_queue = {kEnter};
    })};
    Run();
    EXPECT_EQ(machine.ScreenBytes(0xB800, 0x8000), before);
    EXPECT_EQ(machine.ScreenBytes(0xB000, 0x8000), mono_before);
    EXPECT_EQ(TonesOf(machine.tones), kFallback);
    EXPECT_EQ(machine.mode_history, std::vector<uint8_t>{c.mode});
    EXPECT_EQ(machine.key_queue, std::vector<std::string>{kEnter});  // the menu never opened
    EXPECT_EQ(machine.cursor_row, 3);
    EXPECT_EQ(machine.cursor_column, 5);
    EXPECT_EQ(machine.active_page, c.page);
    ExpectBuiltInGlyphs();
    EXPECT_EQ(machine.sleeps.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, UnservedModes,
    ::testing::Values(Unserved{"Text40", 0x01, false}, Unserved{"Grey40", 0x00, false},
                      Unserved{"Cga320", 0x04, false}, Unserved{"Cga640", 0x06, false},
                      Unserved{"Vga640", 0x12, false}, Unserved{"Text40Uncleared", 0x01, true},
                      // Another page than 0 shows: the window would go to
                      // page 0, unseen, and Escape would wipe the page shown.
                      Unserved{"Colour80Page1", 0x03, false, 1},
                      Unserved{"Grey80Page3", 0x02, false, 3},
                      Unserved{"MonochromePage1", 0x07, false, 1}),
    [](const ::testing::TestParamInfo<Unserved>& info) { return info.param.what; });

}  // namespace
