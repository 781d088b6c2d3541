// Start-up: the installation check, the derived paths and the first sleep.
#include "resident/startup.h"

#include "fonts/font_loader.h"
#include "test_support.h"

namespace {

class StartUpTest : public MachineTest {
protected:
    StartUpTest() {
        machine.MapDrive('D', folder_ / "D");
        machine.cursor_row = 4;
        machine.cursor_column = 1;
    }
};

struct PathCase {
    std::string what;
    // Test names and failure reports show the case by its name.
    friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.what; }
    std::string start_directory;
    std::string swap_file_path;
    std::string font_directory;
};

class DerivedPaths : public StartUpTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DerivedPaths, SwapFileInTheRootOfTheStartDriveAndFontsInTheStartDirectory) {
    const PathCase& c = GetParam();
    std::filesystem::create_directories(machine.HostPath(c.start_directory));
    machine.SetCurrentDirectory(c.start_directory);
    machine.expanded_memory = false;
    machine.WriteFile(c.font_directory + "GRUNE.F16", FontBytes(4));
    // Later the user moves elsewhere; fonts still come from the start directory.
    machine.script = {HotKey([](sim::Machine& m) {
        m.SetCurrentDirectory("C:\\");
        m.QueueKeys({sim::ExtendedKey(0x51), sim::ExtendedKey(0x51), sim::Key(0x0D)});
    })};

    ASSERT_EQ(machine.Run(StartUp), sim::RunEnd::ScriptExhausted) << machine.run_end_reason;

    EXPECT_EQ(Text(SwapFilePath), c.swap_file_path);
    EXPECT_EQ(Text(FontDirectory), c.font_directory);
    ASSERT_EQ(machine.sleeps.size(), 2u);
    for (const auto& sleep : machine.sleeps) {
        EXPECT_EQ(sleep.swap_file_path, c.swap_file_path);
        EXPECT_EQ(sleep.options, 0x6000);
    }
    EXPECT_TRUE(machine.FileExists(c.swap_file_path));
    EXPECT_EQ(Text(FontPath), c.font_directory + "GRUNE.F16");
    for (int ch = 0; ch < 255; ++ch)
        ASSERT_EQ(machine.glyph_maps[0][ch], GlyphFromFile(FontBytes(4), ch));
}

INSTANTIATE_TEST_SUITE_P(Directories, DerivedPaths,
                         ::testing::Values(PathCase{"Subdirectory", "C:\\FONTS", "C:\\MIRELAP.SWP", "C:\\FONTS\\"},
                                           PathCase{"RootOfAnotherDrive", "D:\\", "D:\\MIRELAP.SWP", "D:\\"},
                                           PathCase{"DeepSubdirectory", "D:\\GAMES\\OLD\\FONTS",
                                                    "D:\\MIRELAP.SWP", "D:\\GAMES\\OLD\\FONTS\\"}),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.what; });

TEST_F(StartUpTest, InstallsWithTheBannerAndAnswersTheQueryWhileAsleep) {
    machine.SetCurrentDirectory("C:\\");
    InterruptRegisters mine, other;
    machine.script = {OtherPress(0x1E, 0x00, [&](sim::Machine& m) {
        mine = m.QueryInstallation(0xC000, 0x00FD);
        other = m.QueryInstallation(0xC000, 0x00FE);
    })};
    ASSERT_EQ(machine.Run(StartUp), sim::RunEnd::ScriptExhausted);

    EXPECT_EQ(machine.Text(4, 1, 33), "Font List available as CTRL-ALT-F");
    EXPECT_EQ(machine.cursor_row, 5);
    EXPECT_EQ(machine.cursor_column, 1);
    EXPECT_EQ(mine.Get(kAX), 0xC001);
    EXPECT_EQ(mine.Get(kDX), 0x00FC);
    EXPECT_EQ(other.Get(kAX), 0xC000);  // not ours: passed on, unchanged
    EXPECT_EQ(other.Get(kDX), 0x00FE);
    EXPECT_TRUE(machine.resident);
}

// The banner says that the hot key works, so it comes only once the store
// is ready: a start-up drive that cannot take the swap file ends the start
// with the cause and "Mirelap is not loaded." in place of the banner, exit
// code 2, and nothing left; with expanded memory for the image that drive
// does not matter.
struct StoreCase {
    std::string what;
    friend void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.what; }
    bool expanded_memory;
    bool write_protected;
    bool installs;
};

class StoreAtStart : public StartUpTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreAtStart, TheBannerOnlyOnceTheStoreIsReady) {
    const StoreCase& c = GetParam();
    machine.SetCurrentDirectory("C:\\");
    machine.expanded_memory = c.expanded_memory;
    if (c.write_protected) machine.write_protected.insert('C');
    std::vector<std::string> tree = HostTree();

