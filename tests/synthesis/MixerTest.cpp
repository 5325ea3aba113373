#include "synthesis/Mixer.h"

#include "MemoryLimit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace
{
Block MakeBlock(const std::vector<double>& values)
{
    Block block(static_cast<int>(values.size()));
    for (int i = 0; i < block.GetSize(); ++i)
        block[i] = values[static_cast<std::size_t>(i)];
    return block;
}

// A ramp of iFrames values starting at dFirst, step dStep.
Block Ramp(int iFrames, double dFirst, double dStep)
{
    Block block(iFrames);
    for (int i = 0; i < iFrames; ++i)
        block[i] = dFirst + dStep * i;
    return block;
}

std::vector<double> Values(const Block& block)
{
    std::vector<double> values(static_cast<std::size_t>(block.GetSize()));
    for (int i = 0; i < block.GetSize(); ++i)
        values[static_cast<std::size_t>(i)] = block[i];
    return values;
}

class MixerTest : public ::testing::Test
{
protected:
    TMixer mixer;
    const Block left = MakeBlock({100.0, -250.0, 4000.0, -16000.0, 3.5});
    const Block right = MakeBlock({-50.0, 125.0, -2000.0, 8000.0, 1.25});
};

struct TGainCase
{
    int iPosition;
    double dFactor;
};

class MixerGainTest : public MixerTest, public ::testing::WithParamInterface<TGainCase>
{
};

TEST_P(MixerGainTest, SlotEntersTheSumTimesItsGain)
{
    const TGainCase gainCase = GetParam();
    ASSERT_TRUE(mixer.AddToSlot(0, 44100, left, right));
    mixer.SetGain(0, gainCase.iPosition);
    EXPECT_DOUBLE_EQ(mixer.Slots[0].m_dGain, gainCase.dFactor);
    mixer.ComputeSum();
    const TMixable& sum = mixer.Slots[TMixer::SumIndex];
    ASSERT_EQ(sum.m_Left.GetSize(), left.GetSize());
    for (int i = 0; i < left.GetSize(); ++i)
    {
        EXPECT_DOUBLE_EQ(sum.m_Left[i], left[i] * gainCase.dFactor) << i;
        EXPECT_DOUBLE_EQ(sum.m_Right[i], right[i] * gainCase.dFactor) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, MixerGainTest,
                         ::testing::Values(TGainCase{0, 1.0}, TGainCase{20, 0.1},
                                           TGainCase{40, 0.01}, TGainCase{60, 0.001}));

TEST(MixerGain, EveryTrackBarPositionSurvivesTheRoundTripThroughTheGain)
{
    for (int iPosition = 0; iPosition <= TMixer::MaxPosition; ++iPosition)
        EXPECT_EQ(PositionFromGain(GainFromPosition(iPosition)), iPosition);
}

TEST_F(MixerTest, GainsWeighTheSlotsAgainstEachOther)
{
    // Slot 1 at -20 dB: a tenth of its samples join slot 0's unchanged ones.
    mixer.AddToSlot(0, 44100, left, right);
    mixer.AddToSlot(1, 44100, right, left);
    mixer.SetGain(1, 20);
    mixer.ComputeSum();
    const TMixable& sum = mixer.Slots[TMixer::SumIndex];
    for (int i = 0; i < left.GetSize(); ++i)
    {
        EXPECT_DOUBLE_EQ(sum.m_Left[i], left[i] + 0.1 * right[i]) << i;
        EXPECT_DOUBLE_EQ(sum.m_Right[i], right[i] + 0.1 * left[i]) << i;
    }
}

TEST_F(MixerTest, InvertNegatesOnlyTheRightChannelThenTheSumIsBroughtToFullScale)
{
    mixer.AddToSlot(0, 44100, left, right);
    mixer.SetInvert(0, true);
    const TSampleBuffer buffer = mixer.RenderSum();
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer.iCount, 2 * left.GetSize());
    EXPECT_EQ(buffer.iChannels, 2);
    const TMixable& sum = mixer.Slots[TMixer::SumIndex];
    for (int i = 0; i < left.GetSize(); ++i)
    {
        EXPECT_EQ(sum.m_Left[i], left[i]);
        EXPECT_EQ(sum.m_Right[i], -right[i]);
    }
    // The peak is |-16000| in the left channel.
    const double dFactor = 32767.0 / 16000.0;
    EXPECT_EQ(buffer.pData[6], -32767);
    EXPECT_EQ(buffer.pData[7], static_cast<std::int16_t>(-8000.0 * dFactor));
    EXPECT_EQ(buffer.pData[1], static_cast<std::int16_t>(50.0 * dFactor));
    EXPECT_EQ(buffer.pData[9], static_cast<std::int16_t>(-1.25 * dFactor));
}

TEST_F(MixerTest, SlotsOfDifferentLengthsGiveASumAsLongAsTheLongest)
{
    mixer.AddToSlot(0, 44100, Ramp(1000, 1.0, 1.0), Ramp(1000, -1.0, -1.0));
    mixer.AddToSlot(3, 44100, Ramp(3000, 0.5, 0.5), Ramp(3000, 2.0, 0.0));
    mixer.ComputeSum();
    const TMixable& sum = mixer.Slots[TMixer::SumIndex];
    ASSERT_EQ(sum.m_Left.GetSize(), 3000);
    ASSERT_EQ(sum.m_Right.GetSize(), 3000);
    for (int i = 0; i < 1000; ++i)
    {
        ASSERT_DOUBLE_EQ(sum.m_Left[i], (1.0 + i) + 0.5 * (1 + i)) << i;
        ASSERT_DOUBLE_EQ(sum.m_Right[i], -(1.0 + i) + 2.0) << i;
    }
    for (int i = 1000; i < 3000; ++i)
    {
        ASSERT_DOUBLE_EQ(sum.m_Left[i], 0.5 * (1 + i)) << i;
        ASSERT_DOUBLE_EQ(sum.m_Right[i], 2.0) << i;
    }
    const TSampleBuffer buffer = mixer.RenderSum();
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer.iCount, 6000);
}

