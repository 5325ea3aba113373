// The editors' pictures drawn through a Canvas: the Motion view, the manual delay curve and the
// up-and-down level curve.

#include "synthesis/Views.h"

#include "synthesis/Acoustics.h"
#include "synthesis/Cardioid.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace
{
// Reals become pixel coordinates by truncation toward zero. Values far off (a huge scale, a
// point a world away) are held a million pixels out, where nothing they stand for can show,
// instead of overflowing the conversion.
int Pixel(double dValue)
{
    constexpr double Limit = 1e6;
    if (std::isnan(dValue))
        return static_cast<int>(-Limit);
    return static_cast<int>(std::clamp(dValue, -Limit, Limit));
}

bool Inside(const TBox& box, int iX, int iY)
{
    return iX >= box.iLeft && iX < box.iRight && iY >= box.iTop && iY < box.iBottom;
}

// The painted pixels of a LineTo along one axis run from iFrom towards iTo, iTo excluded. Cuts
// them to lo .. hi (inclusive) and gives the new start and the new (excluded) end, keeping the
// direction; false when no painted pixel is left.
bool CutRun(int iFrom, int iTo, int iLow, int iHigh, int& iNewFrom, int& iNewTo)
{
    if (iFrom == iTo)
        return false;
    const int iStep = iFrom < iTo ? 1 : -1;
    const int iLast = iTo - iStep;
    const int iFirstPainted = std::min(iFrom, iLast);
    const int iLastPainted = std::max(iFrom, iLast);
    const int iA = std::max(iFirstPainted, iLow);
    const int iB = std::min(iLastPainted, iHigh);
    if (iA > iB)
        return false;
    iNewFrom = iStep > 0 ? iA : iB;
    iNewTo = (iStep > 0 ? iB : iA) + iStep;
    return true;
}

// The grid lines of one axis: one line per metre m = 0, 1, 2, ... while m < dScale, at the
// offset trunc(m / dPerPixel) from the centre on either side. Only offsets up to the half size
// can land in the box. Where a metre is no wider than a pixel, every offset up to the last
// metre's holds a line: fnBand gets that last offset once, to fill the whole band, instead of
// a line per metre. Otherwise fnLine gets each offset, from the centre out.
template <class FLine, class FBand>
void ForEachGridOffset(double dScale, double dPerPixel, int iHalf, FLine&& fnLine, FBand&& fnBand)
{
    if (!(1 < dScale) || !(dPerPixel > 0))
    {
        fnLine(0);
        return;
    }
    // The last metre drawn: the largest whole number below the scale.
    const double dLast = std::ceil(dScale) - 1;
    if (dPerPixel >= 1)
    {
        fnBand(Pixel(std::min(dLast / dPerPixel, static_cast<double>(iHalf))));
        return;
    }
    // Metres wider than a pixel: the first one beyond the box is the last one looked at.
    const int iLastMetre = Pixel(std::min(dLast, std::floor((iHalf + 1) * dPerPixel)));
    for (int m = 0; m <= iLastMetre; ++m)
        fnLine(Pixel(m / dPerPixel));
}

// Fills the part of a rectangle (right and bottom excluded) that lies in the box.
void FillInBox(TCanvas& canvas, const TBox& box, int iLeft, int iTop, int iRight, int iBottom)
{
    iLeft = std::max(iLeft, box.iLeft);
    iTop = std::max(iTop, box.iTop);
    iRight = std::min(iRight, box.iRight);
    iBottom = std::min(iBottom, box.iBottom);
    if (iLeft < iRight && iTop < iBottom)
        canvas.FillRect(iLeft, iTop, iRight, iBottom);
}
} // namespace

void DrawLineInBox(TCanvas& canvas, const TBox& box, int iMargin, int iX0, int iY0, int iX1,
                   int iY1)
{
    const int iLeft = box.iLeft - iMargin;
    const int iTop = box.iTop - iMargin;
    const int iRight = box.iRight - 1 + iMargin;
    const int iBottom = box.iBottom - 1 + iMargin;
    if (iY0 == iY1)
    {
        int iFrom = 0;
        int iTo = 0;
        if (iY0 < iTop || iY0 > iBottom || !CutRun(iX0, iX1, iLeft, iRight, iFrom, iTo))
            return;
        canvas.MoveTo(iFrom, iY0);
        canvas.LineTo(iTo, iY0);
        return;
    }
    if (iX0 == iX1)
    {
        int iFrom = 0;
        int iTo = 0;
        if (iX0 < iLeft || iX0 > iRight || !CutRun(iY0, iY1, iTop, iBottom, iFrom, iTo))
            return;
        canvas.MoveTo(iX0, iFrom);
        canvas.LineTo(iX0, iTo);
        return;
    }
    const TBox grown{iLeft, iTop, iRight + 1, iBottom + 1};
    if (!Inside(grown, iX0, iY0) || !Inside(grown, iX1, iY1))
        return;
    canvas.MoveTo(iX0, iY0);
    canvas.LineTo(iX1, iY1);
}

