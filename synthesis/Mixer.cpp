#include "synthesis/Mixer.h"

#include "base/Parallel.h"
#include "synthesis/FastKernels.h"
#include "synthesis/Sample16.h"
#include "synthesis/SumTerms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace
{
bool IsSlotIndex(int iIndex)
{
    return iIndex >= 0 && iIndex < TMixer::SlotCount;
}

// A pass whose thread count is left to it takes one thread for each this many frames, up to
// one per core: the mixer's passes over a few seconds cost about what waking the other threads
// costs on a busy machine, so a short scene's sum stays on the calling thread.
constexpr std::int32_t FramesPerWorker = 1 << 16;

int WorkersFor(std::int32_t iFrames, int iThreads)
{
    if (iThreads > 0)
        return iThreads;
    return std::clamp(iFrames / FramesPerWorker, 1, ResolveThreadCount(0));
}

// One worker's largest magnitude and whether it met a value that is not a number, on a cache
// line of its own.
struct alignas(64) TWorkerPeak
{
    double dPeak = 0.0;
    bool bNaN = false;
};

// The peak as StereoScale gives it: with no value that is not a number, the largest magnitude of
// either channel, found in any order. Anything else is StereoScale's to answer.
double MergedPeak(const std::vector<TWorkerPeak>& peaks, const TMixable& slot)
{
    double dPeak = 0.0;
    for (const TWorkerPeak& peak : peaks)
    {
        if (peak.bNaN)
            return StereoScale(slot.m_Left, slot.m_Right);
        dPeak = std::max(dPeak, peak.dPeak);
    }
    return dPeak;
}

// The slot's channels, of one length, brought from dPeak to 32767 and packed; none for a silent
// or empty slot.
TSampleBuffer PackMixable(const TMixable& slot, std::int32_t iRate, double dPeak, int iWorkers)
{
    const std::int32_t iFrames = slot.m_Left.GetSize();
    if (iFrames == 0 || dPeak == 0.0)
        return {};
    const double dFactor = 32767.0 / dPeak;
    TSampleBuffer buffer = NewLargeSampleBuffer(iFrames, 2, iRate);
    std::int16_t* pOut = buffer.pData.get();
    const double* pLeft = slot.m_Left.Data();
    const double* pRight = slot.m_Right.Data();
    ParallelFrames(iFrames, iWorkers,
                   [=](std::int32_t iFrom, std::int32_t iTo, int)
                   { PackStereoFrames(pLeft, pRight, pOut, iFrom, iTo, dFactor); });
    return buffer;
}

// Moves the elements of source into destination, which takes the attributes a copy would have.
void MoveBlock(Block& source, Block& destination)
{
    destination = std::move(source);
    destination.m_dStart = 0.0;
    destination.m_dStep = 1.0;
    destination.m_eDomain = dmTime;
    destination.m_bAux = 0;
    destination.m_bDoCheckRange = true;
}

// Fixed-point text with three decimals after rounding to eight significant digits, and the
// exponent form once more than eight digits stand before the point, as the number formatting of
// the windows does; the decimal separator is a comma whatever the C locale says.
std::string FixedText(double dValue)
{
    char text[64];
    char* pEnd =
        std::to_chars(text, text + sizeof text, dValue, std::chars_format::scientific, 7).ptr;
    double dRounded = 0.0;
    std::from_chars(text, pEnd, dRounded);
    std::string result;
    if (std::fabs(dRounded) >= 1e8)
    {
        // "d,dddddddE+ddd": all eight digits and at least three exponent digits.
        const std::string scientific(text, pEnd);
        const std::size_t iE = scientific.find('e');
        const int iExponent = std::stoi(scientific.substr(iE + 1));
        std::string exponent = std::to_string(std::abs(iExponent));
        exponent.insert(0, exponent.size() < 3 ? 3 - exponent.size() : 0, '0');
        result = scientific.substr(0, iE) + "E" + (iExponent < 0 ? "-" : "+") + exponent;
    }
    else
    {
        pEnd = std::to_chars(text, text + sizeof text, dRounded, std::chars_format::fixed, 3).ptr;
        result.assign(text, pEnd);
    }
    std::replace(result.begin(), result.end(), '.', ',');
    return result;
}
} // namespace

bool TMixer::AddToSlot(int iIndex, std::int32_t iRate, const Block& left, const Block& right)
{
    // Both copies are made before anything changes: when memory runs out for either, the mixer
    // keeps what it held.
    if (!IsSlotIndex(iIndex) || left.GetSize() == 0)
        return AddToSlot(iIndex, iRate, Block(), Block());
    return AddToSlot(iIndex, iRate, Block(left), Block(right));
}

bool TMixer::AddToSlot(int iIndex, std::int32_t iRate, Block&& left, Block&& right)
{
    MixRate = iRate;
    if (!IsSlotIndex(iIndex))
        return false;
    TMixable& slot = Slots[iIndex];
    if (left.GetSize() == 0)
    {
        // A source without a whole frame renders to nothing; the slot then stays empty.
        slot.m_Left.SetSize(0);
        slot.m_Right.SetSize(0);
    }
    else
    {
        MoveBlock(left, slot.m_Left);
        MoveBlock(right, slot.m_Right);
    }
    SumReady = false;
    return true;
}

