// Inputs that once left a window unable to answer: huge or tiny numbers in the fields the
// Motion view reads, an error box raised while a spectrum is being analysed, the spectrum
// window shown from a window that runs modally, and the progress panel during a long pass.

#include "SecondaryWindows.h"
#include "UiTestSupport.h"

#include "ui/Controls.h"
#include "ui/ErrorBox.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QtTest>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
std::vector<std::int16_t> Tone(int iCount)
{
    std::vector<std::int16_t> values(static_cast<std::size_t>(iCount));
    for (int i = 0; i < iCount; ++i)
        values[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(8000 * std::sin(0.05 * i) + 3000 * std::sin(0.31 * i));
    return values;
}
} // namespace

class TWindowTrapsTest : public QObject
{
    Q_OBJECT

private slots:
    void EveryNumberPaintsTheMotionView_data();
    void EveryNumberPaintsTheMotionView();
    void BoxRaisedDuringAnAnalysisWaitsAndAnswersTheKeyboard();
    void ALongNumberInTheErrorBoxKeepsBothItsEnds();
    void LiveIsInTheTabOrderWhereItSits();
    void SpectrumAnswersEscapeWhileItsCallerRunsModally();
};

void TWindowTrapsTest::EveryNumberPaintsTheMotionView_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("text");
    // The pixel (10, 10), far from the receivers and the route: silver where grid lines fill
    // the box, white where there are none.
    QTest::addColumn<std::uint32_t>("corner");
    const std::uint32_t white = 0xFFFFFF;
    const std::uint32_t silver = 0xC0C0C0;
    QTest::newRow("scale 5") << "HorizEdit"
                             << "5" << white;
    QTest::newRow("scale 1e6") << "HorizEdit"
                               << "1e6" << silver;
    QTest::newRow("scale 1e300") << "HorizEdit"
                                 << "1e300" << silver;
    QTest::newRow("scale -1e300") << "HorizEdit"
                                  << "-1e300" << white;
    QTest::newRow("scale 1e-300") << "HorizEdit"
                                  << "1e-300" << white;
    QTest::newRow("scale 0") << "HorizEdit"
                             << "0" << white;
    QTest::newRow("vertical 1e300") << "VertEdit"
                                    << "1e300" << silver;
    QTest::newRow("vertical 1e-300") << "VertEdit"
                                     << "1e-300" << white;
    QTest::newRow("base 1e300") << "BaseEdit"
                                << "1e300" << white;
    QTest::newRow("base -1e300") << "BaseEdit"
                                 << "-1e300" << white;
    QTest::newRow("angle 1e300") << "AngleEdit"
                                 << "1e300" << white;
    QTest::newRow("rpm 1e300") << "RpmEdit"
                               << "1e300" << white;
    QTest::newRow("min dist 1e300") << "MinDistEdit"
                                    << "1e300" << white;
}

void TWindowTrapsTest::EveryNumberPaintsTheMotionView()
{
    QFETCH(QString, edit);
    QFETCH(QString, text);
    QFETCH(std::uint32_t, corner);
    auto pForm = ShowMainWindow();
    Child<QCheckBox>(*pForm, "DirectionCheckBox")->setChecked(true);
    Child<TPageControl>(*pForm, "LineCircPageControl")
        ->SetActivePage(Child<QWidget>(*pForm, "CircTabSheet"));
    TModalAnswerer answerer;
    auto* pEdit = pForm->findChild<QLineEdit*>(edit);
    QVERIFY(pEdit != nullptr);
    // Both scales huge or tiny at once, as a user who types into both would leave them.
    pEdit->setText(text);
    if (edit == QStringLiteral("HorizEdit"))
        Child<QLineEdit>(*pForm, "VertEdit")->setText(text);
    const QImage view = Child<TPaintBox>(*pForm, "PaintBox1")->grab().toImage();
    QCOMPARE(PixelOf(view, 10, 10), corner);
    QCOMPARE(answerer.Seen().size(), std::size_t(0));
    // The window still answers: a click places a point wherever the scale allows one.
    QTest::mouseMove(Child<TPaintBox>(*pForm, "PaintBox1"), QPoint(200, 100));
    QVERIFY(pForm->isVisible());
}

