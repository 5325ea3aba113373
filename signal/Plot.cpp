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

// Where a plot lies: its whole box, and the curve's area between a label strip at the top and
// one at the bottom, each the text height plus 4.
struct TPlotArea
{
    int iLeft;
    int iTop;
    int iRight;
    int iBottom;
    int m; // a label strip's height
    int W;
    int H;
    int iPlotTop;
    int iPlotBottom;
};

TPlotArea MeasurePlotArea(TCanvas& canvas, int iLeft, int iTop, int iRight, int iBottom)
{
    TPlotArea area;
    area.iLeft = iLeft;
    area.iTop = iTop;
    area.iRight = iRight;
    area.iBottom = iBottom;
    area.m = canvas.TextHeight("0") + 4;
    area.W = iRight - iLeft;
    area.H = iBottom - iTop;
    area.iPlotTop = iTop + area.m;
    area.iPlotBottom = iBottom - area.m;
    return area;
}

// The curve's area: framed in silver around white when a grid is drawn, silver otherwise.
void FillPlotArea(TCanvas& canvas, const TPlotArea& area, bool bGrid)
{
    canvas.SetBrushColor(clSilver);
    if (bGrid)
    {
        canvas.FrameRect(area.iLeft, area.iPlotTop, area.iRight, area.iPlotBottom);
        canvas.SetBrushColor(clWhite);
    }
    else
        canvas.FillRect(area.iLeft, area.iPlotTop, area.iRight, area.iPlotBottom);
}

// Dotted grey lines between nRows rows and nCols columns of the curve's area.
void DrawGrid(TCanvas& canvas, const TPlotArea& area, int nCols, int nRows)
{
    canvas.SetPenStyle(psDot);
    canvas.SetPenColor(clGray);
    for (int i = 1; i < nRows; ++i)
    {
        const int y =
            area.iPlotTop + Truncate(static_cast<double>(area.H - 2 * area.m) / nRows * i);
        canvas.MoveTo(area.iLeft, y);
        canvas.LineTo(area.iRight, y);
    }
    for (int i = 1; i < nCols; ++i)
    {
        const int x = area.iLeft + Truncate(static_cast<double>(area.W) / nCols * i);
        canvas.MoveTo(x, area.iPlotTop);
        canvas.LineTo(x, area.iPlotBottom);
    }
    canvas.SetPenStyle(psSolid);
}

// The pixels of a curve's elements: element k in column X(k), value v in row Y(v). Both scales
// are single precision, which decides the pixel each element lands on.
struct TCurveScale
{
    int kd;
    int iLeft;
    int iPlotTop;
    float xs; // pixels per element
    float ys; // pixels per unit of value
    double dHigh;

    int X(int k) const
    {
        return Truncate(static_cast<float>(k - kd) * xs + static_cast<float>(iLeft));
    }
    int Y(double v) const { return Truncate((dHigh - v) * ys + iPlotTop); }
};

// Fewer elements than pixel columns: a line through every element, with a small circle on each
// when they lie more than 3 pixels apart.
void DrawPoints(TCanvas& canvas, const double* p, int kd, int kf, const TCurveScale& scale)
{
    const bool bMarks = scale.xs > 3.0f;
    for (int k = kd; k <= kf; ++k)
    {
        const int x = scale.X(k);
        const int y = scale.Y(p[k]);
        if (k == kd)
            canvas.MoveTo(x, y);
        else
            canvas.LineTo(x, y);
        if (bMarks)
            canvas.Ellipse(x - 2, y - 2, x + 2, y + 2);
    }
}

// At least as many elements as pixel columns: one stroke per column from the column's largest
// to its smallest value. Each column starts at the last element of the one before, so the
// extremes of all columns together take one pass over the elements.
void DrawColumns(TCanvas& canvas, const double* p, int kd, int kf, int W, const TCurveScale& scale)
{
    int iFrom = kd;
    for (int c = 0; c < W; ++c)
    {
        const double dEnd = static_cast<double>(static_cast<float>(c + 1) / scale.xs) + 0.5;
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
        const int yMax = scale.Y(dMax);
        int yMin = scale.Y(dMin);
        if (yMin == yMax)
            ++yMin;
        canvas.MoveTo(scale.iLeft + c, yMax);
        canvas.LineTo(scale.iLeft + c, yMin);
    }
}

