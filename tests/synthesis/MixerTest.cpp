/*
 * Fills the slots of a TMixer with stereo results, changes their gain and inversion, and checks
 * the sum and the 16-bit buffers rendered from it. AddToSlot and ClearSlot make a finished sum
 * stale, ComputeSum forms it in the extra slot at SumIndex, and RenderSum and RenderSlot scale to
 * a peak of 32767 and interleave left and right. The first tests compare with numbers worked out
 * by hand. The later ones compare bit for bit with the simple loops in namespace plain, for each
 * SIMD target and several thread counts. The panel's gain and duration texts are checked in
 * between.
 */
#include "synthesis/Mixer.h"
#include "base/SimdTargets.h"

#include "MemoryLimit.h"
#include "synthesis/FastKernels.h"
#include "synthesis/Sample16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <tuple>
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
    // Each value comes from its index, not from repeated addition, so no rounding builds up and a
    // test can state any frame directly: Ramp(3000, 0.5, 0.5) holds 0.5 * (1 + i).
    Block block(iFrames);
    for (int i = 0; i < iFrames; ++i)
        block[i] = dFirst + dStep * i;
    return block;
}

// Copies a block into a vector so that one EXPECT_EQ compares length and contents. The copy also
// serves as a snapshot that later work on the block cannot change. Elements are compared with ==,
// which takes -0.0 and 0.0 as equal; SameBits is there for the stricter check.
std::vector<double> Values(const Block& block)
{
    std::vector<double> values(static_cast<std::size_t>(block.GetSize()));
    for (int i = 0; i < block.GetSize(); ++i)
        values[static_cast<std::size_t>(i)] = block[i];
    return values;
}

// Each test gets a fresh fixture, so the mixer starts without filled slots. The loudest value of
// the two channels is -16000, in left frame 3, so a full-scale rendering multiplies both channels
// by 32767 / 16000 and puts -32767 at interleaved index 6.
class MixerTest : public ::testing::Test
{
protected:
    TMixer mixer;
    const Block left = MakeBlock({100.0, -250.0, 4000.0, -16000.0, 3.5});
    const Block right = MakeBlock({-50.0, 125.0, -2000.0, 8000.0, 1.25});
};

struct TGainCase
{
    // Attenuation in dB as a positive number: the factor is 10^(-iPosition / 20), so 20 gives 0.1
    // and 60 gives 0.001.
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
    // The gain is set after the samples are in the slot, so it has to act when the sum is formed,
    // not while the samples are copied in.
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

// Going from position to gain and back must hit the same integer although the gain is a rounded
// double. A conversion that truncated a result just below a whole number would come back one
// position short. The upper bound is inclusive because MaxPosition is itself a valid position.
TEST(MixerGain, EveryTrackBarPositionSurvivesTheRoundTripThroughTheGain)
{
    for (int iPosition = 0; iPosition <= TMixer::MaxPosition; ++iPosition)
        EXPECT_EQ(PositionFromGain(GainFromPosition(iPosition)), iPosition);
}

TEST_F(MixerTest, GainsWeighTheSlotsAgainstEachOther)
{
    // Slot 1 at -20 dB: a tenth of its samples join slot 0's unchanged ones.
    mixer.AddToSlot(0, 44100, left, right);
    // The channels are swapped for slot 1, so each side of the sum mixes two different signals.
    // Frame 0 on the left is 100 + 0.1 * -50 = 95, and on the right -50 + 0.1 * 100 = -40.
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
        // The stored sum keeps its own level even after RenderSum: only the values written to the
        // buffer are scaled. Exact equality holds because a gain of 1 adds each sample to zero
        // unchanged.
        EXPECT_EQ(sum.m_Left[i], left[i]);
        EXPECT_EQ(sum.m_Right[i], -right[i]);
    }
    // The peak is |-16000| in the left channel.
    const double dFactor = 32767.0 / 16000.0;
    EXPECT_EQ(buffer.pData[6], -32767);
    // Conversion truncates toward zero. The factor is 2.0479375, so -8000 becomes -16383.5 and is
    // stored as -16383, 50 becomes 102.4 and is stored as 102, and -1.25 becomes -2.56 and is
    // stored as -2. Rounding to nearest would give -3 for the last one.
    EXPECT_EQ(buffer.pData[7], static_cast<std::int16_t>(-8000.0 * dFactor));
    EXPECT_EQ(buffer.pData[1], static_cast<std::int16_t>(50.0 * dFactor));
    EXPECT_EQ(buffer.pData[9], static_cast<std::int16_t>(-1.25 * dFactor));
}

