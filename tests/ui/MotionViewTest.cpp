// The Motion page: the view's mapping between pixels and metres, the points a click places,
// the hint wording, the grid and route drawn with the defaults, and what a bad or zero scale
// does to the repainting.

#include "UiTestSupport.h"

#include "signal/Canvas.h"
#include "ui/Controls.h"
#include "ui/kvMain.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QtTest>

using Access = TMainWindowAccess;

class TMotionViewTest : public QObject
{
    Q_OBJECT

private slots:
    void PagesHaveTheDesignSize();
    void ClickPlacesTheWorldPoint();
    void LineClicksAlternateFromAndTo();
    void CircleClicksAlternateCentreAndStart();
    void MouseMoveShowsThePositionWithAComma();
    void DefaultViewDrawsGridRouteAndReceivers();
    void PointAndCommaScalesGiveTheSameView();
    void ZeroScaleLeavesAWhiteBoxAndNoMapping();
    void BadBaseTextShowsOneErrorBox();
    void DirectionEnablesTheAngle();
    void CoordinatePanelsFitTheWidestValue();

private:
    static QImage View(TForm1& form)
    {
        return Child<TPaintBox>(form, "PaintBox1")->grab().toImage();
    }
};

void TMotionViewTest::PagesHaveTheDesignSize()
{
    auto pForm = ShowMainWindow();
    QCOMPARE(Child<TPaintBox>(*pForm, "PaintBox1")->size(), QSize(273, 291));
    QCOMPARE(Child<TPaintBox>(*pForm, "ManualPaintBox")->size(), QSize(273, 291));
    QCOMPARE(Child<QWidget>(*pForm, "MotionTabSheet")->size(), QSize(417, 291));
    QCOMPARE(Child<QWidget>(*pForm, "LineTabSheet")->size(), QSize(113, 101));
    QCOMPARE(Child<TImageView>(*pForm, "Image1")->geometry(), QRect(0, 319, 495, 159));
    QCOMPARE(Child<TStatusBar>(*pForm, "StatusBar1")->geometry(), QRect(0, 478, 495, 19));
    QCOMPARE(pForm->windowTitle(), QStringLiteral("Kirvane - 1.0"));

    // Tab order: the buttons from Browse to Exit, with Live where it sits between Save and
    // Exit, then the page control.
    QList<QWidget*> chain;
    for (QWidget* pWidget = Child<QPushButton>(*pForm, "BrowseButton"); chain.size() < 9;
         pWidget = pWidget->nextInFocusChain())
        if (pWidget->focusPolicy() & Qt::TabFocus)
            chain << pWidget;
    const QList<QWidget*> expected = {Child<QPushButton>(*pForm, "BrowseButton"),
                                      Child<QPushButton>(*pForm, "UpDownButton"),
                                      Child<QPushButton>(*pForm, "PlayButton"),
                                      Child<QPushButton>(*pForm, "AddButton"),
                                      Child<QPushButton>(*pForm, "MixButton"),
                                      Child<QPushButton>(*pForm, "SaveButton"),
                                      Child<QCheckBox>(*pForm, "LiveCheckBox"),
                                      Child<QPushButton>(*pForm, "ExitButton"),
                                      Child<TPageControl>(*pForm, "MainPageControl")->Tabs()};
    QCOMPARE(chain, expected);
}

void TMotionViewTest::ClickPlacesTheWorldPoint()
{
    auto pForm = ShowMainWindow();
    View(*pForm);
    QTest::mouseClick(Child<TPaintBox>(*pForm, "PaintBox1"), Qt::LeftButton, {},
                      QPoint(136 + 68, 145 - 29));
    QVERIFY(std::abs(Access::Route(*pForm).dFromX - 2.5) < 1e-12);
    QVERIFY(std::abs(Access::Route(*pForm).dFromY - 1.0) < 1e-12);
    QCOMPARE(Child<QLineEdit>(*pForm, "FromXEdit")->text(), QStringLiteral("2,50"));
    QCOMPARE(Child<QLineEdit>(*pForm, "FromYEdit")->text(), QStringLiteral("1,00"));
    // The To point is untouched.
    QCOMPARE(Access::Route(*pForm).dToX, 2.0);
    QCOMPARE(Access::Route(*pForm).dToY, 1.0);
}