void TMixer::ClearSlot(int iIndex)
{
    if (!IsSlotIndex(iIndex))
        return;
    Slots[iIndex].m_Left.SetSize(0);
    Slots[iIndex].m_Right.SetSize(0);
    SumReady = false;
}

void TMixer::SetGain(int iIndex, int iPosition)
{
    if (!IsSlotIndex(iIndex))
        return;
    SumReady = false;
    Slots[iIndex].m_dGain = GainFromPosition(iPosition);
}

void TMixer::SetInvert(int iIndex, bool bInvert)
{
    if (!IsSlotIndex(iIndex))
        return;
    Slots[iIndex].m_bInvert = bInvert;
    // The window recomputes the sum whenever its tab is shown; without the window the sum must
    // not outlive the setting it was made with.
    SumReady = false;
}

void TMixer::ComputeSum()
{
    FormSum(false);
}

double TMixer::FormSum(bool bInPlace, const TProgress& progress)
{
    int iLength = 0;
    int iLongest = -1;
    bool bMatched = true;
    for (int i = 0; i < SlotCount; ++i)
    {
        if (Slots[i].m_Left.GetSize() > iLength)
        {
            iLength = Slots[i].m_Left.GetSize();
            iLongest = i;
        }
        bMatched = bMatched && Slots[i].m_Right.GetSize() == Slots[i].m_Left.GetSize();
    }
    TMixable& sum = Slots[SumIndex];
    if (!bMatched)
    {
        // A slot whose channels differ in length is summed slot by slot, so that whatever that
        // means (a range error for a right channel longer than the sum) happens as it would.
        sum.m_Left.SetSize(iLength);
        sum.m_Right.SetSize(iLength);
        for (int i = 0; i < SlotCount; ++i)
            if (!Slots[i].IsEmpty())
                MixSlotInto(Slots[i], sum, Threads);
        SumReady = true;
        return StereoScale(sum.m_Left, sum.m_Right);
    }

    static_assert(SlotCount == 5, "SumTerms takes at most five terms");
    TValueTerm aLeft[SlotCount];
    TValueTerm aRight[SlotCount];
    int iTerms = 0;
    for (int i = 0; i < SlotCount; ++i)
    {
        const TMixable& slot = Slots[i];
        if (slot.IsEmpty())
            continue;
        const long double lGain = slot.m_dGain;
        const long double lRightGain = slot.m_bInvert ? -slot.m_dGain : slot.m_dGain;
        aLeft[iTerms] = {slot.m_Left.Data(), slot.m_Left.GetSize(), lGain};
        aRight[iTerms] = {slot.m_Right.Data(), slot.m_Right.GetSize(), lRightGain};
        ++iTerms;
    }
    if (bInPlace && iLongest >= 0)
    {
        // The storage moves with the Blocks, so the terms' pointers stay valid.
        sum.m_Left = std::move(Slots[iLongest].m_Left);
        sum.m_Right = std::move(Slots[iLongest].m_Right);
        Slots[iLongest].m_Left.SetSize(0);
        Slots[iLongest].m_Right.SetSize(0);
    }
    else
    {
        sum.m_Left.SetSizeForOverwrite(iLength);
        sum.m_Right.SetSizeForOverwrite(iLength);
    }
    double* pLeft = sum.m_Left.Data();
    double* pRight = sum.m_Right.Data();
    // The peak of each run of the sum is taken while the run is still in the cache.
    const int iWorkers = WorkersFor(iLength, Threads);
    std::vector<TWorkerPeak> peaks(static_cast<std::size_t>(iWorkers));
    ParallelFrames(
        iLength, iWorkers,
        [&](std::int32_t iFrom, std::int32_t iTo, int iWorker)
        {
            TWorkerPeak& peak = peaks[static_cast<std::size_t>(iWorker)];
            SumTerms(aLeft, iTerms, pLeft + iFrom, iFrom, iTo);
            PeakMagnitude(pLeft, iFrom, iTo, peak.dPeak, peak.bNaN);
            SumTerms(aRight, iTerms, pRight + iFrom, iFrom, iTo);
            PeakMagnitude(pRight, iFrom, iTo, peak.dPeak, peak.bNaN);
        },
        progress);
    SumReady = true;
    return MergedPeak(peaks, sum);
}

TSampleBuffer TMixer::TakeSum(const TProgress& progress, double* pPeak)
{
    const double dPeak = FormSum(true, progress);
    if (pPeak != nullptr)
        *pPeak = dPeak;
    for (int i = 0; i < SlotCount; ++i)
        ClearSlot(i);
    SumReady = false;
    const TMixable& sum = Slots[SumIndex];
    TSampleBuffer buffer =
        PackMixable(sum, MixRate, dPeak, WorkersFor(sum.m_Left.GetSize(), Threads));
    ReportProgressEnd(progress, sum.m_Left.GetSize());
    return buffer;
}

