#include "signal/BLOFFT.h"

#include "signal/Block.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace
{
constexpr double pi = std::numbers::pi;
// sqrt(0.5) to 15 digits, as the butterflies at pi/4 and 3 pi/4 have always used it.
constexpr double r = 0.707106781186548;

// One thread's tables: built for one block size N and one direction, kept while consecutive
// transforms on this thread use the same size and direction. Each thread has its own set, so
// transforms may run on several threads at once and still see exactly the values a single
// thread would (the tables depend only on N and the direction, never on the history).
struct TFftTables
{
    int iSize = 0;         // N of the block that built them; 0 when there are none
    bool bInverse = false; // false: forward layout (N/2 entries filled), true: inverse (N)
    std::vector<double> SinTable;
    std::vector<double> CosTable;
    // Forward only: the split step's twiddles (cos(pi k / h), -sin(pi k / h)). Even k come
    // from the tables; odd k are the sine and cosine calls the split step would otherwise make
    // on every transform, made once per size instead.
    std::vector<double> SplitCos;
    std::vector<double> SplitSin;
    // Work arrays, sized once per table size; every entry a transform reads it writes first.
    std::vector<double> dr;
    std::vector<double> di;
    std::vector<double> RealDummy;
    std::vector<double> ImagDummy;
};

TFftTables& ThreadTables()
{
    thread_local TFftTables tables;
    // Declared after the tables, so it is destroyed first and still finds them.
    thread_local CTablesKiller killer;
    return tables;
}

// Every butterfly of one twiddle in one stage: t = w times element p + b, then element p + b
// becomes element p - t and element p becomes element p + t.
template <class TTwiddle>
inline void Butterflies(double* re, double* im, int j, int b, int n, TTwiddle twiddle)
{
    for (int p = j; p < n; p += 2 * b)
    {
        double tr;
        double ti;
        twiddle(re[p + b], im[p + b], tr, ti);
        re[p + b] = re[p] - tr;
        im[p + b] = im[p] - ti;
        re[p] = re[p] + tr;
        im[p] = im[p] + ti;
    }
}

void BuildTables(TFftTables& t, int N, bool bInverse)
{
    const auto iEntries = static_cast<std::size_t>(N);
    const int h = N / 2;
    const auto iHalf = static_cast<std::size_t>(h);
    t.SinTable.assign(iEntries, 0.0);
    t.CosTable.assign(iEntries, 0.0);
    MakeTables(bInverse ? N : h, t.SinTable.data(), t.CosTable.data());
    if (bInverse)
    {
        t.SplitCos.clear();
        t.SplitSin.clear();
    }
    else
    {
        t.SplitCos.assign(iHalf, 0.0);
        t.SplitSin.assign(iHalf, 0.0);
        for (int k = 0; k < h; ++k)
        {
            const auto i = static_cast<std::size_t>(k);
            if (k % 2 == 0)
            {
                t.SplitCos[i] = t.CosTable[i / 2];
                t.SplitSin[i] = t.SinTable[i / 2];
            }
            else
            {
                t.SplitCos[i] = std::cos(pi * k / h);
                t.SplitSin[i] = -std::sin(pi * k / h);
            }
        }
    }
    t.dr.assign(iEntries, 0.0);
    t.di.assign(iEntries, 0.0);
    t.RealDummy.assign(iHalf + 1, 0.0);
    t.ImagDummy.assign(iHalf + 1, 0.0);
    t.iSize = N;
    t.bInverse = bInverse;
}
} // namespace

int ExactLog2(int N)
{
    int M = 0;
    while (M < 30 && (1 << M) < N)
        ++M;
    KV_ASSERT((1 << M) == N);
    return M;
}

void MakeTables(int T, double* SinTable, double* CosTable)
{
    const double cd = std::cos(2 * pi / T);
    const double sd = -std::sqrt(1 - cd * cd);
    double c = 1.0;
    double s = 0.0;
    for (int i = 0; i < T; ++i)
    {
        CosTable[i] = c;
        SinTable[i] = s;
        const double cNext = c * cd - s * sd;
        s = c * sd + s * cd;
        c = cNext;
    }
}

