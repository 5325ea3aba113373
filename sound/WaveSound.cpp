#include "sound/WaveSound.h"

#include <utility>

std::atomic<std::int32_t> LastChannel{0};

bool TakeChannel(const std::string& fileName, int iChannels, std::int32_t& iChannel,
                 TSoundPrompts& prompts)
{
    if (iChannel < 0)
    {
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
