#pragma once

#include "base/KvAssert.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

class TCanvas;

// How the elements of a Block are read: a real signal, the packed complex spectrum of a real
// signal (real parts in the lower half, imaginary parts in the upper half, the Nyquist value in
// place of bin 0's imaginary part), or a power spectrum occupying the lower half.
enum TDomain : std::uint8_t
{
    dmTime = 0,
    dmComp = 1,
    dmPower = 2
};

// Result of Block::GetExtremes; both indexes point at the first occurrence.
struct BlockExtremes
{
    double dMax = 0.0;
    double dMin = 0.0;
    std::int32_t iMax = 0;
    std::int32_t iMin = 0;
};

// ToDecibels gives a zero element the level of the smallest positive one below this bound; an
// element at or above it is no candidate for that floor.
inline constexpr double DecibelFloorBound = 1e38;

// Progress callback of Convolve: called before element iIndex of iSize; false stops the pass.
using TBlockProgress = bool (*)(void* pArg, int iIndex, int iSize);

// The numeric container of the whole system: a resizable, contiguous array of doubles that the
// block owns, with the abscissa of its first element, the step between elements and its domain.
// Every SetSize reallocates and zero-fills. Operations work in place and return the block so that
// calls chain. Held by value; never assigned by copy.
class Block
{
public:
    std::int32_t m_iSize = 0;

private:
    // Zero-filled storage from calloc: a large block then starts as untouched zero pages, so
    // resizing costs nothing until the elements are written (by as many threads as fill it).
    struct TFreeElements
    {
        void operator()(double* p) const { std::free(p); }
    };
    std::unique_ptr<double[], TFreeElements> m_pData;

public:
    double m_dStart = 0.0;
    double m_dStep = 1.0;
    TDomain m_eDomain = dmTime;
    std::uint8_t m_bAux = 0;
    bool m_bDoCheckRange = true;

    Block() = default;
    explicit Block(int iSize) { SetSize(iSize); }
    // Copies the elements only; the attributes take their defaults.
    Block(const Block& bOper);
    Block(Block&& bOper) noexcept;
    Block& operator=(Block&& bOper) noexcept;
    Block& operator=(const Block&) = delete;
    virtual ~Block() = default;

    // Throws std::bad_alloc when the elements do not fit in memory; the block is then empty.
    void SetSize(int iSize);
    // As SetSize, but the elements are left unset: for a caller that writes every one of them
    // before anything reads them, so that a large block is not cleared twice. A block that
    // already has iSize elements keeps its storage, whose pages are then already in memory: a
    // render into the same blocks again does not fault in hundreds of megabytes afresh.
    void SetSizeForOverwrite(int iSize);
    int GetSize() const { return m_iSize; }
    bool SetCheckRange(bool bCheck);

    double& operator[](int i)
    {
        if (i >= 0 && i < m_iSize)
            return m_pData[static_cast<std::size_t>(i)];
        return OutOfRange();
    }
    double operator[](int i) const { return const_cast<Block&>(*this)[i]; }

    // The raw elements, for loops that have already checked their range.
    double* Data() { return m_pData.get(); }
    const double* Data() const { return m_pData.get(); }

    // Range operations: iKd first index, iKf last index inclusive, negative iKf = the end of
    // the natural extent (the lower half for dmPower).
    void NormalizeRange(int& iKd, int& iKf) const;
    Block& Fill(double dValue, int iKd = 0, int iKf = -1);
    Block& CopyRange(const Block& bOper, int iKd, int iKf, int iKn);
    Block& AddScalar(double dValue);
    Block& RemoveMean();
    double GetMean(int iKd = 0, int iKf = -1) const;
    double GetSum(int iKd = 0, int iKf = -1) const;
    double GetDeviation(int iKd = 0, int iKf = -1) const;
    void GetExtremes(BlockExtremes& result, int iKd = 0, int iKf = -1) const;

    Block& operator+=(const Block& bOper);
    Block& operator-=(const Block& bOper);
    Block& operator*=(const Block& bOper);
    Block& operator/=(const Block& bOper);
    Block& ScaleBy(double dFactor);
    Block& SignedRoot();
    Block& Abs();
    Block& Clip(double dA, double dB);
    Block& Maximum(const Block& bOper);
    Block& Difference();
    Block& CumulativeSum();
    Block& FillGapsLinear();
    Block& FillGapsSmooth(bool bCircular);
    Block& Histogram(Block& bHistogram, int iKd = 0, int iKf = -1) const;
    Block& Convolve(Block& bKernel, TBlockProgress pProgress, void* pArg, int nCalls);

    // Transform and spectra.
    Block& Spectrum(bool bSmooth, bool bDecibels);
    Block& ForwardFft();
    Block& InverseFft();
    Block& SmoothSpectrum();
    Block& PowerSpectrum();
    Block& ToDecibels();
    Block& FromDecibels();
    Block& MultiplyTransfer(const Block& nt);
    void AmplitudePhase(Block& bAmplitude, Block& bPhase) const;
    Block& FromPolar(const Block& bAmplitude, const Block& bPhase);

    // Block file ("BLOW").
    bool Save(const std::string& name) const;
    bool Load(const std::string& name, int iStart = 0, int iCount = -1);

    // Plotting into a canvas rectangle.
    void Plot(TCanvas& canvas, int iLeft, int iTop, int iRight, int iBottom, int kd, int kf,
              double dLow, double dHigh, int nCols, int nRows, bool bLogLabels) const;
    void PlotImage(TCanvas& canvas, int iWidth, int iHeight, double dLow, double dHigh, int nCols,
                   int nRows) const;

private:
    double& OutOfRange();
    // What every resize starts from: time domain from 0 in steps of 1, no mark, range checks on.
    void ResetDescription();
    // A failed allocation: leaves the block empty and throws std::bad_alloc.
    [[noreturn]] void ThrowEmpty();
};

// The first 32 bytes of a block file as the reader sees them.
struct BlockFileHeader
{
    char magic[4] = {};
    std::int32_t iCount = 0;
    std::int32_t iHeaderSize = 0;
    double dStart = 0.0;
    double dStep = 0.0;
    std::uint8_t eDomain = 0;
    std::uint8_t bAux = 0;
    bool bValid = false;

    explicit BlockFileHeader(const std::string& name);
};

// The common half-range of two blocks: the larger magnitude of their joint extremes.
double StereoScale(const Block& first, const Block& second);
// The stereo preview: the second block in the upper half, the first in the lower half, one scale.
void DrawStereo(TCanvas& canvas, int iWidth, int iHeight, const Block& first, const Block& second);