TMotionGeometry TMotionGeometry::For(int iWidth, int iHeight, double dScaleX, double dScaleY)
{
    TMotionGeometry view;
    view.iHalfWidth = iWidth / 2;
    view.iHalfHeight = iHeight / 2;
    view.dMetresPerPixelX = dScaleX / view.iHalfWidth;
    view.dMetresPerPixelY = dScaleY / view.iHalfHeight;
    return view;
}

bool TMotionGeometry::Usable() const
{
    return std::isfinite(dMetresPerPixelX) && std::isfinite(dMetresPerPixelY) &&
           dMetresPerPixelX != 0.0 && dMetresPerPixelY != 0.0;
}

int TMotionGeometry::PixelX(double dX) const
{
    return Pixel(dX / dMetresPerPixelX + iHalfWidth);
}

int TMotionGeometry::PixelY(double dY) const
{
    return Pixel(-dY / dMetresPerPixelY + iHalfHeight);
}

void DrawMotionBackground(TCanvas& canvas, const TBox& clip)
{
    canvas.SetBrushColor(clWhite);
    canvas.FillRect(clip.iLeft, clip.iTop, clip.iRight, clip.iBottom);
}

void DrawMotionGrid(TCanvas& canvas, const TMotionGeometry& view, const TBox& box, double dScaleX,
                    double dScaleY)
{
    const int hw = view.iHalfWidth;
    const int hh = view.iHalfHeight;
    canvas.SetPenColor(clSilver);
    canvas.SetPenStyle(psSolid);
    canvas.SetPenWidth(1);
    // A band of lines one pixel apart is the same pixels as one light grey rectangle.
    canvas.SetBrushColor(clSilver);
    ForEachGridOffset(
        dScaleX, view.dMetresPerPixelX, hw,
        [&](int d)
        {
            DrawLineInBox(canvas, box, 0, hw + d, 0, hw + d, 2 * hh);
            DrawLineInBox(canvas, box, 0, hw - d, 0, hw - d, 2 * hh);
        },
        [&](int d) { FillInBox(canvas, box, hw - d, 0, hw + d + 1, 2 * hh); });
    ForEachGridOffset(
        dScaleY, view.dMetresPerPixelY, hh,
        [&](int d)
        {
            DrawLineInBox(canvas, box, 0, 0, hh + d, 2 * hw, hh + d);
            DrawLineInBox(canvas, box, 0, 0, hh - d, 2 * hw, hh - d);
        },
        [&](int d) { FillInBox(canvas, box, 0, hh - d, 2 * hw, hh + d + 1); });
    canvas.SetBrushColor(clWhite);
}

void DrawMotionRoute(TCanvas& canvas, const TMotionGeometry& view, const TBox& box, TRouter& router)
{
    router.SetUnitTime();
    canvas.SetPenColor(clBlue);
    canvas.SetPenWidth(1);
    canvas.SetBrushColor(clWhite);
    // The start's circle reaches 2 pixels out; one that cannot touch the box is left out.
    const TBox near{box.iLeft - 2, box.iTop - 2, box.iRight + 2, box.iBottom + 2};
    for (int i = 0; i < 200; ++i)
    {
        double dX = 0.0;
        double dY = 0.0;
        router.GetPosition(i * 0.005, dX, dY);
        const int px = view.PixelX(dX);
        const int py = view.PixelY(dY);
        if (Inside(box, px, py))
            canvas.SetPixel(px, py, clBlue);
        if (i == 0 && Inside(near, px, py))
            canvas.Ellipse(px - 2, py - 2, px + 2, py + 2);
    }
    // A small square at each point a path passes through; the next of several points on one
    // pixel adds nothing, and so the marks are bounded by the box's pixels.
    int iLastX = 0;
    int iLastY = 0;
    bool bMarked = false;
    for (const TPathPoint& point : router.GetPoints())
    {
        const int px = view.PixelX(point.dX);
        const int py = view.PixelY(point.dY);
        if ((bMarked && px == iLastX && py == iLastY) || !Inside(near, px, py))
            continue;
        DrawLineInBox(canvas, box, 0, px - 2, py - 2, px + 3, py - 2);
        DrawLineInBox(canvas, box, 0, px - 2, py + 2, px + 3, py + 2);
        DrawLineInBox(canvas, box, 0, px - 2, py - 1, px - 2, py + 2);
        DrawLineInBox(canvas, box, 0, px + 2, py - 1, px + 2, py + 2);
        iLastX = px;
        iLastY = py;
        bMarked = true;
    }
    double dCx = 0.0;
    double dCy = 0.0;
    if (router.GetCentre(dCx, dCy))
    {
        const int px = view.PixelX(dCx);
        const int py = view.PixelY(dCy);
        DrawLineInBox(canvas, box, 0, px, py - 3, px, py + 3);
        DrawLineInBox(canvas, box, 0, px - 3, py, px + 3, py);
    }
}

