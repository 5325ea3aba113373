#include "sound/PlaybackFeed.h"

#include <algorithm>
#include <cstring>

namespace
{
// (iOld * (2F - 2j - 1) + iNew * (2j + 1)) / 2F, rounded half away from zero, in integers so
// that it is the same on every machine.
std::int16_t Blend(std::int16_t iOld, std::int16_t iNew, unsigned long j, unsigned long iFade)
{
    const auto F = static_cast<std::int64_t>(iFade);
    const auto J = static_cast<std::int64_t>(j);
    const std::int64_t iNum = iOld * (2 * F - 2 * J - 1) + iNew * (2 * J + 1);
    const std::int64_t iDen = 2 * F;
    const std::int64_t iValue = iNum >= 0 ? (iNum + F) / iDen : -((-iNum + F) / iDen);
    return static_cast<std::int16_t>(iValue);
}
} // namespace

unsigned long TPlaybackFeed::FadeFrames(int iRate)
{
    return iRate >= 200 ? static_cast<unsigned long>(iRate / 100) : 1;
}

void TPlaybackFeed::Begin(const std::int16_t* p, unsigned long iFrames, int iChannels, int iRate,
                          bool bLoop)
{
    m_pPending.store(nullptr, std::memory_order_release);
    m_Handed.clear();
    m_iLastSerial = 0;
    m_Current = TItem{p, iFrames, 0};
    m_Fading = TItem{};
    m_iFadingPosition = 0;
    m_bFading = false;
    m_iFadeDone = 0;
    m_iFadeLength = 1;
    m_iFadeFrames = FadeFrames(iRate);
    m_iPosition = 0;
    m_iChannels = iChannels;
    m_bEnded = false;
    m_iFilled.store(0, std::memory_order_release);
    m_bLoop.store(bLoop, std::memory_order_release);
    m_iOldestInUse.store(0, std::memory_order_release);
}

std::uint64_t TPlaybackFeed::Hand(const std::int16_t* p, unsigned long iFrames)
{
    // Items older than what the callback may still read are free.
    const std::uint64_t iInUse = OldestInUse();
    std::erase_if(m_Handed, [iInUse](const std::unique_ptr<TItem>& pItem)
                  { return pItem->iSerial < iInUse; });

    auto pItem = std::make_unique<TItem>(TItem{p, iFrames, ++m_iLastSerial});
    TItem* pDropped = m_pPending.exchange(pItem.get(), std::memory_order_acq_rel);
    m_Handed.push_back(std::move(pItem));
    // The callback never saw an item it did not take.
    if (pDropped != nullptr)
        std::erase_if(m_Handed, [pDropped](const std::unique_ptr<TItem>& pOld)
                      { return pOld.get() == pDropped; });
    return m_iLastSerial;
}

unsigned long TPlaybackFeed::WrapFrames(unsigned long iFrames) const
{
    return std::min(m_iFadeFrames, iFrames / 2);
}

void TPlaybackFeed::StartFade(const TItem& from, unsigned long iFromPosition, unsigned long iLength)
{
    if (iLength == 0)
    {
        m_bFading = false;
        m_iOldestInUse.store(m_Current.iSerial, std::memory_order_release);
        return;
    }
    // Both are read during the fade; the one fading out is the oldest still in use.
    m_Fading = from;
    m_iFadingPosition = iFromPosition;
    m_iFadeLength = iLength;
    m_iFadeDone = 0;
    m_bFading = true;
}

void TPlaybackFeed::StartWrap()
{
    const unsigned long iTail = m_iPosition;
    const unsigned long iLeft = iTail < m_Current.iFrames ? m_Current.iFrames - iTail : 0;
    m_iPosition = 0;
    StartFade(m_Current, iTail, iLeft);
}

void TPlaybackFeed::TakeHanded()
{
    TItem* pItem = m_pPending.exchange(nullptr, std::memory_order_acq_rel);
    if (pItem == nullptr)
        return;
    const TItem old = m_Current;
    const unsigned long iOldPosition = m_iPosition;
    m_Current = *pItem;
    const unsigned long iFrames = m_Current.iFrames;
    if (Looping() && m_iPosition + m_iFadeFrames + WrapFrames(iFrames) > iFrames)
        m_iPosition = 0;
    // Never longer than what either sound has left.
    const unsigned long iOldLeft = iOldPosition < old.iFrames ? old.iFrames - iOldPosition : 0;
    const unsigned long iNewLeft = m_iPosition < iFrames ? iFrames - m_iPosition : 0;
    StartFade(old, iOldPosition, std::min({m_iFadeFrames, iOldLeft, iNewLeft}));
}

bool TPlaybackFeed::Fill(std::int16_t* pOut, unsigned long iFrames)
{
    const auto iChannels = static_cast<unsigned long>(m_iChannels);
    unsigned long iDone = 0;
    if (!m_bFading && !m_bEnded)
        TakeHanded();
    while (iDone < iFrames && !m_bEnded)
    {
        const bool bLoop = Looping();
        const unsigned long iLength = m_Current.iFrames;
        if (bLoop && !m_bFading && iLength != 0 && m_iPosition + WrapFrames(iLength) >= iLength)
            StartWrap();
        if (m_iPosition >= iLength)
        {
            if (!bLoop || iLength == 0)
            {
                m_bEnded = true;
                break;
            }
            // A hand-over's fade that began while not looping has reached the end: the new
            // sound starts over, the old one fades out where it is.
            m_iPosition = 0;
        }
        std::int16_t* pFrame = pOut + iDone * iChannels;
        const std::int16_t* pNew = m_Current.p + m_iPosition * iChannels;
        if (m_bFading)
        {
            for (unsigned long c = 0; c < iChannels; ++c)
            {
                const std::int16_t iOld = m_iFadingPosition < m_Fading.iFrames
                                              ? m_Fading.p[m_iFadingPosition * iChannels + c]
                                              : std::int16_t{0};
                pFrame[c] = Blend(iOld, pNew[c], m_iFadeDone, m_iFadeLength);
            }
            ++m_iFadingPosition;
            ++m_iPosition;
            ++iDone;
            if (++m_iFadeDone == m_iFadeLength)
            {
                m_bFading = false;
                m_iOldestInUse.store(m_Current.iSerial, std::memory_order_release);
                TakeHanded();
            }
            continue;
        }
        // Outside a fade, a run of frames is one copy up to the end of the buffer, or, while
        // looping, up to the wrap's fade.
        const unsigned long iEnd = bLoop ? iLength - WrapFrames(iLength) : iLength;
        const unsigned long iRun = std::min(iFrames - iDone, iEnd - m_iPosition);
        std::memcpy(pFrame, pNew, iRun * iChannels * sizeof(std::int16_t));
        m_iPosition += iRun;
        iDone += iRun;
    }
    std::memset(pOut + iDone * iChannels, 0, (iFrames - iDone) * iChannels * sizeof(std::int16_t));
    m_iFilled.fetch_add(iFrames, std::memory_order_acq_rel);
    return !m_bEnded;
}
