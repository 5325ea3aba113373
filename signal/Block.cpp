#include "signal/Block.h"

#include <algorithm>
#include <utility>

namespace
{
// The one element that out-of-range access yields when range checking is off.
double g_dScratch = 0.0;
} // namespace

Block::Block(const Block& bOper)
{
    SetSize(bOper.GetSize());
    if (m_iSize > 0)
        std::copy_n(bOper.Data(), m_iSize, Data());
}

Block::Block(Block&& bOper) noexcept
    : m_iSize(std::exchange(bOper.m_iSize, 0)), m_pData(std::move(bOper.m_pData)),
      m_dStart(bOper.m_dStart), m_dStep(bOper.m_dStep), m_eDomain(bOper.m_eDomain),
      m_bAux(bOper.m_bAux), m_bDoCheckRange(bOper.m_bDoCheckRange)
{
}

Block& Block::operator=(Block&& bOper) noexcept
{
    m_iSize = std::exchange(bOper.m_iSize, 0);
    m_pData = std::move(bOper.m_pData);
    m_dStart = bOper.m_dStart;
    m_dStep = bOper.m_dStep;
    m_eDomain = bOper.m_eDomain;
    m_bAux = bOper.m_bAux;
    m_bDoCheckRange = bOper.m_bDoCheckRange;
    return *this;
}

void Block::SetSize(int iSize)
{
    m_pData.reset();
    m_iSize = iSize;
    if (iSize > 0)
        m_pData.reset(new double[static_cast<std::size_t>(iSize)]());
    m_dStart = 0.0;
    m_dStep = 1.0;
    m_eDomain = dmTime;
    m_bAux = 0;
    m_bDoCheckRange = true;
}

bool Block::SetCheckRange(bool bCheck)
{
    return std::exchange(m_bDoCheckRange, bCheck);
}

double& Block::OutOfRange()
{
    KV_ASSERT(!m_bDoCheckRange);
    g_dScratch = 0.0;
    return g_dScratch;
}
