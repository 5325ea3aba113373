// The Manual page: which column and row a click maps to, the strokes that show the curve, the
// scale choice from the combo box and the popup menu, and the delta shown under the mouse.

#include "UiTestSupport.h"

#include "signal/Canvas.h"
#include "synthesis/RenderManual.h"
#include "ui/kvMain.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QtTest>

using Access = TMainWindowAccess;

class TManualPageTest : public QObject
{
    Q_OBJECT

private slots:
    void ActivationSetsTheFiftyCentimetreScale();
    void ClickSetsThePointOfItsRow_data();
    void ClickSetsThePointOfItsRow();
    void OnlyTheLeftButtonSetsAPoint();
    void StrokesShowThePointsAtTheScale();
    void PopupItemChoosesItsScale();
    void ActivationResetsTheScaleButNotTheCurve();
    void MouseMoveShowsTheDelta();

private:
    static std::unique_ptr<TForm1> ShowManualPage()
    {
        auto pForm = ShowMainWindow();
        Child<TPageControl>(*pForm, "MainPageControl")
            ->SetActivePage(Child<QWidget>(*pForm, "ManualTabSheet"));
        // Activation comes from the platform, as when the window is first shown.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(pForm.get(), &activate);
        return pForm;
    }
    // Chooses a scale in the combo box as the user does: the program's own choice of an item
    // reports nothing.
    static void ChooseScale(TForm1& form, int iItem)
    {
        auto* pBox = Child<QComboBox>(form, "ManualScaleComboBox");
        pBox->setCurrentIndex(iItem);
        emit pBox->activated(iItem);
    }
    // The column of the black stroke on a row of the Manual box, or -1.
    static int StrokeColumn(TForm1& form, int iRow)
    {
        const QImage view = Child<TPaintBox>(form, "ManualPaintBox")->grab().toImage();
        for (int x = 0; x < view.width(); ++x)
            if (PixelOf(view, x, iRow) == clBlack)
                return x;
        return -1;
    }
};

void TManualPageTest::ActivationSetsTheFiftyCentimetreScale()
{
    auto pForm = ShowManualPage();
    QCOMPARE(Child<QComboBox>(*pForm, "ManualScaleComboBox")->currentText(),
             QStringLiteral("50 cm"));
    QCOMPARE(Access::ManualCmPerPixel(*pForm), 50.0 / 136);
    QCOMPARE(Child<QLabel>(*pForm, "ManualLabel")->text(),
             QStringLiteral("Left click to adjust delays."));
    QVERIFY(Child<QAction>(*pForm, "N50cm1")->isChecked());
}

void TManualPageTest::ClickSetsThePointOfItsRow_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("point");
    QTest::addColumn<double>("delay");
    // Rows are 291 / 32 = 9.09375 pixels high; column 136 is zero delay.
    QTest::newRow("first column, top row") << 0 << 1 << 0 << -50.0;
    QTest::newRow("centre, end of the top row") << 136 << 9 << 0 << 0.0;
    QTest::newRow("last column, second row") << 272 << 10 << 1 << 50.0;
    QTest::newRow("end of the second row") << 100 << 18 << 1 << -36 * 50.0 / 136;
    QTest::newRow("first pixel of the last row") << 150 << 282 << 31 << 14 * 50.0 / 136;
    QTest::newRow("bottom pixel") << 136 << 290 << 31 << 0.0;
}

void TManualPageTest::ClickSetsThePointOfItsRow()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, point);
    QFETCH(double, delay);
    auto pForm = ShowManualPage();
    // Start from a curve that shows which point changed.
    for (int k = 0; k < ManualPointCount; ++k)
        Access::ManualDelays(*pForm)[k] = 999;
    QTest::mouseClick(Child<TPaintBox>(*pForm, "ManualPaintBox"), Qt::LeftButton, {}, QPoint(x, y));
    for (int k = 0; k < ManualPointCount; ++k)
    {
        if (k == point)
            QVERIFY2(std::abs(Access::ManualDelays(*pForm)[k] - delay) < 1e-9,
                     qPrintable(QString::number(k)));
        else
            QCOMPARE(Access::ManualDelays(*pForm)[k], 999.0);
    }
}

