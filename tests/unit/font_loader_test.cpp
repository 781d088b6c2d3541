// The font catalogue, the lookup of a chosen name and the loader.
#include "fonts/font_loader.h"

#include "platform/memory.h"
#include "test_support.h"
#include "tests/fontset_manifest.h"

namespace {

// The font files in menu order, from the font set's manifest.
const std::vector<std::string> kFiles = ManifestFontFiles();

std::string FileNameOf(int position) { return kFiles.at(size_t(position - 1)); }

// The DOS build keeps its own literal table of the names (it reads no file
// to fill the catalogue): it must list the manifest's fonts, in its order.
TEST_F(MachineTest, TheCatalogueListsTheManifestsTwentySevenFontsInOrderThenTheEmptyName) {
    ASSERT_EQ(kFiles.size(), 27u);
    std::vector<std::string> names, expected;
    for (int index = 0; !FontCatalogue[index].Empty(); ++index)
        names.push_back(Text(FontCatalogue[index]));
    for (const std::string& file : kFiles) expected.push_back(FontNameOfFile(file));
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(FontCatalogue[27].Empty());
}

class FontFolder : public MachineTest {
protected:
    FontFolder() {
        for (int position = 1; position <= 27; ++position)
            machine.WriteFile("C:\\FONTS\\" + FileNameOf(position), FontBytes(uint8_t(position)));
        FontDirectory.Assign(Literal("C:\\FONTS\\"));
        BytesPerChar = 16;
        FirstChar = 0;
        CharCount = 255;
    }

    void ExpectMapZeroHolds(const std::vector<uint8_t>& file) {
        for (int c = 0; c < 255; ++c)
            ASSERT_EQ(machine.glyph_maps[0][c], GlyphFromFile(file, c)) << "character " << c;
        EXPECT_EQ(machine.glyph_maps[0][255], sim::Machine::BuiltInGlyph(16, 255));
    }

    void ExpectBuiltInGlyphs() {
        for (int c = 0; c < 256; ++c)
            ASSERT_EQ(machine.glyph_maps[0][c], sim::Machine::BuiltInGlyph(16, c));
    }
};

struct LookupCase {
    std::string name;
    int position;  // 0: no match
    // Test names and failure reports show the case by the name looked up.
    friend void PrintTo(const LookupCase& c, std::ostream* os) { *os << Quoted(c.name); }
};

class Lookup : public FontFolder, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(Lookup, MatchesWholeNamesCaseSensitivelyAndLoadsThatFile) {
    const LookupCase& c = GetParam();
    FontPath.Assign(Literal("UNCHANGED"));
    FontChoice choice = LoadChosenFont(Name(c.name));
    if (c.position == 0) {
        EXPECT_EQ(choice, FontChoice::NoMatch);
        EXPECT_EQ(Text(FontPath), "UNCHANGED");
        EXPECT_TRUE(machine.interrupts.empty());
        ExpectBuiltInGlyphs();
    } else {
        EXPECT_EQ(choice, FontChoice::Loaded);
        EXPECT_EQ(Text(FontPath), "C:\\FONTS\\" + FileNameOf(c.position));
        ExpectMapZeroHolds(FontBytes(uint8_t(c.position)));
    }
    EXPECT_TRUE(machine.dos_handles.empty());
    ExpectOnlyReadOnlyOpenings();
}

INSTANTIATE_TEST_SUITE_P(
    Names, Lookup,
    ::testing::Values(LookupCase{"PELUTA", 18}, LookupCase{"PELUTA-R", 19},
                      LookupCase{"TARNE", 1}, LookupCase{"TARNE2", 2}, LookupCase{"VOSK", 6},
                      LookupCase{"PLESTOR", 7}, LookupCase{"GRUNE", 27},
                      LookupCase{"", 0}, LookupCase{"grune", 0}, LookupCase{"GRUNE ", 0},
                      LookupCase{" GRUNE", 0}, LookupCase{"PELUT", 0},
                      LookupCase{"TARNE2X", 0}));

// At 14 or 8 bytes per glyph the lookup takes the catalogue file's
// companion, the same base name with F14 or F08 for its extension, .BIN
// files as .F16 ones, and loads its glyphs at that height.
TEST_F(FontFolder, ShorterCellsTakeTheCompanionOfTheCatalogueFile) {
    struct Case {
        const char* name;
        int16_t bytes_per_char;
        const char* path;
    };
    for (const Case& c : {Case{"TARNE", 14, "C:\\FONTS\\TARNE.F14"}, Case{"TARNE2", 8, "C:\\FONTS\\TARNE2.F08"},
                          Case{"PELUTA-R", 14, "C:\\FONTS\\PELUTA-R.F14"},
                          Case{"PELUTA", 8, "C:\\FONTS\\PELUTA.F08"}}) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> companion = FontBytes(uint8_t(c.bytes_per_char), 256u * c.bytes_per_char);
        machine.WriteFile(c.path, companion);
        BytesPerChar = c.bytes_per_char;
        machine.interrupts.clear();
        ASSERT_EQ(LoadChosenFont(Name(c.name)), FontChoice::Loaded);
        EXPECT_EQ(Text(FontPath), c.path);
        EXPECT_EQ(machine.InterruptsNumbered(0x10)[0].in.Get(kBX), uint16_t(c.bytes_per_char << 8));
        for (int line = 0; line < c.bytes_per_char; ++line)
            EXPECT_EQ(machine.glyph_maps[0]['A'][line], companion[size_t('A' * c.bytes_per_char + line)]);
    }
}

