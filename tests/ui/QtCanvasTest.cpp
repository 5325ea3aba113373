// The QPainter canvas's pixel conventions, read back from a QImage: rectangles exclude their
// right and bottom edges, LineTo leaves its end point unpainted, FrameRect uses the brush.

#include "ui/QtCanvas.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <memory>

namespace
{

// A white 24 x 24 picture with a canvas on it.
struct TPicture
{
    // Declared before the painter and the canvas, so destroyed after them: members go in reverse
    // order, and a QPainter must not outlive the device it paints on.
    QImage image{24, 24, QImage::Format_RGB32};
    std::unique_ptr<QPainter> pPainter;
    std::unique_ptr<TQtCanvas> pCanvas;

    TPicture()
    {
        image.fill(Qt::white);
        pPainter = std::make_unique<QPainter>(&image);
        pCanvas = std::make_unique<TQtCanvas>(*pPainter);
    }
    // Ends the painting and returns the colour of a pixel as 0xRRGGBB.
    TColor At(int iX, int iY)
    {
        // The first read ends the painter, so a test has to finish its drawing before it calls At;
        // later reads skip this and only look at the image.
        if (pPainter->isActive())
            pPainter->end();
        // pixel() returns 0xAARRGGBB with an opaque alpha for this format; the mask drops the
        // alpha so that the value can equal a TColor constant.
        return image.pixel(iX, iY) & 0xFFFFFF;
    }
};

} // namespace

class TQtCanvasTest : public QObject
{
    Q_OBJECT

private slots:
    void FillRectExcludesRightAndBottom();
    void FrameRectDrawsTheEdgesInTheBrushColour();
    void LineToStopsShortOfTheEndPoint_data();
    void LineToStopsShortOfTheEndPoint();
    void DottedPenPaintsEveryOtherPixel();
    void WidePenCoversItsWidth();
    void EllipseStaysInsideItsBox();
    void SetPixelIgnoresThePen();
};

void TQtCanvasTest::FillRectExcludesRightAndBottom()
{
    TPicture picture;
    picture.pCanvas->SetBrushColor(clBlue);
    // The arguments are two corners, not a corner and a size: columns 2 to 5 and rows 3 to 7 turn
    // blue. A width of 6 would reach column 7 and colour (6, 7) too.
    picture.pCanvas->FillRect(2, 3, 6, 8);
    QCOMPARE(picture.At(2, 3), clBlue);
    QCOMPARE(picture.At(5, 7), clBlue);
    QCOMPARE(picture.At(6, 7), clWhite);
    QCOMPARE(picture.At(5, 8), clWhite);
    QCOMPARE(picture.At(1, 3), clWhite);
    QCOMPARE(picture.At(2, 2), clWhite);
}

void TQtCanvasTest::FrameRectDrawsTheEdgesInTheBrushColour()
{
    TPicture picture;
    // Pen and brush differ so that an edge drawn with the pen would show up black.
    picture.pCanvas->SetPenColor(clBlack);
    picture.pCanvas->SetBrushColor(clSilver);
    picture.pCanvas->FrameRect(4, 4, 12, 10);
    for (int x = 4; x < 12; ++x)
    {
        QCOMPARE(picture.At(x, 4), clSilver);
        QCOMPARE(picture.At(x, 9), clSilver);
    }
    for (int y = 4; y < 10; ++y)
    {
        QCOMPARE(picture.At(4, y), clSilver);
        QCOMPARE(picture.At(11, y), clSilver);
    }
    QCOMPARE(picture.At(7, 7), clWhite);
    QCOMPARE(picture.At(12, 7), clWhite);
    QCOMPARE(picture.At(7, 10), clWhite);
}