TEST_F(MixerTest, SlotsOfDifferentLengthsGiveASumAsLongAsTheLongest)
{
    // Slots 1 and 2 stay empty between the two filled ones, so the sum must skip empty slots as
    // well as cope with the shorter slot coming first.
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
    // Past the end of slot 0 just slot 3 contributes. Frame 1000 is 500.5 on the left and 2 on the
    // right.
    for (int i = 1000; i < 3000; ++i)
    {
        ASSERT_DOUBLE_EQ(sum.m_Left[i], 0.5 * (1 + i)) << i;
        ASSERT_DOUBLE_EQ(sum.m_Right[i], 2.0) << i;
    }
    const TSampleBuffer buffer = mixer.RenderSum();
    ASSERT_TRUE(buffer);
    // iCount counts 16-bit values, not frames: 3000 frames times two channels.
    EXPECT_EQ(buffer.iCount, 6000);
}

TEST_F(MixerTest, EverythingTakesTheRateOfTheLastAdd)
{
    mixer.AddToSlot(0, 44100, left, right);
    mixer.AddToSlot(1, 22050, right, left);
    // The rate belongs to the mixer, not to the slot. Slot 0 was added at 44100 and is now
    // rendered as 22050, with its samples and length unchanged.
    EXPECT_EQ(mixer.MixRate, 22050);
    EXPECT_EQ(mixer.RenderSum().iRate, 22050);
    EXPECT_EQ(mixer.RenderSlot(0).iRate, 22050);

    // Out of range: the rate is still taken, no slot changes.
    EXPECT_FALSE(mixer.AddToSlot(5, 8000, Ramp(7, 1.0, 1.0), Ramp(7, 1.0, 1.0)));
    // Both ends of the index range are tried, one past the last slot and one before the first. The
    // second call uses another rate, so the check below shows that this refused add set it too.
    EXPECT_FALSE(mixer.AddToSlot(-1, 11025, Ramp(7, 1.0, 1.0), Ramp(7, 1.0, 1.0)));
    EXPECT_EQ(mixer.MixRate, 11025);
    EXPECT_EQ(mixer.Slots[0].m_Left.GetSize(), left.GetSize());
    EXPECT_EQ(mixer.Slots[1].m_Left.GetSize(), left.GetSize());
}

