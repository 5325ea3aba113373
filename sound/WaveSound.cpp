#include "sound/WaveSound.h"

std::int32_t LastChannel = 0;

void TWaveSound::Clear()
{
    m_pFirst.reset();
    m_pSecond.reset();
    m_iCount = 0;
    m_iChannel = -1;
}

const char* TWaveSound::ChannelTag() const
{
    if (IsStereo())
        return " [LR]";
    if (m_iChannel != 0)
        return " [R]";
    return " [L]";
}
