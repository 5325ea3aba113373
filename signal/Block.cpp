#include "signal/Block.h"

#include "base/LargeMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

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

void Block::SetSizeForOverwrite(int iSize)
{
    if (iSize != m_iSize || (iSize > 0 && !m_pData))
    {
        m_pData.reset();
        m_iSize = iSize;
        if (iSize > 0)
        {
            const std::size_t iBytes = static_cast<std::size_t>(iSize) * sizeof(double);
            void* pElements = std::malloc(iBytes);
            if (pElements == nullptr)
                ThrowEmpty();
            AdviseHugePages(pElements, iBytes);
            m_pData.reset(static_cast<double*>(pElements));
        }
    }
    ResetDescription();
}

void Block::SetSize(int iSize)
{
    m_pData.reset();
    m_iSize = iSize;
    if (iSize > 0)
    {
        void* pElements = std::calloc(static_cast<std::size_t>(iSize), sizeof(double));
        if (pElements == nullptr)
            ThrowEmpty();
        AdviseHugePages(pElements, static_cast<std::size_t>(iSize) * sizeof(double));
        m_pData.reset(static_cast<double*>(pElements));
    }
    ResetDescription();
}

void Block::ThrowEmpty()
{
    // Whoever catches the failure finds an empty block, never a size without storage behind it.
    m_iSize = 0;
    ResetDescription();
    throw std::bad_alloc();
}

