#pragma once

// The mixer's sum of its slots' channels, shared by the windows' mixer (slots held as Blocks of
// values) and the command line's passes in pieces (slots held as their 16-bit samples): each
// value starts at 0 and takes the terms that reach its frame in slot order, every addition
// formed in extended precision and stored as a double. Internal to synthesis/.

#include "base/KvAssert.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// One slot's channel of values as it enters the sum: its values, how many, and its factor.
struct TValueTerm
{
    const double* pValues;
    std::int32_t iLength;
    long double lFactor;

    double Value(std::int32_t i) const { return pValues[i]; }
};

// One slot's channel of 16-bit samples, every iStride-th one of pSamples.
struct TSampleTerm
{
    const std::int16_t* pSamples;
    std::int32_t iStride;
    std::int32_t iLength;
    long double lFactor;

    double Value(std::int32_t i) const
    {
        return pSamples[static_cast<std::size_t>(i) * static_cast<std::size_t>(iStride)];
    }
};

// Frames iFrom .. iEnd - 1 of the sum of exactly N terms into pOut[0 ..]. Every addition waits
// for the rounding of the one before it, so four elements are formed side by side, each by its
// own chain, for the processor to overlap.
template <int N, class TTerm>
void SumFixedTerms(const TTerm* const* apActive, double* pOut, std::int32_t iFrom,
                   std::int32_t iEnd)
{
    // Copies of the terms, which the stores into pOut cannot be taken to change.
    TTerm aTerms[N];
    for (int k = 0; k < N; ++k)
        aTerms[k] = *apActive[k];
    std::int32_t i = iFrom;
    for (; i + 4 <= iEnd; i += 4)
    {
        double d0 = 0.0, d1 = 0.0, d2 = 0.0, d3 = 0.0;
        for (int k = 0; k < N; ++k)
        {
            const TTerm& term = aTerms[k];
            const long double lFactor = term.lFactor;
            d0 = static_cast<double>(d0 + lFactor * term.Value(i));
            d1 = static_cast<double>(d1 + lFactor * term.Value(i + 1));
            d2 = static_cast<double>(d2 + lFactor * term.Value(i + 2));
            d3 = static_cast<double>(d3 + lFactor * term.Value(i + 3));
        }
        double* p = pOut + (i - iFrom);
        p[0] = d0;
        p[1] = d1;
        p[2] = d2;
        p[3] = d3;
    }
    for (; i < iEnd; ++i)
    {
        double dSum = 0.0;
        for (int k = 0; k < N; ++k)
            dSum = static_cast<double>(dSum + aTerms[k].lFactor * aTerms[k].Value(i));
        pOut[i - iFrom] = dSum;
    }
}

// Frames iFrom .. iTo - 1 of the sum of iTerms terms (at most five, the mixer's slots) into
// pOut[0 ..]. pOut may be one term's own values at iFrom: each is read before it is
// overwritten. The range is cut where a term ends, so that each run adds a fixed set of terms.
template <class TTerm>
void SumTerms(const TTerm* pTerms, int iTerms, double* pOut, std::int32_t iFrom, std::int32_t iTo)
{
    constexpr int MostTerms = 5;
    KV_ASSERT(iTerms <= MostTerms);
    std::int32_t iStart = iFrom;
    while (iStart < iTo)
    {
        const TTerm* apActive[MostTerms];
        int iActive = 0;
        std::int32_t iEnd = iTo;
        for (int k = 0; k < iTerms; ++k)
            if (pTerms[k].iLength > iStart)
            {
                apActive[iActive++] = &pTerms[k];
                iEnd = std::min(iEnd, pTerms[k].iLength);
            }
        double* pRun = pOut + (iStart - iFrom);
        switch (iActive)
        {
        case 0:
            std::fill(pRun, pOut + (iTo - iFrom), 0.0);
            return;
        case 1:
            SumFixedTerms<1>(apActive, pRun, iStart, iEnd);
            break;
        case 2:
            SumFixedTerms<2>(apActive, pRun, iStart, iEnd);
            break;
        case 3:
            SumFixedTerms<3>(apActive, pRun, iStart, iEnd);
            break;
        case 4:
            SumFixedTerms<4>(apActive, pRun, iStart, iEnd);
            break;
        default:
            SumFixedTerms<5>(apActive, pRun, iStart, iEnd);
            break;
        }
        iStart = iEnd;
    }
}