TSampleBuffer TMixer::RenderSlot(int iIndex) const
{
    if (iIndex < 0 || iIndex > SumIndex)
        return {};
    return RenderMixable(Slots[iIndex], MixRate, Threads);
}

TSampleBuffer TMixer::RenderSum()
{
    if (SumReady)
        return RenderMixable(Slots[SumIndex], MixRate, Threads);
    const double dPeak = FormSum(false);
    const TMixable& sum = Slots[SumIndex];
    return PackMixable(sum, MixRate, dPeak, WorkersFor(sum.m_Left.GetSize(), Threads));
}

void AccumulateScaled(const Block& source, Block& destination, double dFactor, int iThreads)
{
    const long double lFactor = dFactor;
    const std::int32_t iSize = source.GetSize();
    if (iSize > destination.GetSize())
    {
        // Past the destination's end the range check ends the program, after the same additions.
        for (std::int32_t i = 0; i < iSize; ++i)
            destination[i] = static_cast<double>(destination[i] + lFactor * source[i]);
        return;
    }
    const double* pSource = source.Data();
    double* pDestination = destination.Data();
    ParallelFrames(iSize, WorkersFor(iSize, iThreads),
                   [=](std::int32_t iFrom, std::int32_t iTo, int)
                   {
                       for (std::int32_t i = iFrom; i < iTo; ++i)
                           pDestination[i] =
                               static_cast<double>(pDestination[i] + lFactor * pSource[i]);
                   });
}

void MixSlotInto(const TMixable& slot, TMixable& sum, int iThreads)
{
    AccumulateScaled(slot.m_Left, sum.m_Left, slot.m_dGain, iThreads);
    AccumulateScaled(slot.m_Right, sum.m_Right, slot.m_bInvert ? -slot.m_dGain : slot.m_dGain,
                     iThreads);
}

TSampleBuffer RenderMixable(const TMixable& slot, std::int32_t iRate, int iThreads)
{
    const std::int32_t iFrames = slot.m_Left.GetSize();
    if (iFrames == 0)
        return {};
    const int iWorkers = WorkersFor(iFrames, iThreads);
    if (slot.m_Right.GetSize() != iFrames)
    {
        // Channels of different lengths: the element access checks the right one's range.
        const double dPeak = StereoScale(slot.m_Left, slot.m_Right);
        if (dPeak == 0.0)
            return {};
        const double dFactor = 32767.0 / dPeak;
        TSampleBuffer buffer = NewSampleBuffer(iFrames, 2, iRate);
        for (std::int32_t i = 0; i < iFrames; ++i)
        {
            const auto iValue = 2 * static_cast<std::size_t>(i);
            buffer.pData[iValue] = ToSample16(slot.m_Left[i] * dFactor);
            buffer.pData[iValue + 1] = ToSample16(slot.m_Right[i] * dFactor);
        }
        return buffer;
    }
    std::vector<TWorkerPeak> peaks(static_cast<std::size_t>(iWorkers));
    const double* pLeft = slot.m_Left.Data();
    const double* pRight = slot.m_Right.Data();
    ParallelFrames(iFrames, iWorkers,
                   [&](std::int32_t iFrom, std::int32_t iTo, int iWorker)
                   {
                       TWorkerPeak& peak = peaks[static_cast<std::size_t>(iWorker)];
                       PeakMagnitude(pLeft, iFrom, iTo, peak.dPeak, peak.bNaN);
                       PeakMagnitude(pRight, iFrom, iTo, peak.dPeak, peak.bNaN);
                   });
    return PackMixable(slot, iRate, MergedPeak(peaks, slot), iWorkers);
}

Block BlockFromSamples(const std::int16_t* pSamples, std::int32_t iCount, int iThreads)
{
    return BlockFromFrames(pSamples, iCount, 1, 0, iThreads);
}

Block BlockFromFrames(const std::int16_t* pFrames, std::int32_t iFrames, int iChannels,
                      int iChannel, int iThreads)
{
    Block block;
    block.SetSizeForOverwrite(iFrames);
    double* pValues = block.Data();
    const std::int16_t* pChannel = pFrames + iChannel;
    const auto iStride = static_cast<std::size_t>(iChannels);
    ParallelFrames(iFrames, WorkersFor(iFrames, iThreads),
                   [=](std::int32_t iFrom, std::int32_t iTo, int)
                   {
                       for (std::int32_t i = iFrom; i < iTo; ++i)
                           pValues[i] = pChannel[static_cast<std::size_t>(i) * iStride];
                   });
    return block;
}

double GainFromPosition(int iPosition)
{
    return std::pow(10.0, -iPosition * 0.05);
}

int PositionFromGain(double dGain)
{
    return static_cast<int>(std::lround(-20.0 * std::log10(dGain)));
}

std::string GainText(int iPosition, bool bFromTrackBar)
{
    if (bFromTrackBar)
        return "Gain " + std::to_string(-iPosition) + " dB";
    return "Gain -" + std::to_string(iPosition) + " dB";
}

std::string DurationText(int iFrames, std::int32_t iRate)
{
    if (iRate == 0)
        return {};
    return "Duration " + FixedText(static_cast<double>(iFrames) / iRate) + " sec";
}
