#pragma once

#include <cstdint>
#include <string>

// The drawing calls the block plot and the windows' pictures need. ui/ implements it on QPainter;
// tests record the calls. Coordinates are pixels; rectangles are left, top, right, bottom with
// the right and bottom edges excluded, and LineTo leaves its end point unpainted, as the plot's
// pixel arithmetic assumes.

using TColor = std::uint32_t; // 0xRRGGBB

constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clGray = 0x808080;
constexpr TColor clBlack = 0x000000;
constexpr TColor clBlue = 0x0000FF;

enum TPenStyle
{
    psSolid,
    psDot
};

// A rectangle of pixels: left, top, right, bottom, the right and bottom edges excluded.
struct TBox
{
    int iLeft = 0;
    int iTop = 0;
    int iRight = 0;
    int iBottom = 0;
};

class TCanvas
{
public:
    virtual ~TCanvas() = default;

    virtual void SetBrushColor(TColor color) = 0;
    virtual void SetPenColor(TColor color) = 0;
    virtual void SetPenStyle(TPenStyle style) = 0;
    virtual void SetPenWidth(int iWidth) = 0;

    // Fills with the brush colour.
    virtual void FillRect(int iLeft, int iTop, int iRight, int iBottom) = 0;
    // A one-pixel frame in the brush colour.
    virtual void FrameRect(int iLeft, int iTop, int iRight, int iBottom) = 0;
    virtual void MoveTo(int iX, int iY) = 0;
    // A pen line from the current position to (iX, iY), which becomes the current position.
    virtual void LineTo(int iX, int iY) = 0;
    // Outlined with the pen, filled with the brush.
    virtual void Ellipse(int iLeft, int iTop, int iRight, int iBottom) = 0;
    virtual void SetPixel(int iX, int iY, TColor color) = 0;
    virtual int TextHeight(const std::string& text) = 0;
    virtual void TextOut(int iX, int iY, const std::string& text) = 0;
};
