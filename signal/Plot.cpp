// Plotting blocks into a canvas: the general curve plot and the stereo preview of a result.

#include "signal/Block.h"
#include "signal/Canvas.h"
#include "signal/FloatText.h"

#include <algorithm>
#include <cmath>

namespace
{
// Pixel coordinates are reals truncated toward zero. Values far outside any picture (a value
// beyond the given scale, an overflowing product) are held a million pixels out, where the
// line towards them looks the same, instead of overflowing the conversion.
constexpr double PixelLimit = 1 << 20;

int Truncate(double d)
{
    if (std::isnan(d))
        return 0;
    return static_cast<int>(std::clamp(d, -PixelLimit, PixelLimit));
}

// The last element a plot of the whole block shows: the lower half of a power spectrum.
int LastPlotted(const Block& block)
{
    return block.m_eDomain == dmPower ? block.m_iSize / 2 - 1 : block.m_iSize - 1;
}

// A plot needs two elements; the preview shows silver where a block has fewer.
bool CanPlot(const Block& block)
{
    return block.m_iSize > 0 && LastPlotted(block) >= 1;
}
} // namespace

void Block::Plot(TCanvas& canvas, int iLeft, int iTop, int iRight, int iBottom, int kd, int kf,
                 double dLow, double dHigh, int nCols, int nRows, bool bLogLabels) const
{
    KV_ASSERT(m_iSize);
    if (kf < 0)
        kf = LastPlotted(*this);
    KV_ASSERT(kd < kf);
    NormalizeRange(kd, kf); // both ends inside the block

    canvas.SetBrushColor(clWhite);
    canvas.FillRect(iLeft, iTop, iRight, iBottom);
    canvas.SetPenColor(clBlack);

    // A label strip of the text height plus 4 at the top and at the bottom; the plot between.
    const int m = canvas.TextHeight("0") + 4;
    const int W = iRight - iLeft;
    const int H = iBottom - iTop;
    const int iPlotTop = iTop + m;
    const int iPlotBottom = iBottom - m;

    canvas.SetBrushColor(clSilver);
    if (nCols != 0 || nRows != 0)
    {
        canvas.FrameRect(iLeft, iPlotTop, iRight, iPlotBottom);
        canvas.SetBrushColor(clWhite);
    }
    else
        canvas.FillRect(iLeft, iPlotTop, iRight, iPlotBottom);

    const bool bAutomatic = dLow == dHigh;
    if (bAutomatic)
    {
        BlockExtremes extremes;
        GetExtremes(extremes, 0, -1);
        dLow = extremes.dMin;
        dHigh = extremes.dMax;
    }

    canvas.SetPenStyle(psDot);
    canvas.SetPenColor(clGray);
    for (int i = 1; i < nRows; ++i)
    {
        const int y = iPlotTop + Truncate(static_cast<double>(H - 2 * m) / nRows * i);
        canvas.MoveTo(iLeft, y);
        canvas.LineTo(iRight, y);
    }
    for (int i = 1; i < nCols; ++i)
    {
        const int x = iLeft + Truncate(static_cast<double>(W) / nCols * i);
        canvas.MoveTo(x, iPlotTop);
        canvas.LineTo(x, iPlotBottom);
    }
    canvas.SetPenStyle(psSolid);

    if (dHigh != dLow)
    {
        // Both scales are single-precision, as the pixel positions have always been computed.
        const auto xs = static_cast<float>(static_cast<double>(W) / (kf - kd));
        auto ys = static_cast<float>((H - 2 * m) / (dHigh - dLow));
        const bool bMarks = xs > 3.0f;

        if (dHigh * dLow < 0)
        {
            canvas.SetPenColor(clGray);
            if (bAutomatic)
            {
                const double S = std::max(std::fabs(dLow), std::fabs(dHigh));
                dHigh = S;
                dLow = -S;
                ys = static_cast<float>((H - 2 * m) / (dHigh - dLow));
            }
            // A scale too wide or too narrow for single precision leaves nothing to draw.
            if (std::isfinite(ys) && ys != 0.0f)
            {
                const int y = Truncate(dHigh * ys) + iPlotTop;
                canvas.MoveTo(iLeft, y);
                canvas.LineTo(iRight, y);
            }
        }

        canvas.SetPenColor(clBlack);
        if (std::isfinite(ys) && ys != 0.0f)
        {
            const double* p = Data();
            auto X = [&](int k)
            { return Truncate(static_cast<float>(k - kd) * xs + static_cast<float>(iLeft)); };
            auto Y = [&](double v) { return Truncate((dHigh - v) * ys + iPlotTop); };

            if (kf - kd + 1 < W)
            {
                for (int k = kd; k <= kf; ++k)
                {
                    const int x = X(k);
                    const int y = Y(p[k]);
                    if (k == kd)
                        canvas.MoveTo(x, y);
                    else
                        canvas.LineTo(x, y);
                    if (bMarks)
                        canvas.Ellipse(x - 2, y - 2, x + 2, y + 2);
                }
            }
            else
            {
                // One stroke per pixel column from the column's largest to its smallest value.
                // Each column starts at the last element of the one before, so the extremes of
                // all columns together take one pass over the elements.
                int iFrom = kd;
                for (int c = 0; c < W; ++c)
                {
                    const double dEnd = static_cast<double>(static_cast<float>(c + 1) / xs) + 0.5;
                    const int e = kd + static_cast<int>(std::min<double>(dEnd, kf - kd));
                    double dMax = p[iFrom];
                    double dMin = p[iFrom];
                    for (int i = iFrom + 1; i <= e; ++i)
                    {
                        if (p[i] < dMin)
                            dMin = p[i];
                        else if (p[i] > dMax)
                            dMax = p[i];
                    }
                    iFrom = std::max(iFrom, e);
                    const int yMax = Y(dMax);
                    int yMin = Y(dMin);
                    if (yMin == yMax)
                        ++yMin;
                    canvas.MoveTo(iLeft + c, yMax);
                    canvas.LineTo(iLeft + c, yMin);
                }
            }
        }
    }

    // The label strips are cleared again: curve and marks may have run into them.
    canvas.SetBrushColor(clWhite);
    canvas.FillRect(iLeft, iTop, iRight, iTop + m);
    canvas.FillRect(iLeft, iBottom - m + 1, iRight, iBottom);

    if (!bAutomatic)
    {
        if (bLogLabels)
        {
            dLow = std::pow(10.0, dLow);
            dHigh = std::pow(10.0, dHigh);
        }
        if (std::isfinite(dHigh))
            canvas.TextOut(iLeft + 5, iTop + 2, ShortestFloatText(dHigh));
        if (std::isfinite(dLow))
            canvas.TextOut(iLeft + 5, iBottom - m + 2, ShortestFloatText(dLow));
    }
}

