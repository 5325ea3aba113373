#pragma once

#include "signal/Canvas.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

// A canvas that paints nothing and remembers every call with its arguments and with the brush
// and pen in force at that moment, so that a test can ask what a picture consists of: which
// rectangles were filled in which colour, which lines the black solid pen drew, which texts
// appeared where. Header-only, for the signal tests and the windows' tests alike.
class TRecordingCanvas : public TCanvas
{
public:
    enum TKind
    {
        ckBrushColor,
        ckPenColor,
        ckPenStyle,
        ckPenWidth,
        ckFillRect,
        ckFrameRect,
        ckMoveTo,
        ckLineTo,
        ckEllipse,
        ckPixel,
        ckTextHeight,
        ckTextOut
    };

    struct TCall
    {
        TKind eKind;
        // Rectangles: left, top, right, bottom. MoveTo and SetPixel: x, y in iA, iB. LineTo: the
        // start (the pen position before the call) in iA, iB and the end in iC, iD. Setters:
        // the value in iA (and in color for the colours).
        int iA = 0;
        int iB = 0;
        int iC = 0;
        int iD = 0;
        TColor color = 0;
        std::string text;
        // The state the call was made in.
        TColor brush = clWhite;
        TColor pen = clBlack;
        TPenStyle penStyle = psSolid;
        int iPenWidth = 1;
    };

    // What TextHeight answers; the plot's label strips are this plus 4 pixels high.
    int iTextHeight = 13;
    std::vector<TCall> calls;

    void SetBrushColor(TColor color) override
    {
        Record(ckBrushColor, static_cast<int>(color), 0, 0, 0).color = color;
        m_brush = color;
    }
    void SetPenColor(TColor color) override
    {
        Record(ckPenColor, static_cast<int>(color), 0, 0, 0).color = color;
        m_pen = color;
    }
    void SetPenStyle(TPenStyle style) override
    {
        Record(ckPenStyle, style, 0, 0, 0);
        m_penStyle = style;
    }
    void SetPenWidth(int iWidth) override
    {
        Record(ckPenWidth, iWidth, 0, 0, 0);
        m_iPenWidth = iWidth;
    }
    void FillRect(int iLeft, int iTop, int iRight, int iBottom) override
    {
        Record(ckFillRect, iLeft, iTop, iRight, iBottom);
    }
    void FrameRect(int iLeft, int iTop, int iRight, int iBottom) override
    {
        Record(ckFrameRect, iLeft, iTop, iRight, iBottom);
    }
    void MoveTo(int iX, int iY) override
    {
        Record(ckMoveTo, iX, iY, 0, 0);
        m_iX = iX;
        m_iY = iY;
    }
    void LineTo(int iX, int iY) override
    {
        Record(ckLineTo, m_iX, m_iY, iX, iY);
        m_iX = iX;
        m_iY = iY;
    }
    void Ellipse(int iLeft, int iTop, int iRight, int iBottom) override
    {
        Record(ckEllipse, iLeft, iTop, iRight, iBottom);
    }
    void SetPixel(int iX, int iY, TColor color) override
    {
        Record(ckPixel, iX, iY, 0, 0).color = color;
    }
    int TextHeight(const std::string& text) override
    {
        Record(ckTextHeight, 0, 0, 0, 0).text = text;
        return iTextHeight;
    }
    void TextOut(int iX, int iY, const std::string& text) override
    {
        Record(ckTextOut, iX, iY, 0, 0).text = text;
    }

    // Every call of one kind, in order.
    std::vector<TCall> Of(TKind eKind) const
    {
        std::vector<TCall> found;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                     [&](const TCall& call) { return call.eKind == eKind; });
        return found;
    }

    // The lines drawn with one pen colour and style, in order.
    std::vector<TCall> Lines(TColor pen, TPenStyle style = psSolid) const
    {
        std::vector<TCall> found;
        for (const TCall& call : calls)
            if (call.eKind == ckLineTo && call.pen == pen && call.penStyle == style)
                found.push_back(call);
        return found;
    }

    // The rectangles filled with one brush colour, in order.
    std::vector<TCall> Fills(TColor brush) const
    {
        std::vector<TCall> found;
        for (const TCall& call : calls)
            if (call.eKind == ckFillRect && call.brush == brush)
                found.push_back(call);
        return found;
    }

    void Clear() { calls.clear(); }

private:
    TColor m_brush = clWhite;
    TColor m_pen = clBlack;
    TPenStyle m_penStyle = psSolid;
    int m_iPenWidth = 1;
    int m_iX = 0;
    int m_iY = 0;

    TCall& Record(TKind eKind, int iA, int iB, int iC, int iD)
    {
        TCall call;
        call.eKind = eKind;
        call.iA = iA;
        call.iB = iB;
        call.iC = iC;
        call.iD = iD;
        call.brush = m_brush;
        call.pen = m_pen;
        call.penStyle = m_penStyle;
        call.iPenWidth = m_iPenWidth;
        calls.push_back(call);
        return calls.back();
    }
};
