// Sound cues: the tones each name queues, and how the tone queue takes them.
#include "popup/sound_cues.h"

#include "test_support.h"

namespace {

ToneList Sweep(int from, int to, int step, int units) {
    ToneList list;
    for (int f = from; step > 0 ? f <= to : f >= to; f += step) list.emplace_back(f, units);
    return list;
}

ToneList Repeat(const ToneList& part, int times) {
    ToneList all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
    return all;
}

ToneList CueC() {
    ToneList list;
    for (int f = 100; f <= 1000; f += 50) {
        list.emplace_back(f, 6);
        list.emplace_back(500, 3);
    }
    return list;
}

struct CueCase {
    std::string name;
    std::string upper_cased;
    ToneList tones;
    // Test names and failure reports show the case by the name given.
    friend void PrintTo(const CueCase& c, std::ostream* os) { *os << Quoted(c.name); }
};

class CueTable : public MachineTest, public ::testing::WithParamInterface<CueCase> {};

TEST_P(CueTable, QueuesTheTonesOfTheCueAndUpperCasesTheNameInPlace) {
    const CueCase& cue = GetParam();
    ByteString<16> name{};
    name.Assign(ByteSpan{reinterpret_cast<const unsigned char*>(cue.name.data()),
                         uint16_t(cue.name.size())});
    PlayCue(name);
    EXPECT_EQ(Text(name), cue.upper_cased);
    EXPECT_EQ(TonesOf(machine.tones), cue.tones);
}

INSTANTIATE_TEST_SUITE_P(
    Cues, CueTable,
    ::testing::Values(
        CueCase{"CAPTURE ON", "CAPTURE ON", Repeat(Sweep(500, 5500, 500, 6), 3)},
        CueCase{"capture off", "CAPTURE OFF", Repeat(Sweep(5500, 500, -500, 6), 3)},
        CueCase{"PRINTER ON", "PRINTER ON", {{50, 128}, {1000, 32}, {2000, 32}, {3000, 32}}},
        CueCase{"Printer Off", "PRINTER OFF", {{50, 128}, {3000, 32}, {2000, 32}, {1000, 32}}},
        CueCase{"c", "C", CueC()},
        CueCase{"w", "W",
                Concat({Sweep(2500, 3000, 50, 3), {{5000, 16}, {100, 16}, {50, 3}}})},
        CueCase{"FWEEP", "FWEEP", kFweep},
        CueCase{"fweep", "FWEEP", kFweep},
        CueCase{"Fwop", "FWOP", kFwop},
        // Not cue names: all of these play the fallback.
        CueCase{"CW", "CW", kFallback},
        CueCase{" FWEEP", " FWEEP", kFallback},
        CueCase{"FWOP ", "FWOP ", kFallback},
        CueCase{"CAPTURE  ON", "CAPTURE  ON", kFallback},
        CueCase{"CAPTURE", "CAPTURE", kFallback},
        CueCase{"", "", kFallback},
        // Code page 437 small letters with capitals; others stay.
        CueCase{"\x84\x94\x81\x82\xA4\x86\x87\x85", "\x8E\x99\x9A\x90\xA5\x8F\x80\x85",
                kFallback}));

TEST_F(MachineTest, OpenPlaysEightRandomTonesEachBeforeItsStepThenFallsInSix) {
    // r1, r2 pairs: the lowest and the highest the random source can give.
    machine.random_values = {0, 0, 0xFFFF, 0xFFFF, 0x8000, 0x4000};
    ByteString<8> name{};
    name.Assign(Literal("open"));
    PlayCue(name);

    ToneList tones = TonesOf(machine.tones);
    ASSERT_EQ(tones.size(), 22u);
    EXPECT_EQ(tones[0], (std::pair<int, int>{100, 3}));        // f + 0, 0.1 tick
    EXPECT_EQ(tones[2], (std::pair<int, int>{300 + 499, 35}));  // f + 499, 1.1 ticks less a bit
    EXPECT_EQ(tones[4], (std::pair<int, int>{500 + 250, 11}));  // f + 250, 0.35 tick
    for (int pass = 0; pass < 8; ++pass) {
        EXPECT_EQ(tones[size_t(2 * pass + 1)], (std::pair<int, int>{100 + 200 * pass, 10}));
        int random_hertz = tones[size_t(2 * pass)].first;
        EXPECT_GE(random_hertz, 100 + 200 * pass);
        EXPECT_LE(random_hertz, 100 + 200 * pass + 499);
        EXPECT_GE(tones[size_t(2 * pass)].second, 3);
        EXPECT_LE(tones[size_t(2 * pass)].second, 35);
    }
    EXPECT_EQ(ToneList(tones.begin() + 16, tones.end()), Sweep(1100, 100, -200, 16));
}

}  // namespace