void Block::PlotImage(TCanvas& canvas, int iWidth, int iHeight, double dLow, double dHigh,
                      int nCols, int nRows) const
{
    Plot(canvas, 0, 0, iWidth, iHeight, 0, -1, dLow, dHigh, nCols, nRows, false);
}

double StereoScale(const Block& first, const Block& second)
{
    BlockExtremes a;
    first.GetExtremes(a, 0, -1);
    BlockExtremes b = a;
    if (second.GetSize() != 0)
        second.GetExtremes(b, 0, -1);
    const double lo = std::min(a.dMin, b.dMin);
    const double hi = std::max(a.dMax, b.dMax);
    return std::max(std::fabs(lo), std::fabs(hi));
}

void DrawStereo(TCanvas& canvas, int iWidth, int iHeight, const Block& first, const Block& second)
{
    const int W = iWidth;
    const int h = iHeight / 2;
    // The preview never ends the program: a block too short for a curve shows silver, like an
    // empty one, and a scale that cannot be drawn leaves the plots without curve or labels.
    if (!CanPlot(first))
    {
        canvas.SetBrushColor(clSilver);
        canvas.FillRect(0, 0, W, 2 * h);
        return;
    }
    const double S = std::ceil(StereoScale(first, second));
    if (second.GetSize() == 0)
    {
        first.Plot(canvas, 0, 0, W, 2 * h, 0, -1, -S, S, 0, 0, false);
        return;
    }
    if (CanPlot(second))
        second.Plot(canvas, 0, 0, W, h, 0, -1, -S, S, 0, 0, false);
    else
    {
        canvas.SetBrushColor(clSilver);
        canvas.FillRect(0, 0, W, h);
    }
    first.Plot(canvas, 0, h, W, 2 * h, 0, -1, -S, S, 0, 0, false);
}