// The elements kd .. kf of p between dLow at the bottom and dHigh at the top (dLow != dHigh),
// with a grey line at 0 when the range spans it. An automatic range that spans 0 is widened to
// be even about it.
void DrawCurve(TCanvas& canvas, const TPlotArea& area, const double* p, int kd, int kf, double dLow,
               double dHigh, bool bAutomatic)
{
    TCurveScale scale;
    scale.kd = kd;
    scale.iLeft = area.iLeft;
    scale.iPlotTop = area.iPlotTop;
    scale.xs = static_cast<float>(static_cast<double>(area.W) / (kf - kd));
    scale.ys = static_cast<float>((area.H - 2 * area.m) / (dHigh - dLow));
    // A scale too wide or too narrow for single precision leaves nothing to draw.
    const auto Drawable = [&] { return std::isfinite(scale.ys) && scale.ys != 0.0f; };

    if (dHigh * dLow < 0)
    {
        canvas.SetPenColor(clGray);
        if (bAutomatic)
        {
            const double S = std::max(std::fabs(dLow), std::fabs(dHigh));
            dHigh = S;
            dLow = -S;
            scale.ys = static_cast<float>((area.H - 2 * area.m) / (dHigh - dLow));
        }
        if (Drawable())
        {
            const int y = Truncate(dHigh * scale.ys) + area.iPlotTop;
            canvas.MoveTo(area.iLeft, y);
            canvas.LineTo(area.iRight, y);
        }
    }

    canvas.SetPenColor(clBlack);
    if (!Drawable())
        return;
    scale.dHigh = dHigh;
    if (kf - kd + 1 < area.W)
        DrawPoints(canvas, p, kd, kf, scale);
    else
        DrawColumns(canvas, p, kd, kf, area.W, scale);
}

// The label strips cleared again, as curve and marks may have run into them, and the range's
// ends written in them (as powers of ten of the range with bLogLabels), where finite.
void DrawLabels(TCanvas& canvas, const TPlotArea& area, bool bLabels, double dLow, double dHigh,
                bool bLogLabels)
{
    canvas.SetBrushColor(clWhite);
    canvas.FillRect(area.iLeft, area.iTop, area.iRight, area.iTop + area.m);
    canvas.FillRect(area.iLeft, area.iBottom - area.m + 1, area.iRight, area.iBottom);
    if (!bLabels)
        return;
    if (bLogLabels)
    {
        dLow = std::pow(10.0, dLow);
        dHigh = std::pow(10.0, dHigh);
    }
    if (std::isfinite(dHigh))
        canvas.TextOut(area.iLeft + 5, area.iTop + 2, ShortestFloatText(dHigh));
    if (std::isfinite(dLow))
        canvas.TextOut(area.iLeft + 5, area.iBottom - area.m + 2, ShortestFloatText(dLow));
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
    const TPlotArea area = MeasurePlotArea(canvas, iLeft, iTop, iRight, iBottom);
    FillPlotArea(canvas, area, nCols != 0 || nRows != 0);

    // Equal ends ask for the block's own range, which then has no labels.
    const bool bAutomatic = dLow == dHigh;
    if (bAutomatic)
    {
        BlockExtremes extremes;
        GetExtremes(extremes, 0, -1);
        dLow = extremes.dMin;
        dHigh = extremes.dMax;
    }
    DrawGrid(canvas, area, nCols, nRows);
    if (dHigh != dLow)
        DrawCurve(canvas, area, Data(), kd, kf, dLow, dHigh, bAutomatic);
    DrawLabels(canvas, area, !bAutomatic, dLow, dHigh, bLogLabels);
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
