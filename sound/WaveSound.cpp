/*
 * Settles which channel a read takes and manages the loaded sample arrays. TakeChannel keeps each
 * accepted choice in LastChannel and offers it at the next two-channel question; TakeInterleaved
 * turns a sound into one array.
 */
#include "sound/WaveSound.h"

#include <limits>
#include <utility>

std::atomic<std::int32_t> LastChannel{0};

bool TakeChannel(const std::string& fileName, int iChannels, std::int32_t& iChannel,
                 TSoundPrompts& prompts)
{
    if (iChannel < 0)
    {
        // Set before the question, so a prompts object that writes nothing leaves the last channel
        // chosen.
        iChannel = LastChannel;
        if (iChannels == 2)
            prompts.AskChannel(fileName, &iChannel);
        else
            iChannel = 0;
    }
    else if (iChannel >= iChannels)
        return false;
    LastChannel = iChannel;
    return true;
}

void TWaveSound::Clear()
{
    m_pFirst.reset();
    m_pSecond.reset();
    m_iCount = 0;
    m_iChannel = -1;
}

void TWaveSound::Swap(TWaveSound& other) noexcept
{
    std::swap(m_pFirst, other.m_pFirst);
    std::swap(m_pSecond, other.m_pSecond);
    std::swap(m_iCount, other.m_iCount);
    std::swap(m_iRate, other.m_iRate);
    std::swap(m_iChannel, other.m_iChannel);
}

const char* TWaveSound::ChannelTag() const
{
    if (IsStereo())
        return " [LR]";
    if (m_iChannel != 0)
        return " [R]";
    return " [L]";
}

std::unique_ptr<std::int16_t[]> TakeInterleaved(TWaveSound& sound, std::int32_t& iValues)
{
    if (!sound.IsStereo())
    {
        iValues = sound.m_iCount;
        // The array moves out but m_iCount stays, so the count no longer describes samples the
        // sound holds.
        return std::move(sound.m_pFirst);
    }
    // Twice the frames must fit in 32 bits: 1,073,741,823 frames give 2,147,483,646 values, and
    // one more would overflow.
    if (sound.m_iCount > std::numeric_limits<std::int32_t>::max() / 2)
        return nullptr;
    const auto iFrames = static_cast<std::size_t>(sound.m_iCount);
    auto pValues = std::make_unique_for_overwrite<std::int16_t[]>(2 * iFrames);
    for (std::size_t i = 0; i < iFrames; ++i)
    {
        pValues[2 * i] = sound.m_pFirst[i];
        pValues[2 * i + 1] = sound.m_pSecond[i];
    }
    iValues = 2 * sound.m_iCount;
    return pValues;
}