TEST_F(MixerTest, EverythingTakesTheRateOfTheLastAdd)
{
    mixer.AddToSlot(0, 44100, left, right);
    mixer.AddToSlot(1, 22050, right, left);
    EXPECT_EQ(mixer.MixRate, 22050);
    EXPECT_EQ(mixer.RenderSum().iRate, 22050);
    EXPECT_EQ(mixer.RenderSlot(0).iRate, 22050);

    // Out of range: the rate is still taken, no slot changes.
    EXPECT_FALSE(mixer.AddToSlot(5, 8000, Ramp(7, 1.0, 1.0), Ramp(7, 1.0, 1.0)));
    EXPECT_FALSE(mixer.AddToSlot(-1, 11025, Ramp(7, 1.0, 1.0), Ramp(7, 1.0, 1.0)));
    EXPECT_EQ(mixer.MixRate, 11025);
    EXPECT_EQ(mixer.Slots[0].m_Left.GetSize(), left.GetSize());
    EXPECT_EQ(mixer.Slots[1].m_Left.GetSize(), left.GetSize());
}

TEST_F(MixerTest, AddCopiesTheResultAndKeepsTheSlotSettings)
{
    mixer.SetGain(2, 17);
    mixer.SetInvert(2, true);
    Block source = Ramp(4, 1.0, 1.0);
    mixer.AddToSlot(2, 44100, source, source);
    source[0] = 99.0; // the slot holds its own copy
    EXPECT_EQ(Values(mixer.Slots[2].m_Left), (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
    EXPECT_EQ(PositionFromGain(mixer.Slots[2].m_dGain), 17);
    EXPECT_TRUE(mixer.Slots[2].m_bInvert);
}

// A result too large to copy leaves the slot, the rate and the sum as they were.
TEST_F(MixerTest, AnAddThatDoesNotFitInMemoryChangesNothing)
{
    if (!kvtest::MemoryLimitsWork())
        GTEST_SKIP() << "no memory limit under the address sanitizer";
    mixer.AddToSlot(0, 44100, left, right);
    mixer.RenderSum();
    // 240 MB a channel; room for one copy, not two.
    const Block bigLeft(30000000);
    const Block bigRight(30000000);
    {
        const kvtest::TMemoryLimit limit(std::size_t{300} << 20);
        ASSERT_TRUE(limit.IsSet());
        EXPECT_THROW(mixer.AddToSlot(0, 8000, bigLeft, bigRight), std::bad_alloc);
    }
    EXPECT_EQ(mixer.MixRate, 44100);
    EXPECT_EQ(Values(mixer.Slots[0].m_Left), Values(left));
    EXPECT_EQ(Values(mixer.Slots[0].m_Right), Values(right));
    EXPECT_TRUE(mixer.SumReady);
}

TEST_F(MixerTest, ClearEmptiesTheSlotButKeepsGainAndInversion)
{
    mixer.AddToSlot(2, 44100, left, right);
    mixer.SetGain(2, 17);
    mixer.SetInvert(2, true);
    mixer.ComputeSum();
    mixer.ClearSlot(2);
    EXPECT_TRUE(mixer.Slots[2].IsEmpty());
    EXPECT_EQ(mixer.Slots[2].m_Right.GetSize(), 0);
    EXPECT_EQ(PositionFromGain(mixer.Slots[2].m_dGain), 17);
    EXPECT_TRUE(mixer.Slots[2].m_bInvert);
    EXPECT_FALSE(mixer.SumReady);
    EXPECT_FALSE(mixer.RenderSum());
}

TEST_F(MixerTest, AChangedSettingIsHeardInTheNextRenderedSum)
{
    // Two slots so that a gain changes the shape of the sum, not only its level.
    mixer.AddToSlot(0, 44100, MakeBlock({1000.0, 0.0}), MakeBlock({0.0, 0.0}));
    mixer.AddToSlot(1, 44100, MakeBlock({0.0, 1000.0}), MakeBlock({1000.0, 1000.0}));
    TSampleBuffer before = mixer.RenderSum();
    ASSERT_TRUE(before);
    EXPECT_EQ(before.pData[2], 32767);

    mixer.SetGain(1, 20);
    TSampleBuffer afterGain = mixer.RenderSum();
    ASSERT_TRUE(afterGain);
    EXPECT_EQ(afterGain.pData[0], 32767);
    EXPECT_EQ(afterGain.pData[2], 3276);

    mixer.SetInvert(1, true);
    TSampleBuffer afterInvert = mixer.RenderSum();
    ASSERT_TRUE(afterInvert);
    EXPECT_EQ(afterInvert.pData[3], -3276);
}

TEST_F(MixerTest, ASilentOrEmptySumGivesNoBuffer)
{
    EXPECT_FALSE(mixer.RenderSum());
    EXPECT_TRUE(mixer.SumReady);
    EXPECT_FALSE(mixer.RenderSlot(0));

    mixer.AddToSlot(4, 44100, Block(100), Block(100));
    const TSampleBuffer buffer = mixer.RenderSum();
    EXPECT_FALSE(buffer);
    EXPECT_EQ(buffer.iCount, 0);
    EXPECT_EQ(mixer.Slots[TMixer::SumIndex].m_Left.GetSize(), 100);
    EXPECT_FALSE(mixer.RenderSlot(4));
}

TEST_F(MixerTest, RenderingASlotLeavesItUntouchedAndGivesTheFullScaleValues)
{
    mixer.AddToSlot(1, 22050, left, right);
    mixer.AddToSlot(2, 22050, right, left);
    mixer.ComputeSum();
    const std::vector<double> sumBefore = Values(mixer.Slots[TMixer::SumIndex].m_Left);

    const TSampleBuffer first = mixer.RenderSlot(1);
    const TSampleBuffer second = mixer.RenderSlot(1);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(Values(mixer.Slots[1].m_Left), Values(left));
    EXPECT_EQ(Values(mixer.Slots[1].m_Right), Values(right));

    const double dFactor = 32767.0 / 16000.0;
    ASSERT_EQ(first.iCount, 2 * left.GetSize());
    for (int i = 0; i < left.GetSize(); ++i)
    {
        EXPECT_EQ(first.pData[2 * i], static_cast<std::int16_t>(left[i] * dFactor)) << i;
        EXPECT_EQ(first.pData[2 * i + 1], static_cast<std::int16_t>(right[i] * dFactor)) << i;
        EXPECT_EQ(second.pData[2 * i], first.pData[2 * i]) << i;
    }
    EXPECT_EQ(first.pData[6], -32767);

    // Looking at a slot does not make it louder in the sum.
    mixer.ComputeSum();
    EXPECT_EQ(Values(mixer.Slots[TMixer::SumIndex].m_Left), sumBefore);
}

TEST_F(MixerTest, AnEmptyResultLeavesTheSlotEmpty)
{
    mixer.AddToSlot(0, 44100, left, right);
    EXPECT_TRUE(mixer.AddToSlot(0, 8000, Block(), Block()));
    EXPECT_TRUE(mixer.Slots[0].IsEmpty());
    EXPECT_EQ(mixer.Slots[0].m_Right.GetSize(), 0);
    EXPECT_EQ(mixer.MixRate, 8000);
    EXPECT_FALSE(mixer.SumReady);
    EXPECT_FALSE(mixer.RenderSlot(0));
    EXPECT_FALSE(mixer.RenderSum());
}

TEST(MixerAccumulate, TheProductIsFormedInExtendedPrecision)
{
    if (std::numeric_limits<long double>::digits != 64)
        GTEST_SKIP() << "long double is not the 64-bit-mantissa extended type here";
    // 1 + (2^-53 + 2^-64): added in doubles this rounds up to 1 + 2^-52; through the extended
    // type it first becomes 1 + 2^-53 exactly and then rounds to even, to 1.
    Block destination = MakeBlock({1.0, 2.0});
    const Block source = MakeBlock({1.0, 0.0});
    const double dFactor = std::ldexp(1.0, -53) + std::ldexp(1.0, -64);
    ASSERT_EQ(1.0 + dFactor, 1.0 + std::ldexp(1.0, -52));
    AccumulateScaled(source, destination, dFactor);
    EXPECT_EQ(destination[0], 1.0);
    EXPECT_EQ(destination[1], 2.0);
}

TEST(MixerAccumulate, OnlyTheSourcesLengthIsTouched)
{
    Block destination = MakeBlock({1.0, 1.0, 1.0});
    AccumulateScaled(MakeBlock({2.0, 4.0}), destination, -0.5);
    EXPECT_EQ(Values(destination), (std::vector<double>{0.0, -1.0, 1.0}));
}

struct TGainTextCase
{
    int iPosition;
    bool bFromTrackBar;
    const char* pszText;
};

class MixerGainTextTest : public ::testing::TestWithParam<TGainTextCase>
{
};

TEST_P(MixerGainTextTest, ReadsAsThePanelShowsIt)
{
    EXPECT_EQ(GainText(GetParam().iPosition, GetParam().bFromTrackBar), GetParam().pszText);
}

INSTANTIATE_TEST_SUITE_P(Texts, MixerGainTextTest,
                         ::testing::Values(TGainTextCase{0, false, "Gain -0 dB"},
                                           TGainTextCase{0, true, "Gain 0 dB"},
                                           TGainTextCase{12, true, "Gain -12 dB"},
                                           TGainTextCase{17, false, "Gain -17 dB"},
                                           TGainTextCase{60, true, "Gain -60 dB"}));

struct TDurationCase
{
    int iFrames;
    std::int32_t iRate;
    const char* pszText;
};

class MixerDurationTextTest : public ::testing::TestWithParam<TDurationCase>
{
};

TEST_P(MixerDurationTextTest, ReadsAsThePanelShowsIt)
{
    EXPECT_EQ(DurationText(GetParam().iFrames, GetParam().iRate), GetParam().pszText);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MixerDurationTextTest,
    ::testing::Values(TDurationCase{55125, 22050, "Duration 2,500 sec"},
                      TDurationCase{0, 44100, "Duration 0,000 sec"},
                      TDurationCase{2, 3, "Duration 0,667 sec"}, TDurationCase{1000, 0, ""},
                      // Eight significant digits are kept before the three decimals are shown.
                      TDurationCase{1234567895, 10000, "Duration 123456,790 sec"},
                      TDurationCase{2147483647, 1, "Duration 2,1474836E+009 sec"}));
} // namespace