void TMotionViewTest::LineClicksAlternateFromAndTo()
{
    auto pForm = ShowMainWindow();
    View(*pForm);
    QCOMPARE(Child<TPaintBox>(*pForm, "PaintBox1")->toolTip(),
             QStringLiteral("Click to set the Start point"));

    // (QTest takes the point (0, 0) for the widget's centre.)
    QTest::mouseClick(Child<TPaintBox>(*pForm, "PaintBox1"), Qt::LeftButton, {}, QPoint(0, 1));
    QVERIFY(Child<QRadioButton>(*pForm, "EndRadioButton")->isChecked());
    QCOMPARE(Child<TPaintBox>(*pForm, "PaintBox1")->toolTip(),
             QStringLiteral("Click to set the End point"));
    QCOMPARE(Child<QLineEdit>(*pForm, "FromXEdit")->text(), QStringLiteral("-5,00"));
    QCOMPARE(Child<QLineEdit>(*pForm, "FromYEdit")->text(), QStringLiteral("4,97"));

    // Any button places a point; the second click sets To and turns back to From.
    QTest::mouseClick(Child<TPaintBox>(*pForm, "PaintBox1"), Qt::RightButton, {}, QPoint(272, 290));
    QVERIFY(Child<QRadioButton>(*pForm, "StartRadioButton")->isChecked());
    QCOMPARE(Child<TPaintBox>(*pForm, "PaintBox1")->toolTip(),
             QStringLiteral("Click to set the Start point"));
    QCOMPARE(Child<QLineEdit>(*pForm, "ToXEdit")->text(), QStringLiteral("5,00"));
    QCOMPARE(Child<QLineEdit>(*pForm, "ToYEdit")->text(), QStringLiteral("-5,00"));
    QCOMPARE(Access::Route(*pForm).dFromX, -5.0);
}

void TMotionViewTest::CircleClicksAlternateCentreAndStart()
{
    auto pForm = ShowMainWindow();
    Child<TPageControl>(*pForm, "LineCircPageControl")
        ->SetActivePage(Child<QWidget>(*pForm, "CircTabSheet"));
    QCOMPARE(Child<TPaintBox>(*pForm, "PaintBox1")->toolTip(),
             QStringLiteral("Click to set the Circle Center"));
    View(*pForm);

    QTest::mouseClick(Child<TPaintBox>(*pForm, "PaintBox1"), Qt::LeftButton, {}, QPoint(136, 145));
    QCOMPARE(Access::Route(*pForm).dCentreX, 0.0);
    QCOMPARE(Access::Route(*pForm).dCentreY, 0.0);
    QCOMPARE(Child<QLineEdit>(*pForm, "CentreXEdit")->text(), QStringLiteral("0,00"));
    QCOMPARE(Child<TPaintBox>(*pForm, "PaintBox1")->toolTip(),
             QStringLiteral("Click to set the Start Point"));

    QTest::mouseClick(Child<TPaintBox>(*pForm, "PaintBox1"), Qt::LeftButton, {},
                      QPoint(136 + 68, 145 - 29));
    QCOMPARE(Child<QLineEdit>(*pForm, "StartXEdit")->text(), QStringLiteral("2,50"));
    QCOMPARE(Child<QLineEdit>(*pForm, "StartYEdit")->text(), QStringLiteral("1,00"));
    QVERIFY(Child<QRadioButton>(*pForm, "CentreRadioButton")->isChecked());
    QCOMPARE(Child<TPaintBox>(*pForm, "PaintBox1")->toolTip(),
             QStringLiteral("Click to set the Circle Center"));
    // The line page's points and radio buttons kept their state.
    QCOMPARE(Access::Route(*pForm).dFromX, -2.0);
    QVERIFY(Child<QRadioButton>(*pForm, "StartRadioButton")->isChecked());
}

void TMotionViewTest::MouseMoveShowsThePositionWithAComma()
{
    auto pForm = ShowMainWindow();
    View(*pForm);
    QTest::mouseMove(Child<TPaintBox>(*pForm, "PaintBox1"), QPoint(136 - 34, 145 - 29));
    QTRY_COMPARE(Child<TStatusBar>(*pForm, "StatusBar1")->PanelText(0), QStringLiteral("X= -1,25"));
    QCOMPARE(Child<TStatusBar>(*pForm, "StatusBar1")->PanelText(1), QStringLiteral("Y= 1,00"));
}