TEST_F(MixerTest, AddCopiesTheResultAndKeepsTheSlotSettings)
{
    // Gain and inversion are set while the slot is still empty; the add that follows must replace
    // the samples and nothing else.
    mixer.SetGain(2, 17);
    mixer.SetInvert(2, true);
    Block source = Ramp(4, 1.0, 1.0);
    mixer.AddToSlot(2, 44100, source, source);
    source[0] = 99.0; // the slot holds its own copy
    EXPECT_EQ(Values(mixer.Slots[2].m_Left), (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
    // The gain is compared through its track bar position, which avoids writing 10^(-17/20) as a
    // double here.
    EXPECT_EQ(PositionFromGain(mixer.Slots[2].m_dGain), 17);
    EXPECT_TRUE(mixer.Slots[2].m_bInvert);
}

// A result too large to copy leaves the slot, the rate and the sum as they were.
TEST_F(MixerTest, AnAddThatDoesNotFitInMemoryChangesNothing)
{
    if (!kvtest::MemoryLimitsWork())
        GTEST_SKIP() << "no memory limit under the address sanitizer";
    mixer.AddToSlot(0, 44100, left, right);
    // Rendering first makes the sum ready, so the last check can tell whether the failed add
    // marked it stale.
    mixer.RenderSum();
    // 240 MB a channel; room for one copy, not two.
    const Block bigLeft(30000000);
    // Both sources are allocated before the limit is set, so that the copies made inside AddToSlot
    // are what runs out of memory.
    const Block bigRight(30000000);
    {
        // The limit of 300 * 2^20 bytes, about 315 million, holds one copy of 240 million but not
        // a second. The failure therefore comes after one channel has been copied, when a
        // half-replaced slot would show. The inner scope ends the limit before the checks allocate
        // their vectors.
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
    // The sum is formed before the clear so that SumReady has to go from true to false.
    mixer.ComputeSum();
    mixer.ClearSlot(2);
    EXPECT_TRUE(mixer.Slots[2].IsEmpty());
    EXPECT_EQ(mixer.Slots[2].m_Right.GetSize(), 0);
    EXPECT_EQ(PositionFromGain(mixer.Slots[2].m_dGain), 17);
    EXPECT_TRUE(mixer.Slots[2].m_bInvert);
    EXPECT_FALSE(mixer.SumReady);
    // No filled slot is left, so the sum formed anew is empty and gives no buffer. The old sum
    // must not be rendered.
    EXPECT_FALSE(mixer.RenderSum());
}

TEST_F(MixerTest, AChangedSettingIsHeardInTheNextRenderedSum)
{
    // Two slots so that a gain changes the shape of the sum, not only its level.
    mixer.AddToSlot(0, 44100, MakeBlock({1000.0, 0.0}), MakeBlock({0.0, 0.0}));
    mixer.AddToSlot(1, 44100, MakeBlock({0.0, 1000.0}), MakeBlock({1000.0, 1000.0}));
    // Both sums peak at 1000 and interleaved index 2 is the left channel of frame 1, so slot 1 at
    // full gain reaches 32767 there.
    TSampleBuffer before = mixer.RenderSum();
    ASSERT_TRUE(before);
    EXPECT_EQ(before.pData[2], 32767);

    // SetGain has to make the finished sum stale, or RenderSum would return the old mix. At -20 dB
    // the left channel becomes {1000, 100}; the peak is still 1000, so frame 1 is 100 * 32.767 =
    // 3276.7, truncated to 3276.
    mixer.SetGain(1, 20);
    TSampleBuffer afterGain = mixer.RenderSum();
    ASSERT_TRUE(afterGain);
    EXPECT_EQ(afterGain.pData[0], 32767);
    EXPECT_EQ(afterGain.pData[2], 3276);

    mixer.SetInvert(1, true);
    TSampleBuffer afterInvert = mixer.RenderSum();
    ASSERT_TRUE(afterInvert);
    // Index 3 is the right channel of frame 1, where only slot 1 has a signal: -100 * 32.767
    // truncates toward zero to -3276.
    EXPECT_EQ(afterInvert.pData[3], -3276);
}

TEST_F(MixerTest, ASilentOrEmptySumGivesNoBuffer)
{
    EXPECT_FALSE(mixer.RenderSum());
    // An empty sum still counts as ready. SumReady says that the sum matches the slots, not that
    // there is anything to hear, so callers must test the buffer itself.
    EXPECT_TRUE(mixer.SumReady);
    EXPECT_FALSE(mixer.RenderSlot(0));

    // A slot of zeros is not empty: the sum gets its 100 frames, but its peak is 0. Full scale
    // would mean dividing by that peak, so no buffer is made.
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

    // The slot is rendered twice because scaling done in place would show as changed slot samples,
    // and the second rendering has to repeat the first.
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
        // One factor, taken from the peak of both channels together, serves both, so their balance
        // is kept. The right channel peaks at 8000 and thus ends near half scale.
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
    // Adding an empty result to a valid slot succeeds and replaces what was there, so it empties
    // the slot, takes the new rate and makes the sum stale.
    EXPECT_TRUE(mixer.AddToSlot(0, 8000, Block(), Block()));
    EXPECT_TRUE(mixer.Slots[0].IsEmpty());
    EXPECT_EQ(mixer.Slots[0].m_Right.GetSize(), 0);
    EXPECT_EQ(mixer.MixRate, 8000);
    EXPECT_FALSE(mixer.SumReady);
    EXPECT_FALSE(mixer.RenderSlot(0));
    EXPECT_FALSE(mixer.RenderSum());
}

// Summing through long double and storing a double gives other last bits than plain double
// arithmetic. This pins the rounding with a value where the two ways differ, which the SIMD
// kernels must also honour.
TEST(MixerAccumulate, TheProductIsFormedInExtendedPrecision)
{
    // The example needs a mantissa of 64 bits. Where long double is wider or the same as double,
    // the intermediate sum rounds differently and the expected value does not follow.
    if (std::numeric_limits<long double>::digits != 64)
        GTEST_SKIP() << "long double is not the 64-bit-mantissa extended type here";
    // 1 + (2^-53 + 2^-64): added in doubles this rounds up to 1 + 2^-52; through the extended
    // type it first becomes 1 + 2^-53 exactly and then rounds to even, to 1.
    Block destination = MakeBlock({1.0, 2.0});
    const Block source = MakeBlock({1.0, 0.0});
    const double dFactor = std::ldexp(1.0, -53) + std::ldexp(1.0, -64);
    // Confirms that plain double addition does round up here; otherwise the test could pass
    // without telling the two ways apart.
    ASSERT_EQ(1.0 + dFactor, 1.0 + std::ldexp(1.0, -52));
    AccumulateScaled(source, destination, dFactor);
    EXPECT_EQ(destination[0], 1.0);
    EXPECT_EQ(destination[1], 2.0);
}

TEST(MixerAccumulate, OnlyTheSourcesLengthIsTouched)
{
    Block destination = MakeBlock({1.0, 1.0, 1.0});
    // The destination may be longer than the source: 1 - 0.5 * 2 = 0 and 1 - 0.5 * 4 = -1, while
    // the third value stays 1.
    AccumulateScaled(MakeBlock({2.0, 4.0}), destination, -0.5);
    EXPECT_EQ(Values(destination), (std::vector<double>{0.0, -1.0, 1.0}));
}

struct TGainTextCase
{
    int iPosition;
    // Changes the text at position 0: "Gain 0 dB" when true, "Gain -0 dB" when false. The other
    // positions listed carry the minus sign either way.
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

// Frames divided by rate give the seconds, shown with a decimal comma: 55125 / 22050 = 2,500 and 2
// / 3 = 0,667. A rate of 0 gives an empty text instead of a division, and a value too large for
// eight significant digits switches to exponent form.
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

// The sum and the slot rendering run on several threads and SIMD lanes; they must give what the
// mixer's arithmetic gives done plainly, one value after the other, bit for bit.
namespace plain
{
struct TStereo
{
    std::vector<double> left;
    std::vector<double> right;
};

// The sum as long as the longest slot, zero to start with, each filled slot added in order with
// its factor, every addition formed in extended precision and stored as a double.
TStereo Sum(const TMixer& mixer)
{
    // The length is found before anything is added, so shorter slots simply stop contributing at
    // their end.
    std::size_t iLength = 0;
    for (int k = 0; k < TMixer::SlotCount; ++k)
        iLength = std::max(iLength, static_cast<std::size_t>(mixer.Slots[k].m_Left.GetSize()));
    TStereo sum{std::vector<double>(iLength, 0.0), std::vector<double>(iLength, 0.0)};
    // The slot order is part of the result: floating-point addition is not associative, so another
    // order could change the last bits.
    for (int k = 0; k < TMixer::SlotCount; ++k)
    {
        const TMixable& slot = mixer.Slots[k];
        const long double lLeft = slot.m_dGain;
        // Inversion is folded into the right channel's factor, so it costs no separate pass and
        // leaves the slot's samples alone.
        const long double lRight = slot.m_bInvert ? -slot.m_dGain : slot.m_dGain;
        for (int i = 0; i < slot.m_Left.GetSize(); ++i)
        {
            const auto u = static_cast<std::size_t>(i);
            // The long double factor makes the product and the addition extended; the cast rounds
            // once per slot. Starting from +0.0 also matters: adding a -0.0 product to it gives
            // +0.0, so a sum formed by overwriting a slot's storage must produce that sign too.
            sum.left[u] = static_cast<double>(sum.left[u] + lLeft * slot.m_Left.Data()[i]);
            sum.right[u] = static_cast<double>(sum.right[u] + lRight * slot.m_Right.Data()[i]);
        }
    }
    return sum;
}

// Both channels scaled so that the largest magnitude becomes 32767, truncated, interleaved;
// nothing for an empty or silent result.
std::vector<std::int16_t> Render(const std::vector<double>& left, const std::vector<double>& right)
{
    // One peak covers both channels, which must be equally long because the right one is indexed
    // by the left one's size.
    double dPeak = 0;
    for (std::size_t i = 0; i < left.size(); ++i)
        dPeak = std::max({dPeak, std::fabs(left[i]), std::fabs(right[i])});
    if (dPeak == 0)
        return {};
    const double dFactor = 32767.0 / dPeak;
    std::vector<std::int16_t> values;
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        values.push_back(static_cast<std::int16_t>(left[i] * dFactor));
        values.push_back(static_cast<std::int16_t>(right[i] * dFactor));
    }
    return values;
}
} // namespace plain

// Values whose products with the gains need the extended precision, with negative zeros among
// them; bSilent gives a slot of zeros only.
Block NoiseBlock(int iFrames, std::uint32_t iSeed, bool bSilent = false)
{
    Block block(iFrames);
    std::uint32_t state = iSeed;
    for (int i = 0; i < iFrames; ++i)
    {
        // A linear congruential step on 32 unsigned bits, where overflow wraps by definition. The
        // same seed always gives the same block, so the reference mixer and the mixers under test
        // hold identical samples.
        state = state * 1664525u + 1013904223u;
        // Dropping the low four bits leaves 28, so the quotient lies in [0, 1) and the value in
        // [-35000, 35000), a little beyond the 16-bit range.
        const double dValue = (static_cast<double>(state >> 4) / (1 << 28) - 0.5) * 70000.0;
        block[i] = bSilent ? (i % 2 ? -0.0 : 0.0) : (i % 7 == 3 ? -0.0 : dValue);
    }
    return block;
}

// One mixer setup: frames, track bar position and inversion for each slot, by slot index. bSilent
// makes every filled slot hold zeros.
struct TMixCase
{
    const char* pszName;
    int aiFrames[TMixer::SlotCount]; // 0: the slot stays empty
    int aiPosition[TMixer::SlotCount];
    bool abInvert[TMixer::SlotCount];
    bool bSilent = false;
};

// Found by GoogleTest through the argument's type; failures then show the case's name instead of
// the bytes of the struct.
void PrintTo(const TMixCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

std::vector<TMixCase> MixCases()
{
    std::vector<TMixCase> cases = {
        {"FiveSlotsOfDifferentLengths",
         {4099, 1000, 0, 3001, 17},
         {0, 7, 0, 20, 60},
         {false, true, false, false, true}},
        {"LongerThanOneUnit",
         {70001, 0, 65, 0, 0},
         {3, 0, 12, 0, 0},
         {true, false, false, false, false}},
        // The longest slot, whose storage the command line's sum is formed in, after a shorter
        // one and tied with a later one.
        {"LongestInTheMiddle",
         {300, 0, 5000, 17, 5000},
         {4, 0, 1, 0, 30},
         {false, false, true, true, false}},
        {"OneFrame", {1, 0, 0, 0, 0}, {5, 0, 0, 0, 0}, {false, false, false, false, false}},
        {"NoSlot", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {false, false, false, false, false}},
        {"Silent", {0, 300, 0, 31, 0}, {0, 1, 0, 2, 0}, {false, true, false, false, false}, true},
    };
    // Lengths that are not a multiple of any lane count, in a slot that is not the first.
    static const char* const apszShort[] = {
        "Short2",  "Short3",  "Short4",  "Short5",  "Short6",  "Short7",  "Short8",  "Short9",
        "Short10", "Short11", "Short12", "Short13", "Short14", "Short15", "Short16", "Short17",
        "Short18", "Short19", "Short20", "Short21", "Short22", "Short23", "Short24", "Short25",
        "Short26", "Short27", "Short28", "Short29", "Short30"};
    // Slot 1 has n frames and slot 2 half as many, so their vector loops end at different
    // remainders; odd lengths are inverted as well. The names start at Short2, hence the index n -
    // 2.
    for (int n = 2; n <= 30; ++n)
        cases.push_back({apszShort[n - 2],
                         {0, n, n / 2, 0, 0},
                         {0, 9, 0, 0, 0},
                         {false, n % 2 == 1, false, false, false}});
    return cases;
}

// Lifts a restriction to one instruction set when the test ends, however it ends.
struct TAllTargets
{
    ~TAllTargets() { RestrictSimdTargets(0); }
};

void FillMixer(const TMixCase& c, TMixer& mixer)
{
    for (int k = 0; k < TMixer::SlotCount; ++k)
    {
        // Slots of zero frames are never added, but they still get their gain and inversion. The
        // seeds differ by slot and by channel, so swapped slots or channels cannot go unnoticed.
        if (c.aiFrames[k] > 0)
            mixer.AddToSlot(k, 22050,
                            NoiseBlock(c.aiFrames[k], 11u + static_cast<unsigned>(k), c.bSilent),
                            NoiseBlock(c.aiFrames[k], 91u + static_cast<unsigned>(k), c.bSilent));
        mixer.SetGain(k, c.aiPosition[k]);
        mixer.SetInvert(k, c.abInvert[k]);
    }
}

// Compares memory instead of values because == would accept -0.0 for 0.0. Lengths are compared
// first, so memcmp stays within both arrays, and an empty pair skips it because its pointers may
// be null.
bool SameBits(const std::vector<double>& expected, const Block& actual)
{
    return static_cast<std::size_t>(actual.GetSize()) == expected.size() &&
           (expected.empty() ||
            std::memcmp(expected.data(), actual.Data(), expected.size() * sizeof(double)) == 0);
}

// A missing buffer becomes an empty vector, which is also what plain::Render returns for a silent
// or empty result, so the two compare directly.
std::vector<std::int16_t> Values16(const TSampleBuffer& buffer)
{
    if (!buffer)
        return {};
    return std::vector<std::int16_t>(buffer.pData.get(), buffer.pData.get() + buffer.iCount);
}

class MixerFastTest : public ::testing::TestWithParam<std::tuple<TMixCase, int>>
{
};

TEST_P(MixerFastTest, SumAndSlotsRenderAsThePlainArithmeticBitForBit)
{
    const TMixCase& c = std::get<0>(GetParam());
    const int iThreads = std::get<1>(GetParam());
    // This mixer only supplies the slots; its sum is worked out by plain::Sum and is never asked
    // of the mixer itself.
    TMixer reference;
    FillMixer(c, reference);
    const plain::TStereo sum = plain::Sum(reference);
    const std::vector<std::int16_t> sumValues = plain::Render(sum.left, sum.right);

    // Declared before the loop so that its destructor lifts the last restriction for the tests
    // that follow.
    const TAllTargets restore;
    for (std::int64_t iTarget : SimdTargets())
    {
        SCOPED_TRACE(SimdTargetName(iTarget));
        RestrictSimdTargets(iTarget);
        // A new mixer for each target, since a sum left ready by the previous target would be
        // returned without running this target's kernels.
        TMixer mixer;
        mixer.Threads = iThreads;
        FillMixer(c, mixer);

        const TSampleBuffer rendered = mixer.RenderSum();
        EXPECT_TRUE(SameBits(sum.left, mixer.Slots[TMixer::SumIndex].m_Left));
        EXPECT_TRUE(SameBits(sum.right, mixer.Slots[TMixer::SumIndex].m_Right));
        EXPECT_EQ(Values16(rendered), sumValues);
        EXPECT_EQ(static_cast<bool>(rendered), !sumValues.empty());
        for (int k = 0; k < TMixer::SlotCount; ++k)
        {
            const TMixable& slot = reference.Slots[k];
            const std::vector<double> left(slot.m_Left.Data(),
                                           slot.m_Left.Data() + slot.m_Left.GetSize());
            const std::vector<double> right(slot.m_Right.Data(),
                                            slot.m_Right.Data() + slot.m_Right.GetSize());
            // The expected values come from the raw slot samples: a slot is rendered without its
            // gain or inversion.
            EXPECT_EQ(Values16(mixer.RenderSlot(k)), plain::Render(left, right)) << "slot " << k;
        }

        // The command line's way: the sum formed in a slot's own storage.
        TMixer once;
        once.Threads = iThreads;
        FillMixer(c, once);
        EXPECT_EQ(Values16(once.TakeSum()), sumValues);
        EXPECT_TRUE(SameBits(sum.left, once.Slots[TMixer::SumIndex].m_Left));
        EXPECT_TRUE(SameBits(sum.right, once.Slots[TMixer::SumIndex].m_Right));
        for (int k = 0; k < TMixer::SlotCount; ++k)
            EXPECT_TRUE(once.Slots[k].IsEmpty()) << "slot " << k;
    }
}

// GoogleTest needs names that are unique and made of letters, digits and underscores. Case and
// thread count together give that, as in Short2_3threads.
std::string MixName(const ::testing::TestParamInfo<MixerFastTest::ParamType>& param)
{
    return std::string(std::get<0>(param.param).pszName) + "_" +
           std::to_string(std::get<1>(param.param)) + "threads";
}

// Each of the 35 cases runs with 1, 2, 3 and 7 threads. The uneven counts split the frames at
// places that do not line up with a power of two.
INSTANTIATE_TEST_SUITE_P(Mixes, MixerFastTest,
                         ::testing::Combine(::testing::ValuesIn(MixCases()),
                                            ::testing::Values(1, 2, 3, 7)),
                         MixName);

// A value that is not a number leaves the peak to StereoScale, as the slow path does.
TEST(MixerFastPeak, ANotANumberValueTakesThePlainPeak)
{
    TMixable slot;
    slot.m_Left = NoiseBlock(100, 5);
    slot.m_Right = NoiseBlock(100, 6);
    slot.m_Right[40] = std::numeric_limits<double>::quiet_NaN();
    // The expected factor is taken from StereoScale itself, so the test fixes that both paths
    // agree on the peak without stating what that peak is.
    const double dPeak = StereoScale(slot.m_Left, slot.m_Right);
    const TSampleBuffer buffer = RenderMixable(slot, 44100, 3);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer.pData[0], ToSample16(slot.m_Left[0] * (32767.0 / dPeak)));
    // Index 81 is the right channel of frame 40, the value that is not a number; it comes out as
    // 0.
    EXPECT_EQ(buffer.pData[81], 0);
}

// Moving a result into a slot gives the slot what a copy gives it, attributes included.
TEST(MixerAddByMove, TheSlotHoldsTheResultWithPlainAttributes)
{
    TMixer mixer;
    Block left = NoiseBlock(9, 1);
    Block right = NoiseBlock(9, 2);
    left.m_dStart = 3;
    right.m_eDomain = dmPower;
    // Copied before the move, after which the test no longer relies on what left contains.
    const std::vector<double> expected = Values(left);
    ASSERT_TRUE(mixer.AddToSlot(2, 8000, std::move(left), std::move(right)));
    EXPECT_EQ(Values(mixer.Slots[2].m_Left), expected);
    // The start offset and the domain set above must not travel with the storage: the slot has
    // start 0 and the time domain.
    EXPECT_EQ(mixer.Slots[2].m_Left.m_dStart, 0.0);
    EXPECT_EQ(mixer.Slots[2].m_Right.m_eDomain, dmTime);
    EXPECT_EQ(mixer.MixRate, 8000);
}

// A channel of samples read into a Block by several threads holds every sample.
TEST(MixerBlockFromSamples, HoldsEverySampleAsADouble)
{
    // The counts cover an empty channel, a single sample, a length that is no multiple of a usual
    // lane count, and one long enough to be shared out among threads.
    for (std::int32_t iCount : {0, 1, 29, 70001})
    {
        std::vector<std::int16_t> samples(static_cast<std::size_t>(iCount));
        // The product stays within int (70000 * 7919 is about 554 million) and the cast wraps it
        // to 16 bits. As 7919 is odd, 65536 consecutive samples take every 16-bit value once, so
        // the longest run covers them all, both extremes included.
        for (std::int32_t i = 0; i < iCount; ++i)
            samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i * 7919 - 32768);
        const Block block = BlockFromSamples(samples.data(), iCount, 3);
        ASSERT_EQ(block.GetSize(), iCount);
        for (std::int32_t i = 0; i < iCount; ++i)
            ASSERT_EQ(block.Data()[i], samples[static_cast<std::size_t>(i)]) << i;
    }
}
} // namespace
