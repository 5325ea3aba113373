// kirvane-render mix end to end: WAV files made here, the sum read back from the written file.
#include "CliFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace kvcli;

class MixCliTest : public ::testing::Test
{
protected:
    TTempDir dir;

    void SetUp() override
    {
        // Stereo at 44,100: four frames, left and right apart.
        WriteWavFile(dir / "a.wav", 2, 44100, {10000, 2000, -10000, 0, 5000, 0, 0, 0});
        // Mono at 22,050, two samples: heard on both channels.
        WriteWavFile(dir / "b.wav", 1, 22050, {1000, 3000});
        WriteWavFile(dir / "silent.wav", 1, 44100, std::vector<std::int16_t>(100, 0));
    }
};

TEST_F(MixCliTest, SumsTheSlotsWithTheirAttenuationAndInversionAtTheLastRate)
{
    // a at -20 dB: left 1000, -1000, 500, 0 and right 200, 0, 0, 0. b inverted adds 1000, 3000
    // to the left and takes them from the right. Sum: left 2000, 2000, 500, 0; right -800,
    // -3000, 0, 0; scaled by 32767 / 3000 and truncated. The peak itself lands a hair short:
    // -3000 * (32767 / 3000) is -32766.99999..., which truncates to -32766.
    const TRunResult run =
        RunRender({"mix", dir / "out.wav", dir / "a.wav:20", dir / "b.wav:0:invert"}, dir);
    ASSERT_EQ(run.iExit, 0) << run.err;
    const TWavFile wav = ReadWavFile(dir / "out.wav");
    ASSERT_TRUE(wav.bValid);
    EXPECT_EQ(wav.iChannels, 2);
    EXPECT_EQ(wav.iRate, 22050u);
    EXPECT_EQ(wav.values, (std::vector<std::int16_t>{21844, -8737, 21844, -32766, 5461, 0, 0, 0}));
}

TEST_F(MixCliTest, ASingleSlotWithoutSettingsIsBroughtToFullScale)
{
    const TRunResult run = RunRender({"mix", dir / "out.wav", dir / "a.wav"}, dir);
    ASSERT_EQ(run.iExit, 0) << run.err;
    const TWavFile wav = ReadWavFile(dir / "out.wav");
    EXPECT_EQ(wav.iRate, 44100u);
    EXPECT_EQ(wav.values, (std::vector<std::int16_t>{32767, 6553, -32767, 0, 16383, 0, 0, 0}));
}

TEST_F(MixCliTest, APathWithAColonKeepsItWhenNoSettingFollows)
{
    WriteWavFile(dir / "take:2.wav", 1, 8000, {0, -4000});
    const TRunResult run =
        RunRender({"mix", dir / "out.wav", dir / "take:2.wav", dir / "take:2.wav:6:invert"}, dir);
    ASSERT_EQ(run.iExit, 0) << run.err;
    const TWavFile wav = ReadWavFile(dir / "out.wav");
    ASSERT_EQ(wav.values.size(), 4u);
    // The second slot at -6 dB (x 0.50119) adds to the left and takes from the right: left
    // -6004.75 is the peak, right -1995.25 becomes -1995.25 * 32767 / 6004.75 = -10887.9.
    EXPECT_EQ(wav.values[0], 0);
    EXPECT_EQ(wav.values[2], -32767);
    EXPECT_NEAR(wav.values[3], -10888, 1);
}

struct TUsageCase
{
    const char* pszName;
    std::vector<std::string> slots; // file names in the test folder, with their settings
};

class MixCliUsageTest : public MixCliTest, public ::testing::WithParamInterface<TUsageCase>
{
};

TEST_P(MixCliUsageTest, IsAUsageErrorAndWritesNothing)
{
    std::vector<std::string> args = {"mix", dir / "out.wav"};
    for (const std::string& slot : GetParam().slots)
        args.push_back(slot[0] == ':' ? slot : dir / slot);
    const TRunResult run = RunRender(args, dir);
    EXPECT_EQ(run.iExit, 2) << run.err;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

// An empty argument is not a slot, and a bad attenuation is told with the range it must lie in.
TEST_F(MixCliTest, UsageErrorsSayWhatASlotMustBe)
{
    TRunResult run = RunRender({"mix", dir / "out.wav", dir / "a.wav", ""}, dir);
    EXPECT_EQ(run.iExit, 2);
    EXPECT_NE(run.err.find("a SLOT is empty; give FILE.wav[:ATTEN_DB[:invert]]"), std::string::npos)
        << run.err;
    run = RunRender({"mix", dir / "out.wav", dir / "m.wav:1e1"}, dir);
    EXPECT_EQ(run.iExit, 2);
    EXPECT_NE(run.err.find("attenuation '1e1' in '" + dir / "m.wav:1e1" +
                           "' is not a whole number of dB from 0 to 60"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, MixCliUsageTest,
    ::testing::Values(TUsageCase{"SixSlots",
                                 {"a.wav", "a.wav", "a.wav", "a.wav", "a.wav", "b.wav"}},
                      TUsageCase{"NoSlot", {}}, TUsageCase{"AttenuationAbove60", {"a.wav:61"}},
                      TUsageCase{"NegativeAttenuation", {"a.wav:-1"}},
                      TUsageCase{"FractionalAttenuation", {"a.wav:7.5"}},
                      TUsageCase{"ExponentAttenuation", {"a.wav:1e1"}},
                      TUsageCase{"WordAttenuation", {"a.wav:loud"}},
                      TUsageCase{"NoFileBeforeTheSettings", {":6"}},
                      TUsageCase{"BadSecondSlot", {"a.wav:60", "b.wav:100:invert"}}),
    [](const ::testing::TestParamInfo<TUsageCase>& param) { return param.param.pszName; });

TEST_F(MixCliTest, ASilentSumFailsAndLeavesAnExistingFileAlone)
{
    std::ofstream(dir / "out.wav") << "old";
    const TRunResult run = RunRender({"mix", dir / "out.wav", dir / "silent.wav"}, dir);
    EXPECT_EQ(run.iExit, 1);
    EXPECT_NE(run.err.find("silent"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(dir / "out.wav"), "old");
}

TEST_F(MixCliTest, AFileThatCannotBeLoadedFails)
{
    const TRunResult run =
        RunRender({"mix", dir / "out.wav", dir / "a.wav", dir / "missing.wav"}, dir);
    EXPECT_EQ(run.iExit, 1);
    EXPECT_NE(run.err.find("Can not load"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}
} // namespace