void TMotionViewTest::DefaultViewDrawsGridRouteAndReceivers()
{
    auto pForm = ShowMainWindow();
    const QImage view = View(*pForm);
    // Scale 5 over half sizes 136 and 145: a line per metre at 0..4 m each side, none at 5 m.
    for (int d : {0, 27, 54, 81, 108})
    {
        QCOMPARE(PixelOf(view, 136 + d, 5), clSilver);
        QCOMPARE(PixelOf(view, 136 - d, 5), clSilver);
    }
    QCOMPARE(PixelOf(view, 272, 5), clWhite);
    QCOMPARE(PixelOf(view, 0, 5), clWhite);
    QCOMPARE(PixelOf(view, 137, 5), clWhite);
    for (int d : {0, 29, 58, 87, 116})
    {
        QCOMPARE(PixelOf(view, 5, 145 + d), clSilver);
        QCOMPARE(PixelOf(view, 5, 145 - d), clSilver);
    }
    QCOMPARE(PixelOf(view, 5, 0), clWhite);
    QCOMPARE(PixelOf(view, 5, 290), clWhite);

    // The line route from (-2, 1) towards (2, 1), on the row of y = 1 m, 145 - 29. A
    // white-filled ring marks the start at column 81.
    const int iRouteRow = 116;
    QCOMPARE(PixelOf(view, 150, iRouteRow), clBlue);
    QCOMPARE(PixelOf(view, 150, iRouteRow + 1), clWhite);
    QCOMPARE(PixelOf(view, 81, iRouteRow), clWhite);
    int iRingPixels = 0;
    for (int y = iRouteRow - 2; y <= iRouteRow + 2; ++y)
        for (int x = 79; x <= 83; ++x)
            iRingPixels += PixelOf(view, x, y) == clBlue ? 1 : 0;
    QVERIFY(iRingPixels >= 6);
    // The route stops short of the To point at column 190 (200 steps of 0.005 end at 0.995);
    // beyond it the row is the grid's 1 m line.
    QCOMPARE(PixelOf(view, 189, iRouteRow), clBlue);
    QCOMPARE(PixelOf(view, 191, iRouteRow), clSilver);
    // The receivers: base 18 cm is a black bar from column 133 to 138 on the origin's row.
    QCOMPARE(PixelOf(view, 134, 145), clBlack);
    QCOMPARE(PixelOf(view, 137, 146), clBlack);
    QCOMPARE(PixelOf(view, 129, 145), clSilver);
}

void TMotionViewTest::PointAndCommaScalesGiveTheSameView()
{
    auto pForm = ShowMainWindow();
    Child<QLineEdit>(*pForm, "HorizEdit")->setText(QStringLiteral("2,5"));
    const QImage comma = View(*pForm);
    Child<QLineEdit>(*pForm, "HorizEdit")->setText(QStringLiteral("2.5"));
    QCOMPARE(View(*pForm), comma);
    Child<QLineEdit>(*pForm, "HorizEdit")->setText(QStringLiteral("5"));
    QVERIFY(View(*pForm) != comma);
}