int DrawReceivers(TCanvas& canvas, const TMotionGeometry& view, const TBox& box, double dBaseCm)
{
    const double dBase = dBaseCm * MetresPerCentimetre;
    canvas.SetPenColor(clBlack);
    canvas.SetPenWidth(3);
    const int iLeftX = view.PixelX(-dBase / 2);
    // The three-pixel pen reaches one pixel beyond the line on either side.
    DrawLineInBox(canvas, box, 1, iLeftX, view.iHalfHeight, view.PixelX(dBase / 2),
                  view.iHalfHeight);
    canvas.SetPenWidth(1);
    return iLeftX;
}

void DrawLeftPattern(TCanvas& canvas, const TMotionGeometry& view, const TBox& box, int iLeftX,
                     double dAngleDeg)
{
    // The left receiver's axis points at pi - a; drawn in world orientation, y up.
    const double a = dAngleDeg * (1.0 / 360) * 2 * std::numbers::pi;
    for (int k = 0; k < 180; ++k)
    {
        const double phi = k * (1.0 / 180) * 2 * std::numbers::pi;
        const double g = CardioidGainOff(phi + a);
        const int px = Pixel(std::cos(phi) * (-g * 50) + iLeftX);
        const int py = Pixel(std::sin(phi) * (g * 50) + view.iHalfHeight);
        if (Inside(box, px, py))
            canvas.SetPixel(px, py, clBlack);
    }
}

TMotionGeometry DrawMotionView(TCanvas& canvas, const TBox& clip, const TMotionViewValues& values)
{
    DrawMotionBackground(canvas, clip);
    const TMotionGeometry view =
        TMotionGeometry::For(values.iWidth, values.iHeight, values.dScaleX, values.dScaleY);
    if (!view.Usable())
        return view;
    const TBox box{0, 0, values.iWidth, values.iHeight};
    DrawMotionGrid(canvas, view, box, values.dScaleX, values.dScaleY);
    if (values.pRouter != nullptr)
        DrawMotionRoute(canvas, view, box, *values.pRouter);
    const int iLeftX = DrawReceivers(canvas, view, box, values.dBaseCm);
    if (values.bDirection)
        DrawLeftPattern(canvas, view, box, iLeftX, values.dAngleDeg);
    return view;
}

void DrawManualDelays(TCanvas& canvas, const TBox& clip, int iWidth, int iHeight,
                      const Block& delays, int iPointCount, double dCmPerPixel)
{
    canvas.SetBrushColor(clWhite);
    canvas.FillRect(clip.iLeft, clip.iTop, clip.iRight, clip.iBottom);
    canvas.SetPenColor(clBlack);
    canvas.SetPenStyle(psSolid);
    canvas.SetPenWidth(1);
    // No scale yet (before the main window's first activation): nothing can be placed.
    if (dCmPerPixel == 0.0 || !std::isfinite(dCmPerPixel) || iPointCount <= 0)
        return;
    const TBox box{0, 0, iWidth, iHeight};
    const int iHalf = iWidth / 2;
    const double h = static_cast<double>(iHeight) / iPointCount;
    const int iPoints = std::min(iPointCount, delays.m_iSize);
    for (int k = 0; k < iPoints; ++k)
    {
        const int y = Pixel((k + 0.5) * h);
        const int x = Pixel(delays[k] / dCmPerPixel + iHalf);
        DrawLineInBox(canvas, box, 0, x, y - 3, x, y + 3);
    }
}

void DrawUpDownCurve(TCanvas& canvas, const TBox& clip, int iWidth, int iHeight, const Block& curve,
                     int iPointCount)
{
    canvas.SetBrushColor(clWhite);
    canvas.FillRect(clip.iLeft, clip.iTop, clip.iRight, clip.iBottom);
    canvas.SetPenColor(clBlack);
    canvas.SetPenStyle(psSolid);
    canvas.SetPenWidth(1);
    if (iPointCount <= 0)
        return;
    const TBox box{0, 0, iWidth, iHeight};
    const double c = static_cast<double>(iWidth) / iPointCount;
    // Each point is a stroke across the middle of its column, 2 pixels short of either end.
    const int h = Pixel(c * 0.5 - 2);
    const int iPoints = std::min(iPointCount, curve.m_iSize);
    for (int k = 0; k < iPoints; ++k)
    {
        const int x = Pixel((k + 0.5) * c);
        const int y = Pixel(iHeight - curve[k] * iHeight);
        DrawLineInBox(canvas, box, 0, x - h, y, x + h, y);
    }
}