TEST_F(FontFolder, LoadsWithTwoCharacterGeneratorCallsThatKeepCharacter255) {
    // A dual-font set-up and leftovers of earlier calls in the registers.
    machine.map_select = 0x05;
    Registers.Set(kSI, 0x1111);
    Registers.Set(kDI, 0x2222);
    Registers.Set(kDS, 0x3333);
    machine.glyph_maps[0][255].fill(0xA5);
    ASSERT_EQ(LoadChosenFont(Name("GRUNE")), FontChoice::Loaded);

    std::vector<sim::InterruptCall> calls = machine.InterruptsNumbered(0x10);
    ASSERT_EQ(calls.size(), 2u);
    FarAddress data = StringAddress(WorkArea.font_data);
    const InterruptRegisters& load = calls[0].in;
    EXPECT_EQ(load.Get(kAX), 0x1100);
    EXPECT_EQ(load.Get(kBX), 0x1000);
    EXPECT_EQ(load.Get(kCX), 255);
    EXPECT_EQ(load.Get(kDX), 0);
    EXPECT_EQ(load.Get(kES), data.segment);
    EXPECT_EQ(load.Get(kBP), data.offset);
    EXPECT_EQ(load.Get(kSI), 0x1111);
    EXPECT_EQ(load.Get(kDI), 0x2222);
    EXPECT_EQ(load.Get(kDS), 0x3333);

    InterruptRegisters select = calls[0].out;
    select.Set(kAX, 0x1103);
    select.Set(kBX, 0);
    select.Set(kFlags, calls[1].in.Get(kFlags));
    for (int r = 0; r < 10; ++r)
        EXPECT_EQ(calls[1].in.value[r], select.value[r]) << "register " << r;

    EXPECT_EQ(machine.map_select, 0);
    for (int c = 0; c < 255; ++c)
        ASSERT_EQ(machine.glyph_maps[0][c], GlyphFromFile(FontBytes(27), c));
    sim::Glyph kept;
    kept.fill(0xA5);
    EXPECT_EQ(machine.glyph_maps[0][255], kept);
    EXPECT_EQ(machine.video_mode, 0x03);
}

struct FileCase {
    // Test names and failure reports show the case by its name.
    friend void PrintTo(const FileCase& c, std::ostream* os) { *os << c.what; }
    std::string what;
    std::function<void(sim::Machine&)> prepare;
    bool loads;
};

class FontFiles : public FontFolder, public ::testing::WithParamInterface<FileCase> {};

