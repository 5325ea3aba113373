#include "ui/QtCanvas.h"

#include <QFontMetrics>
#include <QString>

#include <algorithm>
#include <cstdlib>

TQtCanvas::TQtCanvas(QPainter& painter) : m_Painter(painter) {}

QColor TQtCanvas::ToQColor(TColor color)
{
    return QColor(static_cast<int>((color >> 16) & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>(color & 0xFF));
}

void TQtCanvas::SetBrushColor(TColor color)
{
    m_BrushColor = ToQColor(color);
}
void TQtCanvas::SetPenColor(TColor color)
{
    m_PenColor = ToQColor(color);
}
void TQtCanvas::SetPenStyle(TPenStyle style)
{
    m_ePenStyle = style;
}
void TQtCanvas::SetPenWidth(int iWidth)
{
    m_iPenWidth = iWidth < 1 ? 1 : iWidth;
}

void TQtCanvas::FillRect(int iLeft, int iTop, int iRight, int iBottom)
{
    if (iRight <= iLeft || iBottom <= iTop)
        return;
    m_Painter.fillRect(iLeft, iTop, iRight - iLeft, iBottom - iTop, m_BrushColor);
}

void TQtCanvas::FrameRect(int iLeft, int iTop, int iRight, int iBottom)
{
    if (iRight <= iLeft || iBottom <= iTop)
        return;
    const int iWidth = iRight - iLeft;
    const int iHeight = iBottom - iTop;
    m_Painter.fillRect(iLeft, iTop, iWidth, 1, m_BrushColor);
    m_Painter.fillRect(iLeft, iBottom - 1, iWidth, 1, m_BrushColor);
    m_Painter.fillRect(iLeft, iTop, 1, iHeight, m_BrushColor);
    m_Painter.fillRect(iRight - 1, iTop, 1, iHeight, m_BrushColor);
}

void TQtCanvas::MoveTo(int iX, int iY)
{
    m_iX = iX;
    m_iY = iY;
}

void TQtCanvas::PenDot(int iX, int iY)
{
    // A wide pen is a square of its width centred on the line.
    const int iHalf = (m_iPenWidth - 1) / 2;
    m_Painter.fillRect(iX - iHalf, iY - iHalf, m_iPenWidth, m_iPenWidth, m_PenColor);
}

void TQtCanvas::LineTo(int iX, int iY)
{
    // Bresenham from the current position, stopping one pixel short of the end. The dotted
    // style paints every other pixel and applies to one-pixel pens only, as wider dotted pens
    // are drawn solid.
    const bool bDotted = m_ePenStyle == psDot && m_iPenWidth == 1;
    if (!bDotted && (iX == m_iX || iY == m_iY) && (iX != m_iX || iY != m_iY))
    {
        // A solid horizontal or vertical line is the same pixels as one rectangle: the pen's
        // squares from the start up to the pixel before the end.
        const int iLastX = iX == m_iX ? iX : iX + (iX > m_iX ? -1 : 1);
        const int iLastY = iY == m_iY ? iY : iY + (iY > m_iY ? -1 : 1);
        const int iHalf = (m_iPenWidth - 1) / 2;
        const int iLeft = std::min(m_iX, iLastX) - iHalf;
        const int iTop = std::min(m_iY, iLastY) - iHalf;
        m_Painter.fillRect(iLeft, iTop, std::abs(iLastX - m_iX) + m_iPenWidth,
                           std::abs(iLastY - m_iY) + m_iPenWidth, m_PenColor);
        m_iX = iX;
        m_iY = iY;
        return;
    }
    int x = m_iX;
    int y = m_iY;
    const int dx = std::abs(iX - x);
    const int dy = -std::abs(iY - y);
    const int sx = x < iX ? 1 : -1;
    const int sy = y < iY ? 1 : -1;
    int error = dx + dy;
    int iStep = 0;
    while (x != iX || y != iY)
    {
        if (!bDotted || iStep % 2 == 0)
            PenDot(x, y);
        ++iStep;
        const int twice = 2 * error;
        if (twice >= dy)
        {
            error += dy;
            x += sx;
        }
        if (twice <= dx)
        {
            error += dx;
            y += sy;
        }
    }
    m_iX = iX;
    m_iY = iY;
}

void TQtCanvas::Ellipse(int iLeft, int iTop, int iRight, int iBottom)
{
    if (iRight - iLeft < 2 || iBottom - iTop < 2)
        return;
    m_Painter.save();
    m_Painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(m_PenColor);
    pen.setWidth(m_iPenWidth);
    m_Painter.setPen(pen);
    m_Painter.setBrush(m_BrushColor);
    // QPainter's outline covers width + 1 pixels; the bounding box excludes right and bottom.
    m_Painter.drawEllipse(iLeft, iTop, iRight - iLeft - 1, iBottom - iTop - 1);
    m_Painter.restore();
}

void TQtCanvas::SetPixel(int iX, int iY, TColor color)
{
    m_Painter.fillRect(iX, iY, 1, 1, ToQColor(color));
}

int TQtCanvas::TextHeight(const std::string&)
{
    // The height of a line of the font, whatever the text, as the platform's text height gives.
    return QFontMetrics(m_Painter.font()).height();
}

void TQtCanvas::TextOut(int iX, int iY, const std::string& text)
{
    m_Painter.save();
    m_Painter.setPen(Qt::black);
    const QString qtext = QString::fromStdString(text);
    const QFontMetrics metrics(m_Painter.font());
    m_Painter.drawText(iX, iY + metrics.ascent(), qtext);
    m_Painter.restore();
}