void BitReverse(int n, double* re, double* im)
{
    int j = 0;
    for (int i = 0; i < n - 1; ++i)
    {
        if (i < j)
        {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        int k = n / 2;
        while (k <= j)
        {
            j -= k;
            k /= 2;
        }
        j += k;
    }
}

void ComplexFft(int M, int n, bool bInverse, double* re, double* im, const double* SinTable,
                const double* CosTable)
{
    BitReverse(n, re, im);
    if (bInverse)
        for (int i = 0; i < n; ++i)
            im[i] = -im[i];

    for (int s = 1; s <= M; ++s)
    {
        const int b = 1 << (s - 1);
        const int iSpan = 2 * b;
        const int a = n / iSpan;
        for (int j = 0; j < b; ++j)
        {
            // The twiddle e^(-i pi j / b); four angles need no table and fewer products.
            if (j == 0)
                Butterflies(re, im, j, b, n,
                            [](double x, double y, double& tr, double& ti)
                            {
                                tr = x;
                                ti = y;
                            });
            else if (s > 2 && j == b / 4) // r (1 - i)
                Butterflies(re, im, j, b, n,
                            [](double x, double y, double& tr, double& ti)
                            {
                                tr = r * (x + y);
                                ti = r * (y - x);
                            });
            else if (s > 1 && j == b / 2) // -i
                Butterflies(re, im, j, b, n,
                            [](double x, double y, double& tr, double& ti)
                            {
                                tr = y;
                                ti = -x;
                            });
            else if (s > 2 && j == 3 * b / 4) // -r (1 + i)
                Butterflies(re, im, j, b, n,
                            [](double x, double y, double& tr, double& ti)
                            {
                                tr = r * (y - x);
                                ti = -r * (x + y);
                            });
            else
            {
                const double c = CosTable[a * j];
                const double sn = SinTable[a * j];
                Butterflies(re, im, j, b, n,
                            [c, sn](double x, double y, double& tr, double& ti)
                            {
                                tr = c * x - sn * y;
                                ti = c * y + sn * x;
                            });
            }
        }
    }

    // For the inverse the negative factor on the imaginary parts conjugates the result back.
    const double c = (bInverse ? -1.0 : 1.0) / std::sqrt(n);
    const double cAbs = std::fabs(c);
    for (int i = 0; i < n; ++i)
    {
        re[i] *= cAbs;
        im[i] *= c;
    }
}

void RealSplit(int h, const double* SplitCos, const double* SplitSin, double* re, double* im,
               double* RealDummy, double* ImagDummy)
{
    const double dRoot2 = std::sqrt(2.0);
    RealDummy[0] = (re[0] + im[0]) / dRoot2;
    RealDummy[h] = (re[0] - im[0]) / dRoot2;
    ImagDummy[0] = 0.0;
    ImagDummy[h] = 0.0;
    for (int k = 1; k < h; ++k)
    {
        const double A = re[k];
        const double B = im[k];
        const double C = re[h - k];
        const double D = im[h - k];
        const double c = SplitCos[k];
        const double s = SplitSin[k];
        RealDummy[k] = ((A + C) + c * (B + D) + s * (A - C)) / dRoot2;
        ImagDummy[k] = ((B - D) + s * (B + D) - c * (A - C)) / dRoot2;
    }
    std::copy_n(RealDummy, h + 1, re);
    std::copy_n(ImagDummy, h + 1, im);
}

void FreeTables()
{
    TFftTables& t = ThreadTables();
    if (t.iSize > 0)
        t = TFftTables();
    t.iSize = 0;
}

CTablesKiller::~CTablesKiller()
{
    FreeTables();
}

// ---- The block transform --------------------------------------------------------------------

Block& Block::ForwardFft()
{
    const int N = m_iSize;
    // The whole size must be a power of two, not only its half: an odd size would leave its
    // last sample out of the transform.
    ExactLog2(N);
    const int h = N / 2;
    const int M = ExactLog2(h);

    TFftTables& t = ThreadTables();
    if (t.iSize != N || t.bInverse)
        BuildTables(t, N, false);
    double* dr = t.dr.data();
    double* di = t.di.data();

    double* x = Data();
    double q = 0.0; // the Nyquist bin: the alternating sum of the samples
    for (int m = 0; m < h; ++m)
    {
        dr[m] = x[2 * m];
        di[m] = x[2 * m + 1];
        q += x[2 * m] - x[2 * m + 1];
    }
    ComplexFft(M, h, false, dr, di, t.SinTable.data(), t.CosTable.data());
    RealSplit(h, t.SplitCos.data(), t.SplitSin.data(), dr, di, t.RealDummy.data(),
              t.ImagDummy.data());
    std::copy_n(dr, h, x);
    std::copy_n(di, h, x + h);

    m_dStep = 1 / (N * m_dStep);
    m_eDomain = dmComp;
    x[0] = 2 * x[0];
    x[h] = 2 * q / std::sqrt(N);
    return *this;
}

Block& Block::InverseFft()
{
    const int N = m_iSize;
    const int M = ExactLog2(N);
    const int h = N / 2;

    TFftTables& t = ThreadTables();
    if (t.iSize != N || !t.bInverse)
        BuildTables(t, N, true);
    double* dr = t.dr.data();
    double* di = t.di.data();

    double* x = Data();
    const double a = x[h] / std::sqrt(N) / 2;
    x[0] = x[0] / 2;
    std::copy_n(x, h, dr);
    std::copy_n(x + h, N - h, di);
    // The complex transform runs over all N points: the upper half of its input is zero.
    std::fill(dr + h, dr + N, 0.0);
    std::fill(di + (N - h), di + N, 0.0);
    ComplexFft(M, N, true, dr, di, t.SinTable.data(), t.CosTable.data());
    for (int n = 0; n < N; ++n)
        x[n] = n % 2 == 0 ? dr[n] + a : dr[n] - a;

    m_dStep = 1 / (N * m_dStep);
    m_eDomain = dmTime;
    return *this;
}

// ---- Spectra --------------------------------------------------------------------------------

namespace
{
// 0.5 x[k] - 0.25 (x[k-1] + x[k+1]) from the old values, zero beyond both ends.
void SmoothHalf(double* x, int n)
{
    double dPrevious = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const double dOld = x[k];
        const double dNext = k + 1 < n ? x[k + 1] : 0.0;
        x[k] = 0.5 * dOld - 0.25 * (dPrevious + dNext);
        dPrevious = dOld;
    }
}
} // namespace

