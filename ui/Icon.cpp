#include "ui/Icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace
{
// The SVG's arc from `from` to `to` (on one horizontal line) of radius dRadius, the short way
// round and counter-clockwise on the screen: it bulges downwards, its centre above the chord.
QPainterPath ArcBelow(QPointF from, QPointF to, double dRadius)
{
    const double dHalfChord = (to.x() - from.x()) / 2;
    const double dRise = std::sqrt(dRadius * dRadius - dHalfChord * dHalfChord);
    const QPointF centre(from.x() + dHalfChord, from.y() - dRise);
    const QRectF circle(centre.x() - dRadius, centre.y() - dRadius, 2 * dRadius, 2 * dRadius);
    // Qt's angles run counter-clockwise from three o'clock, with y upwards.
    const double dStart = std::atan2(-dRise, -dHalfChord) * 180 / std::numbers::pi;
    const double dEnd = std::atan2(-dRise, dHalfChord) * 180 / std::numbers::pi;
    QPainterPath path;
    path.arcMoveTo(circle, dStart);
    path.arcTo(circle, dStart, dEnd - dStart);
    return path;
}

QPen Stroke(const QColor& colour, double dWidth)
{
    QPen pen(colour, dWidth);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

void DrawIcon(QPainter& painter, int iSize)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(iSize / 64.0, iSize / 64.0);
    const QColor blue(0x1f, 0x5f, 0xd1);

    // The tile.
    painter.setPen(QPen(QColor(0x5a, 0x64, 0x70), 2));
    painter.setBrush(QColor(0xf4, 0xf6, 0xf8));
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);

    // The source's path, dashed 4 on and 3 off (Qt counts dashes in pen widths).
    QPen dashed = Stroke(blue, 2.5);
    dashed.setDashPattern({4 / 2.5, 3 / 2.5});
    QPainterPath route(QPointF(8, 20));
    route.quadTo(QPointF(32, 6), QPointF(56, 20));
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(route);

    // The source and its two waves, the outer one fainter.
    painter.setPen(Qt::NoPen);
    painter.setBrush(blue);
    painter.drawEllipse(QPointF(40, 13.5), 4.5, 4.5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(Stroke(blue, 2));
    painter.drawPath(ArcBelow(QPointF(33, 19), QPointF(47, 19), 8));
    painter.setOpacity(0.6);
    painter.drawPath(ArcBelow(QPointF(28, 21), QPointF(52, 21), 13));
    painter.setOpacity(1);

    // The receivers on their base.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x20, 0x25, 0x2b));
    painter.drawRoundedRect(QRectF(18, 44, 28, 4), 2, 2);
    painter.setBrush(QColor(0xd1, 0x4a, 0x1f));
    painter.drawEllipse(QPointF(18, 46), 5, 5);
    painter.drawEllipse(QPointF(46, 46), 5, 5);
}
} // namespace

QIcon KirvaneIcon()
{
    QIcon icon;
    for (const int iSize : {16, 22, 24, 32, 48, 64, 128, 256})
    {
        QPixmap pixmap(iSize, iSize);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        DrawIcon(painter, iSize);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