void TQtCanvasTest::LineToStopsShortOfTheEndPoint_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QPoint>("lastPainted");
    // lastPainted lies one pixel before the end in the direction of travel: leftwards from 8 to 2
    // it is column 3.
    QTest::newRow("rightwards") << QPoint(2, 10) << QPoint(8, 10) << QPoint(7, 10);
    QTest::newRow("leftwards") << QPoint(8, 10) << QPoint(2, 10) << QPoint(3, 10);
    QTest::newRow("downwards") << QPoint(5, 1) << QPoint(5, 7) << QPoint(5, 6);
    QTest::newRow("upwards") << QPoint(5, 7) << QPoint(5, 1) << QPoint(5, 2);
    QTest::newRow("diagonal") << QPoint(1, 1) << QPoint(6, 6) << QPoint(5, 5);
}

void TQtCanvasTest::LineToStopsShortOfTheEndPoint()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QPoint, lastPainted);
    TPicture picture;
    picture.pCanvas->SetPenColor(clBlack);
    picture.pCanvas->MoveTo(from.x(), from.y());
    picture.pCanvas->LineTo(to.x(), to.y());
    QCOMPARE(picture.At(from.x(), from.y()), clBlack);
    QCOMPARE(picture.At(lastPainted.x(), lastPainted.y()), clBlack);
    QCOMPARE(picture.At(to.x(), to.y()), clWhite);
}

void TQtCanvasTest::DottedPenPaintsEveryOtherPixel()
{
    TPicture picture;
    picture.pCanvas->SetPenColor(clGray);
    picture.pCanvas->SetPenStyle(psDot);
    picture.pCanvas->MoveTo(0, 3);
    picture.pCanvas->LineTo(10, 3);
    // The pattern begins with a painted pixel at the start point: x = 0, 2, 4, 6 and 8 are grey,
    // and the gaps keep the white background.
    for (int x = 0; x < 10; ++x)
        QCOMPARE(picture.At(x, 3), x % 2 == 0 ? clGray : clWhite);
}

void TQtCanvasTest::WidePenCoversItsWidth()
{
    TPicture picture;
    picture.pCanvas->SetPenColor(clBlack);
    picture.pCanvas->SetPenWidth(3);
    picture.pCanvas->MoveTo(5, 10);
    picture.pCanvas->LineTo(12, 10);
    // The three rows are centred on y = 10. Column 8 lies well inside 5 to 12, where the shape of
    // the line's ends has no effect.
    for (int y = 9; y <= 11; ++y)
        QCOMPARE(picture.At(8, y), clBlack);
    QCOMPARE(picture.At(8, 8), clWhite);
    QCOMPARE(picture.At(8, 12), clWhite);
}

void TQtCanvasTest::EllipseStaysInsideItsBox()
{
    TPicture picture;
    picture.pCanvas->SetPenColor(clBlue);
    picture.pCanvas->SetBrushColor(clSilver);
    picture.pCanvas->Ellipse(4, 4, 15, 15);
    QCOMPARE(picture.At(9, 9), clSilver);
    bool bOutlined = false;
    for (int y = 4; y < 15; ++y)
        bOutlined = bOutlined || picture.At(4, y) == clBlue;
    QVERIFY(bOutlined);
    // The box spans 4 to 14 in both directions, so column 15, row 15 and column 3 must be
    // untouched over the whole picture.
    for (int i = 0; i < 24; ++i)
    {
        QCOMPARE(picture.At(15, i), clWhite);
        QCOMPARE(picture.At(i, 15), clWhite);
        QCOMPARE(picture.At(3, i), clWhite);
    }
}

void TQtCanvasTest::SetPixelIgnoresThePen()
{
    TPicture picture;
    picture.pCanvas->SetPenColor(clBlack);
    picture.pCanvas->SetPenWidth(3);
    // A dot of the pen's width 3 would also cover 6 to 8 each way; the neighbours checked below
    // must stay white.
    picture.pCanvas->SetPixel(7, 7, clBlue);
    QCOMPARE(picture.At(7, 7), clBlue);
    QCOMPARE(picture.At(8, 7), clWhite);
    QCOMPARE(picture.At(7, 6), clWhite);
}

QTEST_MAIN(TQtCanvasTest)
#include "QtCanvasTest.moc"
