// The font list menu: its window, the key table and the ends of the list.
#include "popup/font_menu.h"

#include "test_support.h"

namespace {

using sim::ExtendedKey;
using sim::Key;

const std::string kUp = ExtendedKey(0x48), kDown = ExtendedKey(0x50);
const std::string kHome = ExtendedKey(0x47), kEnd = ExtendedKey(0x4F);
const std::string kPgUp = ExtendedKey(0x49), kPgDn = ExtendedKey(0x51);
const std::string kEnter = Key(0x0D), kEscape = Key(0x1B);

FontName Chosen;

void RunMenuOverCatalogue() { Chosen = ChooseFont(FontCatalogue); }

std::vector<std::string> Repeated(const std::string& key, int times) {
    return std::vector<std::string>(size_t(times), key);
}

class MenuTest : public MachineTest {
protected:
    // Opens the menu, presses `keys`, and leaves it waiting for the next.
    void OpenAndPress(const std::vector<std::string>& keys) {
        machine.FillScreenWithPattern();
        screen_before_ = machine.ScreenBytes(0xB800);
        machine.key_queue = keys;
        ASSERT_EQ(machine.Run(RunMenuOverCatalogue), sim::RunEnd::KeysExhausted);
    }

    // Rows 6 to 19 show positions first .. first + 13; `highlighted` is the
    // screen row in 07h. Every row reads a space, the name and spaces to 11
    // characters, and column 46 keeps the frame's blank.
    void ExpectWindow(int first, int highlighted) {
        for (int row = 6; row <= 19; ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            std::string name = Text(FontCatalogue[first + row - 6 - 1]);
            std::string expected = " " + name + std::string(8 - name.size() + 2, ' ');
            EXPECT_EQ(machine.Text(row, 35, 45), expected);
            uint8_t attribute = row == highlighted ? 0x07 : 0x70;
            for (int column = 35; column <= 45; ++column)
                ASSERT_EQ(machine.CellAt(row, column).attribute, attribute) << column;
            EXPECT_EQ(machine.CellAt(row, 46), (sim::Cell{' ', 0x70}));
            EXPECT_EQ(machine.CellAt(row, 34), (sim::Cell{0xB3, 0x70}));
            EXPECT_EQ(machine.CellAt(row, 47), (sim::Cell{0xB3, 0x70}));
        }
    }

    // Tones after the opening "FWEEP".
    ToneList MenuTones() const { return TonesOf(machine.tones, kFweep.size()); }

    std::vector<uint8_t> screen_before_;
};

TEST_F(MenuTest, OpensWithTheFirstFourteenNamesInAFrameAndTheRestOfTheScreenUntouched) {
    OpenAndPress({});
    ExpectWindow(1, 6);
    EXPECT_EQ(machine.Text(6, 35, 45), " TARNE     ");
    EXPECT_EQ(machine.Text(10, 35, 45), " ZEL       ");
    EXPECT_EQ(machine.Text(19, 36, 41), "OMBLIX");
    EXPECT_EQ(machine.Text(5, 34, 47), "\xD5" + std::string(12, '\xCD') + "\xB8");
    EXPECT_EQ(machine.Text(20, 34, 47), "\xD4" + std::string(12, '\xCD') + "\xBE");
    std::vector<uint8_t> after = machine.ScreenBytes(0xB800);
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            if (row >= 5 && row <= 20 && column >= 34 && column <= 47) continue;
            size_t at = size_t(((row - 1) * 80 + column - 1) * 2);
            ASSERT_EQ(after[at], screen_before_[at]);
            ASSERT_EQ(after[at + 1], screen_before_[at + 1]);
        }
    EXPECT_EQ(TonesOf(machine.tones), kFweep);
    // While it waits the cursor stays below the last list row.
    EXPECT_EQ(machine.cursor_row, 20);
    EXPECT_EQ(machine.cursor_column, 1);
}

struct KeyCase {
    // Test names and failure reports show the case by its name.
    friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }
    std::string what;
    std::vector<std::string> keys;
    int first_position;    // shown on row 6
    int highlighted_row;   // 6 to 19
    ToneList tones;
};

class KeyTable : public MenuTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTable, MovesTheHighlightAndScrollsAsTheKeyTableSays) {
    const KeyCase& c = GetParam();
    OpenAndPress(c.keys);
    ExpectWindow(c.first_position, c.highlighted_row);
    EXPECT_EQ(MenuTones(), c.tones);
}

