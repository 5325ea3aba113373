#pragma once

#include "signal/Canvas.h"

#include <QColor>
#include <QPainter>
#include <QRect>

// The drawing seam on a QPainter, with the pixel conventions the plot's arithmetic assumes:
// rectangles exclude their right and bottom edges, LineTo leaves its end point unpainted, and
// FrameRect draws in the brush colour. Lines are rasterised here rather than by QPainter so the
// pixels do not depend on the paint engine. The canvas does not own the painter.
class TQtCanvas : public TCanvas
{
public:
    explicit TQtCanvas(QPainter& painter);

    void SetBrushColor(TColor color) override;
    void SetPenColor(TColor color) override;
    void SetPenStyle(TPenStyle style) override;
    void SetPenWidth(int iWidth) override;

    void FillRect(int iLeft, int iTop, int iRight, int iBottom) override;
    void FrameRect(int iLeft, int iTop, int iRight, int iBottom) override;
    void MoveTo(int iX, int iY) override;
    void LineTo(int iX, int iY) override;
    void Ellipse(int iLeft, int iTop, int iRight, int iBottom) override;
    void SetPixel(int iX, int iY, TColor color) override;
    int TextHeight(const std::string& text) override;
    void TextOut(int iX, int iY, const std::string& text) override;

    static QColor ToQColor(TColor color);

private:
    void PenDot(int iX, int iY);

    QPainter& m_Painter;
    QColor m_BrushColor = Qt::white;
    QColor m_PenColor = Qt::black;
    TPenStyle m_ePenStyle = psSolid;
    int m_iPenWidth = 1;
    int m_iX = 0;
    int m_iY = 0;
};

// A widget's rectangle (whose right and bottom are its last pixels) as a canvas box.
inline TBox ToBox(const QRect& rect)
{
    return {rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
}
