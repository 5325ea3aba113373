#include "synthesis/Mixer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace
{
bool IsSlotIndex(int iIndex)
{
    return iIndex >= 0 && iIndex < TMixer::SlotCount;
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
    if (!IsSlotIndex(iIndex))
    {
        MixRate = iRate;
        return false;
    }
    // Both copies are made before anything changes: when memory runs out for either, the mixer
    // keeps what it held. A source without a whole frame renders to nothing; the slot then
    // stays empty.
    const bool bEmpty = left.GetSize() == 0;
    Block leftCopy = bEmpty ? Block() : Block(left);
    Block rightCopy = bEmpty ? Block() : Block(right);
    MixRate = iRate;
    TMixable& slot = Slots[iIndex];
    slot.m_Left = std::move(leftCopy);
    slot.m_Right = std::move(rightCopy);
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
    int iLength = 0;
    for (int i = 0; i < SlotCount; ++i)
        iLength = std::max(iLength, Slots[i].m_Left.GetSize());
    TMixable& sum = Slots[SumIndex];
    sum.m_Left.SetSize(iLength);
    sum.m_Right.SetSize(iLength);
    for (int i = 0; i < SlotCount; ++i)
    {
        if (!Slots[i].IsEmpty())
            MixSlotInto(Slots[i], sum);
    }
    SumReady = true;
}

TSampleBuffer TMixer::RenderSlot(int iIndex) const
{
    if (iIndex < 0 || iIndex > SumIndex)
        return {};
    return RenderMixable(Slots[iIndex], MixRate);
}

TSampleBuffer TMixer::RenderSum()
{
    if (!SumReady)
        ComputeSum();
    return RenderMixable(Slots[SumIndex], MixRate);
}

void AccumulateScaled(const Block& source, Block& destination, double dFactor)
{
    const long double lFactor = dFactor;
    for (int i = 0; i < source.GetSize(); ++i)
        destination[i] = static_cast<double>(destination[i] + lFactor * source[i]);
}

void MixSlotInto(const TMixable& slot, TMixable& sum)
{
    AccumulateScaled(slot.m_Left, sum.m_Left, slot.m_dGain);
    AccumulateScaled(slot.m_Right, sum.m_Right, slot.m_bInvert ? -slot.m_dGain : slot.m_dGain);
}

TSampleBuffer RenderMixable(const TMixable& slot, std::int32_t iRate)
{
    TSampleBuffer buffer;
    const int iFrames = slot.m_Left.GetSize();
    if (iFrames == 0)
        return buffer;
    const double dPeak = StereoScale(slot.m_Left, slot.m_Right);
    if (dPeak == 0.0)
        return buffer;
    const double dFactor = 32767.0 / dPeak;

    buffer = NewSampleBuffer(iFrames, 2, iRate);
    for (int i = 0; i < iFrames; ++i)
    {
        const auto iValue = 2 * static_cast<std::size_t>(i);
        buffer.pData[iValue] = static_cast<std::int16_t>(slot.m_Left[i] * dFactor);
        buffer.pData[iValue + 1] = static_cast<std::int16_t>(slot.m_Right[i] * dFactor);
    }
    return buffer;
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