std::vector<std::string> Keys(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const ToneList kStartTone = {{1500, 3}};
const ToneList kEndTone = {{500, 3}};

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    ::testing::Values(
        KeyCase{"UpAtTheStartSoundsHighAndMovesNothing", {kUp}, 1, 6, kStartTone},
        KeyCase{"PgUpAtTheStartSoundsHigh", {kPgUp}, 1, 6, kStartTone},
        KeyCase{"DownMovesTheHighlight", {kDown, kDown}, 1, 8, {}},
        KeyCase{"EndGoesToTheLastVisibleRow", {kEnd}, 1, 19, {}},
        KeyCase{"DownOnTheLastRowScrollsOneRow", {kEnd, kDown}, 2, 19, {}},
        KeyCase{"UpOnTheFirstRowScrollsBackOneRow", {kEnd, kDown, kHome, kUp}, 1, 6, {}},
        KeyCase{"FirstPgDnOnlyMovesTheHighlight", {kPgDn}, 1, 19, {}},
        KeyCase{"SecondPgDnScrollsToTheLastPage", {kPgDn, kPgDn}, 14, 19, {}},
        KeyCase{"ThirdPgDnSoundsLow", {kPgDn, kPgDn, kPgDn}, 14, 19, kEndTone},
        KeyCase{"DownAtTheEndSoundsLow", {kPgDn, kPgDn, kDown}, 14, 19, kEndTone},
        KeyCase{"PgDnPastTheEndLandsOnTheLastPageWithTheLowTone",
                Keys({{kEnd}, Repeated(kDown, 10), {kPgDn}}), 14, 19, kEndTone},
        KeyCase{"PgUpShortOfAPageLandsOnTheStartWithTheHighTone",
                Keys({{kEnd}, Repeated(kDown, 5), {kHome, kPgUp}}), 1, 6, kStartTone},
        KeyCase{"PgUpAFullPageScrollsSilently", {kPgDn, kPgDn, kHome, kPgUp}, 1, 6, {}},
        KeyCase{"PgUpAwayFromTheFirstRowOnlyMovesTheHighlight", {kDown, kDown, kPgUp}, 1, 6, {}},
        KeyCase{"HomeDoesNotScroll", Keys({{kEnd}, Repeated(kDown, 7), {kHome, kDown, kDown, kDown, kHome}}),
                8, 6, {}},
        KeyCase{"EndDoesNotScroll", Keys({{kEnd}, Repeated(kDown, 7), {kHome, kDown, kDown, kDown, kEnd}}),
                8, 19, {}},
        KeyCase{"KeysOutsideTheTableChangeNothingAndSoundNothing",
                {kDown, ExtendedKey(0x4B), ExtendedKey(0x4D), ExtendedKey(0x52), ExtendedKey(0x77),
                 ExtendedKey(0x75), ExtendedKey(0x84), ExtendedKey(0x76), ExtendedKey(0x3B),
                 Key('a'), Key('7'), Key(0x48), Key(0x50), Key(0x00), Key(' ')},
                1, 7, {}}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.what; });

struct ChoiceCase {
    std::vector<std::string> keys;
    std::string chosen;
    // Test names and failure reports show the case as "4 keys to 'TOLMA-3'".
    friend void PrintTo(const ChoiceCase& c, std::ostream* os) {
        *os << c.keys.size() << (c.keys.size() == 1 ? " key to " : " keys to ") << Quoted(c.chosen);
    }
};

class Choices : public MenuTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(Choices, ReturnsTheHighlightedNameOnEnterOrNothingOnEscapeWithTheScreenAsFound) {
    machine.FillScreenWithPattern();
    std::vector<uint8_t> before = machine.ScreenBytes(0xB800);
    machine.key_queue = GetParam().keys;
    machine.cursor_row = 3;
    machine.cursor_column = 9;
    Chosen = Name("junk");
    ASSERT_EQ(machine.Run([] {
        Chosen = ChooseFont(FontCatalogue);
        throw sim::RunEnded{sim::RunEnd::ScriptExhausted, "menu returned"};
    }), sim::RunEnd::ScriptExhausted);
    EXPECT_EQ(Text(Chosen), GetParam().chosen);
    EXPECT_EQ(machine.ScreenBytes(0xB800), before);
    EXPECT_TRUE(machine.key_queue.empty());
    ToneList tones = TonesOf(machine.tones);
    EXPECT_EQ(ToneList(tones.end() - 4, tones.end()), kFwop);
    // Restoring the screen leaves the cursor where the menu left it.
    EXPECT_EQ(machine.cursor_row, 20);
    EXPECT_EQ(machine.cursor_column, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Choices,
    ::testing::Values(ChoiceCase{{kEnter}, "TARNE"},
                      ChoiceCase{{kEscape}, ""},
                      ChoiceCase{{kPgDn, kPgDn, kEnter}, "GRUNE"},
                      ChoiceCase{{kPgDn, kPgDn, kUp, kEnter}, "TOLMA-3"},
                      // ScrollOffset 3, highlight on row 7.
                      ChoiceCase{Keys({{kEnd}, Repeated(kDown, 3), {kHome, kDown, kEnter}}), "ZEL"},
                      ChoiceCase{{kPgDn, kDown, kDown, kEscape}, ""}));

FontName ShortList[3];

TEST_F(MenuTest, AListWithAnOddLongestLengthFillsItsFrameExactly) {
    ShortList[0] = Name("ABCDEFG");
    ShortList[1] = Name("XY");
    ShortList[2] = Name("");
    machine.key_queue = {};
    ASSERT_EQ(machine.Run([] { Chosen = ChooseFont(ShortList); }), sim::RunEnd::KeysExhausted);
    // Two names: the frame is rows 5 to 7, columns 35 to 46, one list row.
    EXPECT_EQ(machine.Text(5, 35, 46), "\xD5" + std::string(10, '\xCD') + "\xB8");
    EXPECT_EQ(machine.Text(6, 35, 46), "\xB3 ABCDEFG  \xB3");
    EXPECT_EQ(machine.Text(7, 35, 46), "\xD4" + std::string(10, '\xCD') + "\xBE");
    for (int column = 36; column <= 45; ++column) EXPECT_EQ(machine.CellAt(6, column).attribute, 0x07);
}

}  // namespace