void Block::ResetDescription()
{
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

// ---- Ranges ---------------------------------------------------------------------------------

void Block::NormalizeRange(int& iKd, int& iKf) const
{
    if (iKf < 0)
        iKf = m_eDomain == dmPower ? (m_iSize - 1) >> 1 : m_iSize - 1;
    // Both ends must lie inside the block, so that the loops never run outside the storage. The
    // report gives the block library's fixed assertion text, but the test is stricter than that
    // text reads: it also refuses a negative first index, and a last index past the end when
    // iKd < iKf. A reversed range inside the block is accepted and touches nothing.
    if (iKd < 0 || iKd >= m_iSize || iKf >= m_iSize)
        KvAssertFailed("iKd<m_iSize && iKf<m_iSize || iKd<iKf", __FILE__, __LINE__);
}

Block& Block::Fill(double dValue, int iKd, int iKf)
{
    NormalizeRange(iKd, iKf);
    double* p = Data();
    for (int i = iKd; i <= iKf; ++i)
        p[i] = dValue;
    return *this;
}

Block& Block::CopyRange(const Block& bOper, int iKd, int iKf, int iKn)
{
    NormalizeRange(iKd, iKf);
    // clang-format off
    KV_ASSERT(iKf-iKd+iKn<m_iSize && iKn>=0 && iKd<=iKf);
    // clang-format on
    // The source range must exist in bOper as well; reading past its end would copy garbage.
    KV_ASSERT(iKf < bOper.m_iSize);
    std::memmove(Data() + iKn, bOper.Data() + iKd,
                 static_cast<std::size_t>(iKf - iKd + 1) * sizeof(double));
    return *this;
}

Block& Block::AddScalar(double dValue)
{
    double* p = Data();
    for (int i = 0; i < m_iSize; ++i)
        p[i] += dValue;
    return *this;
}

Block& Block::RemoveMean()
{
    return AddScalar(-GetMean(0, -1));
}

double Block::GetSum(int iKd, int iKf) const
{
    NormalizeRange(iKd, iKf);
    const double* p = Data();
    double dSum = 0.0;
    for (int i = iKd; i <= iKf; ++i)
        dSum += p[i];
    return dSum;
}

double Block::GetMean(int iKd, int iKf) const
{
    NormalizeRange(iKd, iKf);
    return GetSum(iKd, iKf) / (iKf - iKd + 1);
}

double Block::GetDeviation(int iKd, int iKf) const
{
    NormalizeRange(iKd, iKf);
    const double dMean = GetMean(iKd, iKf);
    const double* p = Data();
    double dSquares = 0.0;
    for (int i = iKd; i <= iKf; ++i)
        dSquares += (p[i] - dMean) * (p[i] - dMean);
    return std::sqrt(dSquares / (iKf - iKd));
}

void Block::GetExtremes(BlockExtremes& result, int iKd, int iKf) const
{
    NormalizeRange(iKd, iKf);
    const double* p = Data();
    BlockExtremes found{p[iKd], p[iKd], iKd, iKd};
    // Strict comparisons keep the first occurrence of either extreme.
    for (int i = iKd + 1; i <= iKf; ++i)
    {
        if (p[i] < found.dMin)
        {
            found.dMin = p[i];
            found.iMin = i;
        }
        else if (p[i] > found.dMax)
        {
            found.dMax = p[i];
            found.iMax = i;
        }
    }
    result = found;
}

// ---- Element-wise arithmetic ----------------------------------------------------------------

Block& Block::operator+=(const Block& bOper)
{
    // clang-format off
    KV_ASSERT(m_iSize==bOper.m_iSize);
    // clang-format on
    double* p = Data();
    const double* q = bOper.Data();
    for (int i = 0; i < m_iSize; ++i)
        p[i] += q[i];
    return *this;
}

Block& Block::operator-=(const Block& bOper)
{
    // clang-format off
    KV_ASSERT(m_iSize==bOper.m_iSize);
    // clang-format on
    double* p = Data();
    const double* q = bOper.Data();
    for (int i = 0; i < m_iSize; ++i)
        p[i] -= q[i];
    return *this;
}

Block& Block::operator*=(const Block& bOper)
{
    // clang-format off
    KV_ASSERT(m_iSize==bOper.m_iSize);
    // clang-format on
    double* p = Data();
    const double* q = bOper.Data();
    if (m_eDomain == dmComp && bOper.m_eDomain == dmComp)
    {
        // Bin by bin on the packed halves; bin 0 pairs element 0 with element N/2 as stored.
        const int h = m_iSize / 2;
        for (int k = 0; k < h; ++k)
        {
            const double a = p[k];
            const double b = p[h + k];
            const double c = q[k];
            const double d = q[h + k];
            p[k] = a * c - b * d;
            p[h + k] = a * d + b * c;
        }
        return *this;
    }
    for (int i = 0; i < m_iSize; ++i)
        p[i] *= q[i];
    return *this;
}

Block& Block::operator/=(const Block& bOper)
{
    // clang-format off
    KV_ASSERT(m_iSize==bOper.m_iSize);
    // clang-format on
    double* p = Data();
    const double* q = bOper.Data();
    for (int i = 0; i < m_iSize; ++i)
        p[i] = q[i] == 0.0 ? 0.0 : p[i] / q[i];
    return *this;
}

Block& Block::ScaleBy(double dFactor)
{
    double* p = Data();
    for (int i = 0; i < m_iSize; ++i)
        p[i] *= dFactor;
    return *this;
}

Block& Block::SignedRoot()
{
    double* p = Data();
    for (int i = 0; i < m_iSize; ++i)
        p[i] = p[i] >= 0.0 ? std::sqrt(p[i]) : -std::sqrt(-p[i]);
    return *this;
}

Block& Block::Abs()
{
    double* p = Data();
    for (int i = 0; i < m_iSize; ++i)
        p[i] = std::fabs(p[i]);
    return *this;
}

Block& Block::Clip(double dA, double dB)
{
    const double dUpper = std::max(dA, dB);
    const double dLower = std::min(dA, dB);
    double* p = Data();
    for (int i = 0; i < m_iSize; ++i)
    {
        if (dUpper == dLower || p[i] > dUpper)
            p[i] = dUpper;
        else if (p[i] < dLower)
            p[i] = dLower;
    }
    return *this;
}

Block& Block::Maximum(const Block& bOper)
{
    // Reading past the end of a shorter bOper would compare with garbage.
    KV_ASSERT(bOper.m_iSize >= m_iSize);
    double* p = Data();
    const double* q = bOper.Data();
    for (int i = 0; i < m_iSize; ++i)
        p[i] = std::max(p[i], q[i]);
    return *this;
}

// ---- Small signal utilities -----------------------------------------------------------------

Block& Block::Difference()
{
    double* p = Data();
    for (int i = m_iSize - 1; i >= 1; --i)
        p[i] -= p[i - 1];
    if (m_iSize > 0)
        p[0] = 0.0;
    return *this;
}

Block& Block::CumulativeSum()
{
    double* p = Data();
    double dSum = 0.0;
    for (int i = 0; i < m_iSize; ++i)
    {
        dSum += p[i];
        p[i] = dSum;
    }
    return *this;
}

namespace
{
// Bridges the zeros strictly between indexes i0 and i1 (i1 may run past the end of the block,
// for the ring case; indexes wrap) from value b to value c along the given shape of t in 0..1.
template <class TShape>
void BridgeGap(double* p, int iSize, int i0, int i1, double b, double c, TShape shape)
{
    for (int i = i0 + 1; i < i1; ++i)
    {
        const double t = static_cast<double>(i - i0) / (i1 - i0);
        p[i % iSize] = b + (c - b) * shape(t);
    }
}

template <class TShape> void FillGaps(double* p, int iSize, bool bCircular, TShape shape)
{
    int iFirst = -1;
    int iPrevious = -1;
    for (int i = 0; i < iSize; ++i)
    {
        if (p[i] == 0.0)
            continue;
        if (iPrevious < 0)
            iFirst = i;
        else if (i - iPrevious > 1)
            BridgeGap(p, iSize, iPrevious, i, p[iPrevious], p[i], shape);
        iPrevious = i;
    }
    // On a ring the zeros after the last and before the first non-zero element are one gap.
    if (bCircular && iFirst >= 0 && iFirst + iSize - iPrevious > 1)
        BridgeGap(p, iSize, iPrevious, iFirst + iSize, p[iPrevious], p[iFirst], shape);
}
} // namespace

Block& Block::FillGapsLinear()
{
    FillGaps(Data(), m_iSize, false, [](double t) { return t; });
    return *this;
}

Block& Block::FillGapsSmooth(bool bCircular)
{
    FillGaps(Data(), m_iSize, bCircular, [](double t) { return 3 * t * t - 2 * t * t * t; });
    return *this;
}

Block& Block::Histogram(Block& bHistogram, int iKd, int iKf) const
{
    NormalizeRange(iKd, iKf);
    const double dTop = bHistogram.GetSize() - 1;
    const double* p = Data();
    for (int i = iKd; i <= iKf; ++i)
    {
        double dBin = (p[i] - bHistogram.m_dStart) / bHistogram.m_dStep;
        // Limited first, then truncated; a value that is no number counts in the first bin.
        if (!(dBin > 0.0))
            dBin = 0.0;
        if (dBin > dTop)
            dBin = dTop;
        bHistogram[static_cast<int>(dBin)] += 1.0;
    }
    return bHistogram;
}

Block& Block::Convolve(Block& bKernel, TBlockProgress pProgress, void* pArg, int nCalls)
{
    const int K = bKernel.GetSize();
    const int H = K / 2;
    const double* pKernel = bKernel.Data();
    // An even kernel reaches one element past its end; that element counts as zero, which is
    // what the kernel's switched-off range check stands for while the pass runs.
    bKernel.SetCheckRange(false);
    const std::vector<double> old(Data(), Data() + m_iSize);
    const int iEvery = nCalls > 0 ? std::max(1, m_iSize / nCalls) : 0;
    double* p = Data();
    for (int i = 0; i < m_iSize; ++i)
    {
        if (pProgress != nullptr && iEvery > 0 && i % iEvery == 0 && !pProgress(pArg, i, m_iSize))
            break;
        double dSum = 0.0;
        for (int j = -H; j <= H; ++j)
        {
            const int iSource = i + j;
            const int iTap = H - j;
            if (iSource < 0 || iSource >= m_iSize || iTap >= K)
                continue;
            dSum += pKernel[iTap] * old[static_cast<std::size_t>(iSource)];
        }
        p[i] = dSum;
    }
    bKernel.SetCheckRange(true);
    return *this;
}