Block& Block::Spectrum(bool bSmooth, bool bDecibels)
{
    ForwardFft();
    if (bSmooth)
        SmoothSpectrum();
    PowerSpectrum();
    if (bDecibels)
        ToDecibels();
    return *this;
}

Block& Block::SmoothSpectrum()
{
    // clang-format off
    KV_ASSERT(m_eDomain==dmComp);
    // clang-format on
    // A Hann window applied in the frequency domain, on the real and the imaginary half alike.
    const int h = m_iSize / 2;
    SmoothHalf(Data(), h);
    SmoothHalf(Data() + h, m_iSize - h);
    return *this;
}

Block& Block::PowerSpectrum()
{
    const int h = m_iSize / 2;
    double* x = Data();
    for (int k = 0; k < h; ++k)
        x[k] = x[k] * x[k] + x[h + k] * x[h + k];
    Fill(0.0, h, -1);
    m_eDomain = dmPower;
    return *this;
}

Block& Block::ToDecibels()
{
    // Non-positive elements get a floor: the level of the smallest positive element of the
    // block, found once, at the first non-positive element. The search looks at the values as
    // they were before this pass (the elements already passed are tracked as they go), so that
    // the floor is a level and never the logarithm of a level already converted.
    double* x = Data();
    bool bHaveFloor = false;
    double dFloor = 0.0;
    double dSmallestPassed = DecibelFloorBound;
    for (int i = 0; i < m_iSize; ++i)
    {
        if (x[i] > 0.0)
        {
            dSmallestPassed = std::min(dSmallestPassed, x[i]);
            x[i] = 10 * std::log10(x[i]);
            continue;
        }
        if (!bHaveFloor)
        {
            double dSmallest = dSmallestPassed;
            for (int j = i + 1; j < m_iSize; ++j)
                if (x[j] > 0.0 && x[j] < dSmallest)
                    dSmallest = x[j];
            if (dSmallest == DecibelFloorBound)
                return *this; // nothing positive: this element and all after it stay
            dFloor = std::log10(dSmallest);
            bHaveFloor = true;
        }
        x[i] = 10 * dFloor;
    }
    return *this;
}

Block& Block::FromDecibels()
{
    double* x = Data();
    for (int i = 0; i < m_iSize; ++i)
        x[i] = std::pow(10.0, x[i] / 10);
    return *this;
}

Block& Block::MultiplyTransfer(const Block& nt)
{
    KV_ASSERT(nt.GetSize() == m_iSize);
    // This bin times the conjugate of nt's bin; bin 0 pairs element 0 with element N/2 as
    // the layout stores them.
    const int h = m_iSize / 2;
    double* x = Data();
    const double* y = nt.Data();
    for (int k = 0; k < h; ++k)
    {
        const double d = x[k];
        const double b = x[h + k];
        const double a = y[k];
        const double c = y[h + k];
        x[k] = a * d + b * c;
        x[h + k] = a * b - c * d;
    }
    return *this;
}

void Block::AmplitudePhase(Block& bAmplitude, Block& bPhase) const
{
    const int h = m_iSize / 2;
    if (bAmplitude.GetSize() != h)
        bAmplitude.SetSize(h);
    if (bPhase.GetSize() != h)
        bPhase.SetSize(h);
    const double* x = Data();
    double* pAmplitude = bAmplitude.Data();
    double* pPhase = bPhase.Data();
    for (int k = 0; k < h; ++k)
    {
        const double re = x[k];
        const double im = x[h + k];
        pAmplitude[k] = std::sqrt(re * re + im * im);
        pPhase[k] = re == 0.0 && im == 0.0 ? 0.0 : std::atan2(-im, re) * 180 / pi;
    }
    bAmplitude.m_dStart = bPhase.m_dStart = m_dStart;
    bAmplitude.m_dStep = bPhase.m_dStep = m_dStep;
}

Block& Block::FromPolar(const Block& bAmplitude, const Block& bPhase)
{
    const int nk = bAmplitude.GetSize();
    KV_ASSERT(bPhase.GetSize() == nk);
    if (m_iSize != 2 * nk)
        SetSize(2 * nk);
    const double* pAmplitude = bAmplitude.Data();
    const double* pPhase = bPhase.Data();
    double* x = Data();
    for (int k = 0; k < nk; ++k)
    {
        const double dAngle = pPhase[k] * pi / 180;
        x[k] = pAmplitude[k] * std::cos(dAngle);
        x[nk + k] = -pAmplitude[k] * std::sin(dAngle);
    }
    return *this;
}