    sim::RunEnd end = machine.Run(StartUp);

    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) rows.push_back(machine.Text(row, 1, 80));
    auto shown = [&](const std::string& text) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const std::string& row) { return row.rfind(text, 0) == 0; });
    };
    if (c.installs) {
        EXPECT_EQ(end, sim::RunEnd::ScriptExhausted) << machine.run_end_reason;
        EXPECT_EQ(machine.Text(4, 1, 33), "Font List available as CTRL-ALT-F");
        EXPECT_TRUE(machine.resident);
        EXPECT_EQ(machine.FileExists("C:\\MIRELAP.SWP"), !c.expanded_memory);
    } else {
        EXPECT_EQ(end, sim::RunEnd::StartFailed) << machine.run_end_reason;
        EXPECT_EQ(machine.exit_code, 2);
        EXPECT_EQ(machine.Text(4, 1, 66), "Cannot create C:\\MIRELAP.SWP: the disk is write-protected or full.");
        EXPECT_EQ(machine.Text(5, 1, 23), "Mirelap is not loaded. ");
        EXPECT_EQ(machine.cursor_row, 6);
        EXPECT_FALSE(shown("Font List available")) << "no banner";
        EXPECT_TRUE(machine.sleeps.empty());
        EXPECT_FALSE(machine.resident);
        EXPECT_EQ(HostTree(), tree) << "no file left";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, StoreAtStart,
    ::testing::Values(StoreCase{"SwapFileOnAWritableDisk", false, false, true},
                      StoreCase{"SwapFileOnAWriteProtectedDisk", false, true, false},
                      StoreCase{"ExpandedMemoryOverAWriteProtectedDisk", true, true, true}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return info.param.what; });

TEST_F(StartUpTest, TrimsMemoryToWhatIsInUsePlus2000ParagraphsForTheImage) {
    machine.SetCurrentDirectory("C:\\");
    machine.expanded_memory = false;
    ASSERT_EQ(machine.Run(StartUp), sim::RunEnd::ScriptExhausted);
    EXPECT_EQ(machine.program_paragraphs, machine.paragraphs_in_use + 2000);
}

struct QueryHandler {
    // Test names and failure reports show the case by its name.
    friend void PrintTo(const QueryHandler& c, std::ostream* os) { *os << c.what; }
    std::string what;
    uint16_t ax, dx;  // what the earlier INT 2Fh handler gives back
    bool refused;
};

class InstallationCheck : public StartUpTest, public ::testing::WithParamInterface<QueryHandler> {};

TEST_P(InstallationCheck, OnlyAHandlerChangingBothRegistersRefusesTheStart) {
    const QueryHandler& c = GetParam();
    machine.SetCurrentDirectory("C:\\");
    machine.previous_int2f = [c](InterruptRegisters& r) {
        if (r.Get(kAX) == 0xC000 && r.Get(kDX) == 0x00FD) {
            r.Set(kAX, c.ax);
            r.Set(kDX, c.dx);
        }
    };
    machine.expanded_memory = false;
    std::vector<std::string> tree = HostTree();

    sim::RunEnd end = machine.Run(StartUp);

    if (c.refused) {
        EXPECT_EQ(end, sim::RunEnd::EndProgram);
        EXPECT_EQ(machine.Text(4, 1, 27), "Mirelap is already loaded. ");
        EXPECT_EQ(machine.cursor_row, 5);
        EXPECT_EQ(machine.cursor_column, 1);
        EXPECT_TRUE(machine.sleeps.empty());
        EXPECT_FALSE(machine.resident);
        EXPECT_EQ(HostTree(), tree);
    } else {
        EXPECT_EQ(end, sim::RunEnd::ScriptExhausted);
        EXPECT_EQ(machine.sleeps.size(), 1u);
        EXPECT_EQ(machine.Text(4, 1, 33), "Font List available as CTRL-ALT-F");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, InstallationCheck,
    ::testing::Values(QueryHandler{"ResidentCopy", 0xC001, 0x00FC, true},
                      QueryHandler{"ResidentCopyAfterALoad", 0x5003, 0x0000, true},
                      QueryHandler{"ResidentCopyAfterEscape", 0x5003, 0x00FC, true},
                      QueryHandler{"NoHandler", 0xC000, 0x00FD, false},
                      QueryHandler{"ChangesOnlyAX", 0x1234, 0x00FD, false},
                      QueryHandler{"ChangesOnlyDX", 0xC000, 0x0000, false}),
    [](const ::testing::TestParamInfo<QueryHandler>& info) { return info.param.what; });

TEST_F(StartUpTest, CtrlAltFWakesWhateverTheShiftAndLockKeysButAltFAndCtrlFDoNot) {
    machine.SetCurrentDirectory("C:\\");
    struct Shift { uint8_t scan, flags; bool wakes; };
    const std::vector<Shift> presses = {
        {0x21, 0x0C, true},  {0x21, 0x2C, true},  {0x21, 0x4C, true},  {0x21, 0x1C, true},
        {0x21, 0x0D, true},  {0x21, 0x0E, true},  {0x21, 0x8C, true},  {0x21, 0x08, false},
        {0x21, 0x04, false}, {0x21, 0x09, false}, {0x22, 0x0C, false}, {0x21, 0x00, false},
    };
    std::vector<std::pair<uint8_t, uint8_t>> not_woken;
    int wakes = 0;
    for (const Shift& press : presses) {
        machine.script.push_back(OtherPress(press.scan, press.flags));
        if (press.wakes) ++wakes; else not_woken.emplace_back(press.scan, press.flags);
    }
    machine.key_queue = std::vector<std::string>(size_t(wakes), sim::Key(0x1B));

    ASSERT_EQ(machine.Run(StartUp), sim::RunEnd::ScriptExhausted) << machine.run_end_reason;
    EXPECT_EQ(machine.sleeps.size(), size_t(wakes) + 1);
    EXPECT_TRUE(machine.key_queue.empty());
    EXPECT_EQ(machine.foreground_keys, not_woken);
}

}  // namespace