// Whatever the file, the adapter either gets its first 255 glyphs or keeps
// the glyphs it had; nothing is created and no file stays open.
TEST_P(FontFiles, LoadTheFirst4080BytesOrLeaveTheGlyphsAlone) {
    GetParam().prepare(machine);
    std::vector<std::string> tree = HostTree();
    size_t open_before = machine.dos_handles.size();
    size_t openings_before = machine.dos_openings.size();
    std::vector<uint8_t> bytes;
    if (machine.FileExists("C:\\FONTS\\GRUNE.F16") &&
        std::filesystem::is_regular_file(machine.HostPath("C:\\FONTS\\GRUNE.F16"))) {
        std::ifstream in(machine.HostPath("C:\\FONTS\\GRUNE.F16"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }

    bool loaded = LoadFont(Literal("C:\\FONTS\\GRUNE.F16"), 16, 0, 255);

    EXPECT_EQ(loaded, GetParam().loads);
    if (GetParam().loads) {
        ExpectMapZeroHolds(bytes);
    } else {
        ExpectBuiltInGlyphs();
        EXPECT_TRUE(machine.InterruptsNumbered(0x10).empty());
    }
    EXPECT_EQ(HostTree(), tree);
    EXPECT_EQ(machine.dos_handles.size(), open_before);
    EXPECT_LE(machine.dos_openings.size(), openings_before + 1);
    ExpectOnlyReadOnlyOpenings();
}

INSTANTIATE_TEST_SUITE_P(
    Files, FontFiles,
    ::testing::Values(
        FileCase{"ExactlyTheGlyphsItLoads",
                 [](sim::Machine& m) { m.WriteFile("C:\\FONTS\\GRUNE.F16", FontBytes(9, 4080)); },
                 true},
        FileCase{"LongerThanAFullTable",
                 [](sim::Machine& m) { m.WriteFile("C:\\FONTS\\GRUNE.F16", FontBytes(9, 9000)); },
                 true},
        FileCase{"LongerThan32767Bytes",
                 [](sim::Machine& m) { m.WriteFile("C:\\FONTS\\GRUNE.F16", FontBytes(9, 40000)); },
                 true},
        FileCase{"ReadOnly",
                 [](sim::Machine& m) { m.attributes["C:\\FONTS\\GRUNE.F16"] = 0x01; }, true},
        FileCase{"NamedInSmallLettersOnTheHost",
                 [](sim::Machine& m) {
                     std::filesystem::rename(m.HostPath("C:\\FONTS\\GRUNE.F16"),
                                             m.HostPath("C:\\FONTS").string() + "/grune.f16");
                 },
                 true},
        FileCase{"OneByteShort",
                 [](sim::Machine& m) { m.WriteFile("C:\\FONTS\\GRUNE.F16", FontBytes(9, 4079)); },
                 false},
        FileCase{"Empty",
                 [](sim::Machine& m) { m.WriteFile("C:\\FONTS\\GRUNE.F16", {}); }, false},
        FileCase{"Missing",
                 [](sim::Machine& m) { std::filesystem::remove(m.HostPath("C:\\FONTS\\GRUNE.F16")); },
                 false},
        FileCase{"DirectoryGone",
                 [](sim::Machine& m) { m.RemoveDirectory("C:\\FONTS"); }, false},
        FileCase{"ADirectoryOfThatName",
                 [](sim::Machine& m) {
                     std::filesystem::remove(m.HostPath("C:\\FONTS\\GRUNE.F16"));
                     std::filesystem::create_directory(m.HostPath("C:\\FONTS").string() + "/GRUNE.F16");
                 },
                 false},
        FileCase{"ReadError",
                 [](sim::Machine& m) { m.unreadable.insert("C:\\FONTS\\GRUNE.F16"); }, false},
        FileCase{"NoFreeDosHandle", [](sim::Machine& m) { m.free_dos_handles = 0; }, false},
        FileCase{"NoFreeFileNumber",
                 [](sim::Machine& m) {
                     m.free_dos_handles = 20;
                     m.WriteFile("C:\\OTHER.TXT", {1, 2, 3});
                     for (int16_t number = 1; number <= 15; ++number)
                         ASSERT_TRUE(OpenFile(Literal("C:\\OTHER.TXT"), number));
                 },
                 false}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.what; });

TEST_F(FontFolder, ReadOnlyFontStaysReadOnlyAndUnchanged) {
    machine.attributes["C:\\FONTS\\GRUNE.F16"] = 0x01;
    ASSERT_EQ(LoadChosenFont(Name("GRUNE")), FontChoice::Loaded);
    ASSERT_EQ(machine.dos_openings.size(), 1u);
    ExpectOnlyReadOnlyOpenings();
    EXPECT_EQ(machine.Attributes("C:\\FONTS\\GRUNE.F16"), 0x01);
    std::ifstream in(machine.HostPath("C:\\FONTS\\GRUNE.F16"), std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), FontBytes(27));
}

// Both builds run the same file services: a number in use refuses a second
// open and keeps its file; a number outside 1-15 is refused.
TEST_F(FontFolder, ABusyFileNumberRefusesTheOpenAndKeepsItsFile) {
    machine.WriteFile("C:\\OTHER.TXT", {7, 8, 9});
    ASSERT_TRUE(OpenFile(Literal("C:\\OTHER.TXT"), 3));
    EXPECT_FALSE(OpenFile(Literal("C:\\FONTS\\GRUNE.F16"), 3));
    EXPECT_FALSE(OpenFile(Literal("C:\\OTHER.TXT"), 0));
    EXPECT_FALSE(OpenFile(Literal("C:\\OTHER.TXT"), 16));
    EXPECT_EQ(FileLength(3), 3);
    unsigned char bytes[4] = {};
    EXPECT_EQ(ReadFile(3, 4, bytes), 3);
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(NextFreeFile(), 1);
    CloseFile(3);
    EXPECT_TRUE(machine.dos_handles.empty());
}

}  // namespace