void TManualPageTest::OnlyTheLeftButtonSetsAPoint()
{
    auto pForm = ShowManualPage();
    QTest::mouseClick(Child<TPaintBox>(*pForm, "ManualPaintBox"), Qt::RightButton, {},
                      QPoint(10, 4));
    QTest::mouseClick(Child<TPaintBox>(*pForm, "ManualPaintBox"), Qt::MiddleButton, {},
                      QPoint(10, 4));
    QCOMPARE(Access::ManualDelays(*pForm)[0], 0.0);
    Child<QMenu>(*pForm, "PopupMenu1")->hide();
}

void TManualPageTest::StrokesShowThePointsAtTheScale()
{
    auto pForm = ShowManualPage();
    // Point 0's stroke is centred on row 4, point 31's on row 286; a flat curve is at 136.
    QCOMPARE(StrokeColumn(*pForm, 4), 136);
    QCOMPARE(StrokeColumn(*pForm, 286), 136);
    QCOMPARE(StrokeColumn(*pForm, 8), -1);

    Access::ManualDelays(*pForm)[0] = 40;
    Access::ManualDelays(*pForm)[31] = 80;
    // 40 cm at 50 / 136 cm per pixel is 108.8 pixels right of the centre; 80 cm is outside.
    QCOMPARE(StrokeColumn(*pForm, 4), 244);
    QCOMPARE(StrokeColumn(*pForm, 286), -1);

    // "1 m" halves the distance from the centre; the values stay.
    ChooseScale(*pForm, 2);
    QCOMPARE(Access::ManualCmPerPixel(*pForm), 100.0 / 136);
    QCOMPARE(StrokeColumn(*pForm, 4), 190);
    QCOMPARE(StrokeColumn(*pForm, 286), 244);
    QCOMPARE(Access::ManualDelays(*pForm)[31], 80.0);

    ChooseScale(*pForm, 1);
    QCOMPARE(StrokeColumn(*pForm, 4), 244);
}

void TManualPageTest::PopupItemChoosesItsScale()
{
    auto pForm = ShowManualPage();
    Child<QAction>(*pForm, "N100cm1")->trigger();
    QCOMPARE(Child<QComboBox>(*pForm, "ManualScaleComboBox")->currentText(), QStringLiteral("1 m"));
    QCOMPARE(Access::ManualCmPerPixel(*pForm), 100.0 / 136);
    QVERIFY(Child<QAction>(*pForm, "N100cm1")->isChecked());
    QVERIFY(!Child<QAction>(*pForm, "N50cm1")->isChecked());

    Child<QAction>(*pForm, "N100m1")->trigger();
    QCOMPARE(Child<QComboBox>(*pForm, "ManualScaleComboBox")->currentText(),
             QStringLiteral("100 m"));
    QCOMPARE(Access::ManualCmPerPixel(*pForm), 10000.0 / 136);

    // The combo box's choice checks the matching item.
    ChooseScale(*pForm, 0);
    QCOMPARE(Access::ManualCmPerPixel(*pForm), 10.0 / 136);
    QVERIFY(Child<QAction>(*pForm, "N10cm1")->isChecked());
}

void TManualPageTest::ActivationResetsTheScaleButNotTheCurve()
{
    auto pForm = ShowManualPage();
    Child<QAction>(*pForm, "N5m1")->trigger();
    Access::ManualDelays(*pForm)[3] = 123;
    // Activation comes from the platform, as when the mixer closes.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(pForm.get(), &activate);
    QCOMPARE(Child<QComboBox>(*pForm, "ManualScaleComboBox")->currentText(),
             QStringLiteral("50 cm"));
    QCOMPARE(Access::ManualCmPerPixel(*pForm), 50.0 / 136);
    QCOMPARE(Access::ManualDelays(*pForm)[3], 123.0);
}

void TManualPageTest::MouseMoveShowsTheDelta()
{
    auto pForm = ShowManualPage();
    QCOMPARE(Child<QLabel>(*pForm, "DeltaLabel")->text(), QString());
    QTest::mouseMove(Child<TPaintBox>(*pForm, "ManualPaintBox"), QPoint(136 - 34, 50));
    QTRY_COMPARE(Child<QLabel>(*pForm, "DeltaLabel")->text(), QStringLiteral("Delta -12,50 cm"));
    QCOMPARE(Access::ManualDelays(*pForm)[5], 0.0);
    QTest::mouseMove(Child<TPaintBox>(*pForm, "ManualPaintBox"), QPoint(136, 60));
    QTRY_COMPARE(Child<QLabel>(*pForm, "DeltaLabel")->text(), QStringLiteral("Delta 0,00 cm"));
}

QTEST_MAIN(TManualPageTest)
#include "ManualPageTest.moc"
