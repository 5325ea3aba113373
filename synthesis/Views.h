#pragma once

#include "signal/Block.h"
#include "signal/Canvas.h"
#include "synthesis/Routers.h"

// The pictures the windows' editors show, drawn through a Canvas from plain values: the Motion
// view (grid, route, receivers, the left receiver's pattern), the manual delay curve and the
// up-and-down level curve. Whatever the values (a scale of 1e300 or 1e-300, a point far
// outside the box), the work is bounded by the size of the box: grid loops run over the lines
// that can land in the box, and every line is cut to the box before it reaches the canvas.

// The Motion view's mapping between pixels and metres for a box and the two scales: the centre
// pixel (half width, half height) is the world origin and the box spans plus and minus each
// scale. Usable is false when a scale is 0, not finite or the box has no size; then no pixel
// stands for a world point.
struct TMotionGeometry
{
    int iHalfWidth = 0;
    int iHalfHeight = 0;
    double dMetresPerPixelX = 0.0;
    double dMetresPerPixelY = 0.0;

    static TMotionGeometry For(int iWidth, int iHeight, double dScaleX, double dScaleY);
    bool Usable() const;
    // The world point a pixel stands for.
    double WorldX(int iX) const { return (iX - iHalfWidth) * dMetresPerPixelX; }
    double WorldY(int iY) const { return (iHalfHeight - iY) * dMetresPerPixelY; }
    // The pixel a world point is drawn at, truncated toward zero and held within a million
    // pixels of the box.
    int PixelX(double dX) const;
    int PixelY(double dY) const;
};

// What the Motion view shows, in the units the page's edits hold.
struct TMotionViewValues
{
    int iWidth = 273;
    int iHeight = 291;
    double dBaseCm = 18;
    double dScaleX = 5;
    double dScaleY = 5;
    // The route to draw; none draws no route.
    TRouter* pRouter = nullptr;
    // The left receiver's pattern is drawn when bDirection is set.
    bool bDirection = false;
    double dAngleDeg = 30;
};

// The Motion view in its drawing order, as pieces so that a window can read each value just
// before the piece that needs it. DrawMotionBackground fills the clip with white.
void DrawMotionBackground(TCanvas& canvas, const TBox& clip);
// One light grey line per metre each side of the origin, up to but not including the scale.
void DrawMotionGrid(TCanvas& canvas, const TMotionGeometry& view, const TBox& box, double dScaleX,
                    double dScaleY);
// The route as 200 blue dots over one unit of time, a small circle at its start, a small square
// at each point it passes through (a path's), a cross at its centre if it has one. The router's
// time is rescaled to the unit (SetUnitTime).
void DrawMotionRoute(TCanvas& canvas, const TMotionGeometry& view, const TBox& box,
                     TRouter& router);
// The receivers as a black bar three pixels thick; returns the left receiver's pixel column.
int DrawReceivers(TCanvas& canvas, const TMotionGeometry& view, const TBox& box, double dBaseCm);
// The left receiver's cardioid, 180 black dots, 50 pixels from the receiver on its axis.
void DrawLeftPattern(TCanvas& canvas, const TMotionGeometry& view, const TBox& box, int iLeftX,
                     double dAngleDeg);
// The whole view into a box at (0, 0) of the values' size; returns the geometry used.
TMotionGeometry DrawMotionView(TCanvas& canvas, const TBox& clip, const TMotionViewValues& values);

// The manual delay curve: a short vertical stroke in the middle of each point's row, at the
// point's delay from the box's centre column. Nothing but the white fill is drawn while the
// scale (centimetres per pixel) is 0 or not finite.
void DrawManualDelays(TCanvas& canvas, const TBox& clip, int iWidth, int iHeight,
                      const Block& delays, int iPointCount, double dCmPerPixel);

// The up-and-down level curve: a horizontal stroke across the middle of each point's column at
// the point's level, 0 at the bottom edge and 1 at the top.
void DrawUpDownCurve(TCanvas& canvas, const TBox& clip, int iWidth, int iHeight, const Block& curve,
                     int iPointCount);

// A line from (iX0, iY0) to (iX1, iY1), its end point left unpainted as LineTo does, cut to the
// pixels of the box grown by iMargin on every side (half a wide pen's width). Horizontal and
// vertical lines are cut exactly, so what shows in the box is what the whole line would show;
// a slanted line is drawn only when both ends lie in the grown box.
void DrawLineInBox(TCanvas& canvas, const TBox& box, int iMargin, int iX0, int iY0, int iX1,
                   int iY1);