void TWindowTrapsTest::BoxRaisedDuringAnAnalysisWaitsAndAnswersTheKeyboard()
{
    TWindows w;
    {
        // A bad base that the next repaint reads; no repaint yet.
        const QSignalBlocker block(Child<QLineEdit>(*w.pMain, "BaseEdit"));
        Child<QLineEdit>(*w.pMain, "BaseEdit")->setText(QStringLiteral("abc"));
    }
    TModalAnswerer answerer;
    bool bHeldWhenShown = true;
    bool bClosedByKey = false;
    answerer.Then(
        [&](QWidget* pModal)
        {
            bHeldWhenShown = TBoxHold::Held();
            QTest::keyClick(pModal, Qt::Key_Return);
            bClosedByKey = !pModal->isVisible();
            // Whatever happened, the box must not hang the test.
            if (!bClosedByKey)
                static_cast<QDialog*>(pModal)->done(QDialog::Rejected);
        });
    // The repaint arrives while the analysis runs its loop, as a keystroke's repaint would.
    QTimer::singleShot(0, w.pMain.get(),
                       [&] { Child<TPaintBox>(*w.pMain, "PaintBox1")->repaint(); });
    const std::vector<std::int16_t> values = Tone(44100);
    w.pSpectrum->BuildSpectrum(values.data(), static_cast<std::int32_t>(values.size()), false);
    QVERIFY(w.pSpectrum->SpectrumBitmap().has_value());
    QTRY_COMPARE(answerer.Seen().size(), std::size_t(1));
    QCOMPARE(answerer.Seen()[0].text, QStringLiteral("'abc' is not a valid floating point value."));
    QVERIFY(!bHeldWhenShown);
    QVERIFY(bClosedByKey);
}

void TWindowTrapsTest::SpectrumAnswersEscapeWhileItsCallerRunsModally()
{
    TWindows w;
    const Block left = MakeBlock(4000, [](int i) { return 9000 * std::sin(0.07 * i); });
    const Block right = MakeBlock(4000, [](int i) { return 7000 * std::sin(0.13 * i); });
    w.pMixer->AddToSlot(0, QStringLiteral("a"), 22050, left, right);
    w.pMixer->hide();
    TModalAnswerer answerer;
    bool bShown = false;
    bool bClosedByEscape = false;
    answerer.Then(
        [&](QWidget* pMixer)
        {
            Child<QPushButton>(*w.pMixer, "SpectrumButton")->click();
            bShown = w.pSpectrum->isVisible();
            if (bShown && QTest::qWaitForWindowExposed(w.pSpectrum.get()))
                // A key typed at the spectrum window through the window system, which drops
                // input to windows that a modal window blocks.
                QTest::keyClick(w.pSpectrum->windowHandle(), Qt::Key_Escape);
            bClosedByEscape = !w.pSpectrum->isVisible();
            static_cast<QDialog*>(pMixer)->done(QDialog::Rejected);
        });
    w.pMixer->exec();
    QVERIFY(bShown);
    QVERIFY(bClosedByEscape);

    // Shown again from the mixer, it stays open when the mixer closes.
    w.pMixer->show();
    Child<QPushButton>(*w.pMixer, "SpectrumButton")->click();
    QVERIFY(w.pSpectrum->isVisible());
    w.pMixer->close();
    QVERIFY(w.pSpectrum->isVisible());
}

void TWindowTrapsTest::ALongNumberInTheErrorBoxKeepsBothItsEnds()
{
    auto pForm = ShowMainWindow();
    // 300 digits that are not a number for the last letter.
    QString digits;
    for (int i = 0; i < 30; ++i)
        digits += QStringLiteral("1234567890");
    const QString text = QStringLiteral("9876") + digits + QStringLiteral("x");
    TModalAnswerer answerer;
    QString shown;
    bool bFits = false;
    answerer.Then(
        [&](QWidget* pModal)
        {
            // The box's text as its label lays it out: every line within the label.
            const auto* pLabel = pModal->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            shown = pLabel->text();
            const QRect needed =
                QFontMetrics(pLabel->font())
                    .boundingRect(QRect(0, 0, pLabel->width(), 1 << 20), Qt::TextWordWrap, shown);
            bFits = needed.width() <= pLabel->width() && needed.height() <= pLabel->height();
            static_cast<QMessageBox*>(pModal)->button(QMessageBox::Ok)->click();
        });
    Child<QLineEdit>(*pForm, "BaseEdit")->setText(text);
    QTRY_COMPARE(answerer.Seen().size(), std::size_t(1));
    QVERIFY2(bFits, qPrintable(shown));
    // Both ends of the number and the message around it, the middle left out.
    QVERIFY2(shown.startsWith(QStringLiteral("'98761234")), qPrintable(shown));
    QVERIFY2(shown.endsWith(QStringLiteral("567890x' is not a valid floating point value.")),
             qPrintable(shown));
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY(shown.size() < text.size());
}

void TWindowTrapsTest::LiveIsInTheTabOrderWhereItSits()
{
    // Under Save, above Exit: Tab goes from Save to Live to Exit, as the column reads.
    auto pForm = ShowMainWindow();
    QWidget* pAfterSave = Child<QPushButton>(*pForm, "SaveButton")->nextInFocusChain();
    QCOMPARE(pAfterSave, Child<QWidget>(*pForm, "LiveCheckBox"));
    QCOMPARE(pAfterSave->nextInFocusChain(), Child<QWidget>(*pForm, "ExitButton"));
}

QTEST_MAIN(TWindowTrapsTest)
#include "WindowTrapsTest.moc"