void TMotionViewTest::ZeroScaleLeavesAWhiteBoxAndNoMapping()
{
    auto pForm = ShowMainWindow();
    Child<QLineEdit>(*pForm, "HorizEdit")->setText(QStringLiteral("0"));
    const QImage view = View(*pForm);
    for (int y = 0; y < view.height(); y += 7)
        for (int x = 0; x < view.width(); x += 7)
            QCOMPARE(PixelOf(view, x, y), clWhite);
    // No point can be placed and no position shown while the scale is zero.
    QTest::mouseClick(Child<TPaintBox>(*pForm, "PaintBox1"), Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(Access::Route(*pForm).dFromX, -2.0);
    QVERIFY(Child<QRadioButton>(*pForm, "StartRadioButton")->isChecked());

    // A scale again, and the view comes back.
    Child<QLineEdit>(*pForm, "HorizEdit")->setText(QStringLiteral("5"));
    QCOMPARE(PixelOf(View(*pForm), 136, 5), clSilver);
}

void TMotionViewTest::BadBaseTextShowsOneErrorBox()
{
    auto pForm = ShowMainWindow();
    TModalAnswerer answerer;
    Child<QLineEdit>(*pForm, "BaseEdit")->setText(QStringLiteral("abc"));
    View(*pForm);
    QTRY_COMPARE(answerer.Seen().size(), std::size_t(1));
    const TSeenModal& box = answerer.Seen().front();
    QCOMPARE(box.title, QStringLiteral("Kirvane"));
    QCOMPARE(box.text, QStringLiteral("'abc' is not a valid floating point value."));
    QCOMPARE(box.eIcon, QMessageBox::Critical);

    // Repainting with the same text (as closing the box does) shows no second box: a box
    // would be opened from the queued call that processEvents runs.
    View(*pForm);
    Child<TPaintBox>(*pForm, "PaintBox1")->repaint();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(answerer.Seen().size(), std::size_t(1));

    // Once a repaint succeeded, the same bad text is reported again.
    Child<QLineEdit>(*pForm, "BaseEdit")->setText(QStringLiteral("18"));
    View(*pForm);
    Child<QLineEdit>(*pForm, "BaseEdit")->setText(QStringLiteral("abc"));
    View(*pForm);
    QTRY_COMPARE(answerer.Seen().size(), std::size_t(2));
}

void TMotionViewTest::DirectionEnablesTheAngle()
{
    auto pForm = ShowMainWindow();
    QVERIFY(!Child<QLineEdit>(*pForm, "AngleEdit")->isEnabled());
    QVERIFY(!Child<QLabel>(*pForm, "Label4")->isEnabled());
    Child<QCheckBox>(*pForm, "DirectionCheckBox")->click();
    QVERIFY(Child<QLineEdit>(*pForm, "AngleEdit")->isEnabled());
    QVERIFY(Child<QLabel>(*pForm, "Label4")->isEnabled());

    // The cardioid's dots: on its axis (pi - 30 degrees) 50 pixels from the left receiver.
    const QImage view = View(*pForm);
    const int xLeft = 133;
    const double a = 30.0 / 360 * 2 * 3.14159265358979323846;
    const int iAxisX = static_cast<int>(std::cos(-a) * -50 + xLeft);
    const int iAxisY = static_cast<int>(std::sin(-a) * 50 + 145);
    QCOMPARE(PixelOf(view, iAxisX, iAxisY), clBlack);
    Child<QCheckBox>(*pForm, "DirectionCheckBox")->click();
    QVERIFY(!Child<QLineEdit>(*pForm, "AngleEdit")->isEnabled());
}

void TMotionViewTest::CoordinatePanelsFitTheWidestValue()
{
    auto pForm = ShowMainWindow();
    // At scale 50 the left edge reads -50,00; past eight digits the value takes its exponent.
    Child<QLineEdit>(*pForm, "HorizEdit")->setText(QStringLiteral("50"));
    Child<QLineEdit>(*pForm, "VertEdit")->setText(QStringLiteral("1e300"));
    View(*pForm);
    QTest::mouseMove(Child<TPaintBox>(*pForm, "PaintBox1"), QPoint(1, 1));
    QTRY_COMPARE(Child<TStatusBar>(*pForm, "StatusBar1")->PanelText(0),
                 QStringLiteral("X= -49,63"));
    QCOMPARE(Child<TStatusBar>(*pForm, "StatusBar1")->PanelText(1),
             QStringLiteral("Y= 9,9310345E+299"));
    for (int iPanel : {0, 1})
    {
        auto* pPanel = Child<TStatusBar>(*pForm, "StatusBar1")
                           ->findChild<QLabel*>(QStringLiteral("Panel%1").arg(iPanel));
        QVERIFY(pPanel != nullptr);
        for (const QString& text : {pPanel->text(), QStringLiteral("X= -99999999,99"),
                                    QStringLiteral("Y= -9,9999999E+300")})
            QVERIFY2(pPanel->fontMetrics().horizontalAdvance(text) + pPanel->indent() <=
                         pPanel->contentsRect().width(),
                     qPrintable(text));
    }
}

QTEST_MAIN(TMotionViewTest)
#include "MotionViewTest.moc"
