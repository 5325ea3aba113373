// Live on the main window: Play loops, and every change that alters the result is rendered
// again and swapped into the playing sound. Played into ALSA's file plugin over the null device
// (set up in main() below), which takes the sound as fast as it is given; the file is /dev/null,
// since a looping sound would fill a disk.

#include "MemoryLimit.h"
#include "UiTestSupport.h"

#include "sound/Player.h"
#include "synthesis/RenderManual.h"
#include "ui/TextRules.h"
#include "ui/kvMain.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

using Access = TMainWindowAccess;

namespace
{
std::vector<std::int16_t> Values(const TSampleBuffer& buffer)
{
    return std::vector<std::int16_t>(buffer.pData.get(), buffer.pData.get() + buffer.iCount);
}
} // namespace

class TLiveTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void TheCheckBoxIsOffAtStartInTheButtonColumn();
    void WithLiveOffAnEditChangesNothingThatPlays();
    void PlayLoopsUntilPlayIsPressedAgain();
    void TurningLiveOffMidLoopPlaysToTheEnd();
    void EveryChangeIsHeardAsAPlayWouldRenderIt_data();
    void EveryChangeIsHeardAsAPlayWouldRenderIt();
    void TheManualPageEditsAlikeWithLiveOnAndOff_data();
    void TheManualPageEditsAlikeWithLiveOnAndOff();
    void EditsFasterThanRendersAreCoalesced();
    void ABrowseDuringALiveRenderLeavesTheRenderItsSource();
    void ALoadedFileIsHeardAndIsWhatSaveWrites_data();
    void ALoadedFileIsHeardAndIsWhatSaveWrites();
    void ABadNumberLeavesTheSoundAsItWas();
    void AClearedPathIsHeardOnceItHasTwoPointsAgain();
    void ALiveRenderThatDoesNotFitLeavesTheSoundAndTheLastResult();
    void SpareBlocksAreKeptForThreeMinutesOfTheSource_data();
    void SpareBlocksAreKeptForThreeMinutesOfTheSource();

private:
    std::unique_ptr<TForm1> LoadedWindow()
    {
        return ShowMainWindowWith(m_Dir.filePath(QStringLiteral("tone.wav")));
    }
    static QCheckBox* Live(TForm1& form) { return Child<QCheckBox>(form, "LiveCheckBox"); }
    static QPushButton* Play(TForm1& form) { return Child<QPushButton>(form, "PlayButton"); }
    // Live on, Play pressed: the result goes round.
    static void PlayLive(TForm1& form)
    {
        Live(form)->setChecked(true);
        Play(form)->click();
        QVERIFY(Access::Services(form).PlayingBuffer);
        QVERIFY(Access::LiveActive(form));
    }
    // Presses Play while it reads "Sto&p" and waits until the stop is reported.
    static void StopAndWait(TForm1& form)
    {
        if (Access::Services(form).PlayingBuffer)
            Play(form)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!Access::Services(form).PlayingBuffer, 30000);
    }

    // Stops the live sound and plays the settings again with Live off: a plain Play renders
    // what was heard live.
    static void PlainPlayGives(TForm1& form, const std::vector<std::int16_t>& live)
    {
        StopAndWait(form);
        Live(form)->setChecked(false);
        Play(form)->click();
        QVERIFY(Access::Services(form).PlayingBuffer);
        QVERIFY(Values(Access::Services(form).PlayingBuffer) == live);
    }

    QTemporaryDir m_Dir;
    std::unique_ptr<TForm1> m_pForm;
};

void TLiveTest::initTestCase()
{
    QVERIFY(AudioHome != nullptr);
    // A quarter of a second of a sweep at 22,050 samples per second: any change of the route
    // changes the result.
    std::vector<std::int16_t> values(5512);
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        const double t = static_cast<double>(i);
        values[i] = static_cast<std::int16_t>(9000 * std::sin(t * (0.02 + t * 0.00002)));
    }
    WriteTestWave(m_Dir.filePath(QStringLiteral("tone.wav")).toStdString(), 1, 22050, values);
}

void TLiveTest::cleanup()
{
    if (m_pForm)
        StopAndWait(*m_pForm);
    m_pForm.reset();
}

void TLiveTest::TheCheckBoxIsOffAtStartInTheButtonColumn()
{
    m_pForm = ShowMainWindow();
    QCheckBox* pLive = Live(*m_pForm);
    QCOMPARE(pLive->text(), QStringLiteral("Li&ve"));
    QVERIFY(!pLive->isChecked());
    QVERIFY(pLive->isVisible());
    // Between Save and Exit, in the column of the buttons, overlapping neither.
    const QRect save = Child<QPushButton>(*m_pForm, "SaveButton")->geometry();
    const QRect exit = Child<QPushButton>(*m_pForm, "ExitButton")->geometry();
    QCOMPARE(pLive->geometry().left(), save.left());
    QVERIFY(pLive->geometry().top() > save.bottom());
    QVERIFY(pLive->geometry().bottom() < exit.top());
    // Its accelerator toggles it.
    m_pForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_pForm.get()));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_pForm.get(),
                    Qt::Key_V, Qt::AltModifier);
    // A mnemonic clicks with the button's short animation.
    QTRY_VERIFY_WITH_TIMEOUT(pLive->isChecked(), 30000);
}

void TLiveTest::WithLiveOffAnEditChangesNothingThatPlays()
{
    m_pForm = LoadedWindow();
    TForm1& form = *m_pForm;
    QSignalSpy swaps(&form, &TForm1::LiveSwapped);
    Play(form)->click();
    QVERIFY(Access::Services(form).PlayingBuffer);
    const std::int16_t* pPlaying = Access::Services(form).PlayingBuffer.pData.get();
    QTest::mouseClick(Child<TPaintBox>(form, "PaintBox1"), Qt::LeftButton, {}, QPoint(20, 20));
    Child<QCheckBox>(form, "AmplCheckBox")->click();
    QCoreApplication::processEvents();
    QCOMPARE(swaps.count(), 0);
    // The plain Play ends by itself, with its own buffer to the last.
    if (Access::Services(form).PlayingBuffer)
        QCOMPARE(Access::Services(form).PlayingBuffer.pData.get(), pPlaying);
    QTRY_VERIFY_WITH_TIMEOUT(!Access::Services(form).PlayingBuffer, 30000);
    QCOMPARE(Play(form)->text(), QStringLiteral("&Play"));
}

void TLiveTest::PlayLoopsUntilPlayIsPressedAgain()
{
    m_pForm = LoadedWindow();
    TForm1& form = *m_pForm;
    PlayLive(form);
    const auto iFrames =
        static_cast<std::uint64_t>(Access::Services(form).PlayingBuffer.iCount / 2);
    // Three rounds and more, and it still plays.
    QTRY_VERIFY_WITH_TIMEOUT(PlaybackFramesFed() > 3 * iFrames, 30000);
    QCoreApplication::processEvents();
    QVERIFY(Access::Services(form).PlayingBuffer);
    QCOMPARE(Play(form)->text(), QStringLiteral("Sto&p"));
    Play(form)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Access::Services(form).PlayingBuffer, 30000);
    QCOMPARE(Play(form)->text(), QStringLiteral("&Play"));
    QVERIFY(!Access::LiveActive(form));
}

void TLiveTest::TurningLiveOffMidLoopPlaysToTheEnd()
{
    m_pForm = LoadedWindow();
    TForm1& form = *m_pForm;
    PlayLive(form);
    const auto iFrames =
        static_cast<std::uint64_t>(Access::Services(form).PlayingBuffer.iCount / 2);
    QTRY_VERIFY_WITH_TIMEOUT(PlaybackFramesFed() > 2 * iFrames, 30000);
    Live(form)->click();
    QVERIFY(!Live(form)->isChecked());
    // No press of Play: the round that plays ends it, as after a plain Play.
    QTRY_VERIFY_WITH_TIMEOUT(!Access::Services(form).PlayingBuffer, 30000);
    QCOMPARE(Play(form)->text(), QStringLiteral("&Play"));
}

void TLiveTest::EveryChangeIsHeardAsAPlayWouldRenderIt_data()
{
    QTest::addColumn<QString>("change");
    for (const char* pszChange :
         {"click in the Motion view", "Base edited", "Min. dist edited", "Circle page",
          "RPM edited", "Amplitude", "Direction", "Angle edited", "Manual page",
          "Manual curve point", "Path page", "click on the Path page",
          "right click on the Path page", "path typed", "Smooth"})
        QTest::newRow(pszChange) << QString::fromLatin1(pszChange);
}

void TLiveTest::EveryChangeIsHeardAsAPlayWouldRenderIt()
{
    QFETCH(QString, change);
    m_pForm = LoadedWindow();
    TForm1& form = *m_pForm;
    auto* pPages = Child<TPageControl>(form, "MainPageControl");
    auto* pRoutes = Child<TPageControl>(form, "LineCircPageControl");
    const auto Edit = [&](const char* pszName, const QString& text)
    {
        QLineEdit* pEdit = Child<QLineEdit>(form, pszName);
        pEdit->setFocus();
        pEdit->selectAll();
        QTest::keyClicks(pEdit, text);
        QTest::keyClick(pEdit, Qt::Key_Return);
    };
    // Set-ups that come before the sound starts.
    if (change == QStringLiteral("RPM edited"))
        pRoutes->Tabs()->setCurrentIndex(1);
    if (change == QStringLiteral("Angle edited"))
        Child<QCheckBox>(form, "DirectionCheckBox")->click();
    if (change == QStringLiteral("Manual curve point"))
        pPages->Tabs()->setCurrentIndex(1);
    for (const char* pszOnPath :
         {"click on the Path page", "right click on the Path page", "path typed", "Smooth"})
        if (change == QLatin1String(pszOnPath))
            pRoutes->Tabs()->setCurrentIndex(2);

    PlayLive(form);
    const std::vector<std::int16_t> before = Values(Access::Services(form).PlayingBuffer);
    QSignalSpy swaps(&form, &TForm1::LiveSwapped);

    if (change == QStringLiteral("click in the Motion view"))
        QTest::mouseClick(Child<TPaintBox>(form, "PaintBox1"), Qt::LeftButton, {}, QPoint(40, 30));
    else if (change == QStringLiteral("Base edited"))
        Edit("BaseEdit", QStringLiteral("40"));
    else if (change == QStringLiteral("Min. dist edited"))
    {
        // The distance only counts with fading, which is then on from the start.
        Child<QCheckBox>(form, "AmplCheckBox")->click();
        QTRY_COMPARE_WITH_TIMEOUT(swaps.count(), 1, 30000);
        Edit("MinDistEdit", QStringLiteral("150"));
    }
    else if (change == QStringLiteral("Circle page"))
        pRoutes->Tabs()->setCurrentIndex(1);
    else if (change == QStringLiteral("RPM edited"))
        Edit("RpmEdit", QStringLiteral("200"));
    else if (change == QStringLiteral("Amplitude"))
        Child<QCheckBox>(form, "AmplCheckBox")->click();
    else if (change == QStringLiteral("Direction"))
        Child<QCheckBox>(form, "DirectionCheckBox")->click();
    else if (change == QStringLiteral("Angle edited"))
        Edit("AngleEdit", QStringLiteral("80"));
    else if (change == QStringLiteral("Manual page"))
        pPages->Tabs()->setCurrentIndex(1);
    else if (change == QStringLiteral("Manual curve point"))
    {
        // The 50 cm scale: a click 100 pixels right of the centre in row 0 sets 100 cm there.
        QTest::mouseClick(Child<TPaintBox>(form, "ManualPaintBox"), Qt::LeftButton, {},
                          QPoint(236, 3));
        QCOMPARE(Access::ManualDelays(form)[0], 100 * Access::ManualCmPerPixel(form));
    }
    else if (change == QStringLiteral("Path page"))
        pRoutes->Tabs()->setCurrentIndex(2);
    else if (change == QStringLiteral("click on the Path page"))
        QTest::mouseClick(Child<TPaintBox>(form, "PaintBox1"), Qt::LeftButton, {}, QPoint(40, 30));
    else if (change == QStringLiteral("right click on the Path page"))
        QTest::mouseClick(Child<TPaintBox>(form, "PaintBox1"), Qt::RightButton, {},
                          QPoint(136, 58));
    else if (change == QStringLiteral("path typed"))
    {
        // Heard once the editing ends, not at every key.
        auto* pEdit = Child<TLinesEdit>(form, "PathEdit");
        pEdit->setFocus();
        pEdit->selectAll();
        QTest::keyClicks(pEdit, QStringLiteral("-3,2"));
        QTest::keyClick(pEdit, Qt::Key_Return);
        QTest::keyClicks(pEdit, QStringLiteral("3,2"));
        // A render a key had started would have ended and been swapped in by now.
        Access::WaitForLiveRender(form);
        QCoreApplication::processEvents();
        QCOMPARE(swaps.count(), 0);
        QTest::keyClick(pEdit, Qt::Key_Return, Qt::ControlModifier);
    }
    else if (change == QStringLiteral("Smooth"))
        Child<QCheckBox>(form, "SmoothCheckBox")->click();
    const int iSwaps = change == QStringLiteral("Min. dist edited") ? 2 : 1;
    QTRY_COMPARE_WITH_TIMEOUT(swaps.count(), iSwaps, 30000);
    QVERIFY(Access::Services(form).PlayingBuffer);
    QCOMPARE(Play(form)->text(), QStringLiteral("Sto&p"));
    const std::vector<std::int16_t> live = Values(Access::Services(form).PlayingBuffer);
    QVERIFY(live != before);
    const std::vector<double> liveLeft = Elements(Access::LeftBlock(form));
    const std::vector<double> liveRight = Elements(Access::RightBlock(form));
    const std::vector<double> liveDelays = Elements(Access::ManualDelays(form));
    // The replaced buffers are released once the fade is over.
    QTRY_COMPARE_WITH_TIMEOUT(Access::Services(form).RetiredBuffers(), std::size_t(0), 30000);

    PlainPlayGives(form, live);
    // And the same last result.
    QVERIFY(Elements(Access::LeftBlock(form)) == liveLeft);
    QVERIFY(Elements(Access::RightBlock(form)) == liveRight);
    QVERIFY(Elements(Access::ManualDelays(form)) == liveDelays);
}

void TLiveTest::TheManualPageEditsAlikeWithLiveOnAndOff_data()
{
    QTest::addColumn<bool>("live");
    QTest::newRow("Live off") << false;
    QTest::newRow("Live on") << true;
}

void TLiveTest::TheManualPageEditsAlikeWithLiveOnAndOff()
{
    QFETCH(bool, live);
    m_pForm = LoadedWindow();
    TForm1& form = *m_pForm;
    Child<TPageControl>(form, "MainPageControl")->Tabs()->setCurrentIndex(1);
    auto* pBox = Child<TPaintBox>(form, "ManualPaintBox");
    const auto Drag = [pBox](int iX, int iY)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(iX, iY), pBox->mapToGlobal(QPointF(iX, iY)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pBox, &move);
    };
    if (live)
        PlayLive(form);
    QSignalSpy swaps(&form, &TForm1::LiveSwapped);
    // Down in row 0, then through rows 1 to 9 with the button held: only the press sets a
    // point; the moves show the delta under the mouse.
    QTest::mousePress(pBox, Qt::LeftButton, {}, QPoint(180, 3));
    for (int iRow = 1; iRow < 10; ++iRow)
        Drag(180 + 4 * iRow, 3 + 9 * iRow);
    QTest::mouseRelease(pBox, Qt::LeftButton, {}, QPoint(216, 84));
    const double dCmPerPixel = Access::ManualCmPerPixel(form);
    QCOMPARE(Access::ManualDelays(form)[0], 44 * dCmPerPixel);
    for (int iRow = 1; iRow < ManualPointCount; ++iRow)
        QCOMPARE(Access::ManualDelays(form)[iRow], 0.0);
    QCOMPARE(Child<QLabel>(form, "DeltaLabel")->text(),
             QStringLiteral("Delta ") + FormatFixed(80 * dCmPerPixel, 2) + QStringLiteral(" cm"));
    if (!live)
    {
        QVERIFY(!Access::Services(form).PlayingBuffer);
        return;
    }
    // Live hears the one point that was set.
    QTRY_COMPARE_WITH_TIMEOUT(swaps.count(), 1, 30000);
    Access::WaitForLiveRender(form);
    QCoreApplication::processEvents();
    QCOMPARE(swaps.count(), 1);
    PlainPlayGives(form, Values(Access::Services(form).PlayingBuffer));
}

void TLiveTest::EditsFasterThanRendersAreCoalesced()
{
    m_pForm = LoadedWindow();
    TForm1& form = *m_pForm;
    PlayLive(form);
    QSignalSpy swaps(&form, &TForm1::LiveSwapped);
    // Five clicks before the first render can report back (its result is a queued call): the
    // first is rendered, then only the newest of the other four.
    auto* pView = Child<TPaintBox>(form, "PaintBox1");
    for (int i = 0; i < 5; ++i)
        QTest::mouseClick(pView, Qt::LeftButton, {}, QPoint(30 + 40 * i, 50 + 10 * i));
    QTRY_COMPARE_WITH_TIMEOUT(swaps.count(), 2, 30000);
    Access::WaitForLiveRender(form);
    QCoreApplication::processEvents();
    QCOMPARE(swaps.count(), 2);
    const std::vector<std::int16_t> live = Values(Access::Services(form).PlayingBuffer);

    PlainPlayGives(form, live);
}

void TLiveTest::ABrowseDuringALiveRenderLeavesTheRenderItsSource()
{
    // A second source, shorter than the first, at the same rate: the length of what plays tells
    // which source a render read.
    const QString other = m_Dir.filePath(QStringLiteral("short.wav"));
    WriteTestWave(other.toStdString(), 1, 22050, std::vector<std::int16_t>(3000, 4000));
    m_pForm = LoadedWindow();
    TForm1& form = *m_pForm;
    PlayLive(form);
    const std::int32_t iFirstCount = Access::Sound(form).m_iCount;
    // What each swap put in place: the frames that play and those of the last result.
    std::vector<std::pair<std::int32_t, std::int32_t>> swapped;
    QObject::connect(&form, &TForm1::LiveSwapped, &form,
                     [&]
                     {
                         swapped.emplace_back(Access::Services(form).PlayingBuffer.iCount / 2,
                                              Access::LeftBlock(form).m_iSize);
                     });
    auto* pView = Child<TPaintBox>(form, "PaintBox1");
    // The render starts from the first source; the load replaces the window's source while the
    // render may still run, and the render's result is still the first source's. The load is a
    // change of its own: its render follows, from the new source.
    QTest::mouseClick(pView, Qt::LeftButton, {}, QPoint(40, 30));
    form.BrowseFile(other);
    QCOMPARE(Access::Sound(form).m_iCount, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(swapped.size(), std::size_t(2), 30000);
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {{iFirstCount, iFirstCount},
                                                                         {3000, 3000}};
    QVERIFY(swapped == expected);
}

void TLiveTest::ALoadedFileIsHeardAndIsWhatSaveWrites_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("frames");
    QTest::newRow("same rate, shorter") << 22050 << 3000;
    QTest::newRow("same rate, longer") << 22050 << 9000;
    // The device plays at one rate: the sound starts again at the new one.
    QTest::newRow("another rate") << 11025 << 4000;
}

void TLiveTest::ALoadedFileIsHeardAndIsWhatSaveWrites()
{
    QFETCH(int, rate);
    QFETCH(int, frames);
    std::vector<std::int16_t> values(static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int16_t>(7000 * std::sin(0.03 * static_cast<double>(i)));
    const QString other = m_Dir.filePath(QStringLiteral("other.wav"));
    WriteTestWave(other.toStdString(), 1, rate, values);
    m_pForm = LoadedWindow();
    TForm1& form = *m_pForm;
    PlayLive(form);
    QSignalSpy swaps(&form, &TForm1::LiveSwapped);
    // No other change: the load alone is heard.
    form.BrowseFile(other);
    QTRY_COMPARE_WITH_TIMEOUT(swaps.count(), 1, 30000);
    const TSampleBuffer& playing = Access::Services(form).PlayingBuffer;
    QVERIFY(playing);
    QCOMPARE(playing.iRate, rate);
    QCOMPARE(playing.iCount, 2 * frames);
    QVERIFY(Access::LiveActive(form));
    QCOMPARE(Play(form)->text(), QStringLiteral("Sto&p"));
    QCOMPARE(Access::LeftBlock(form).m_iSize, frames);
    const std::vector<std::int16_t> live = Values(playing);

    // Save writes what is heard.
    const QString saved = m_Dir.filePath(QStringLiteral("saved.wav"));
    form.SaveTo(saved);
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.size(), qsizetype(44 + 2 * live.size()));
    std::vector<std::int16_t> written(live.size());
    std::memcpy(written.data(), bytes.constData() + 44, 2 * live.size());
    QVERIFY(written == live);

    PlainPlayGives(form, live);
}

void TLiveTest::ABadNumberLeavesTheSoundAsItWas()
{
    m_pForm = LoadedWindow();
    TForm1& form = *m_pForm;
    PlayLive(form);
    const std::int16_t* pPlaying = Access::Services(form).PlayingBuffer.pData.get();
    QSignalSpy swaps(&form, &TForm1::LiveSwapped);
    TModalAnswerer answerer;
    // Min. dist is read by the renderer alone, so the box comes from the live render.
    QLineEdit* pEdit = Child<QLineEdit>(form, "MinDistEdit");
    pEdit->setFocus();
    pEdit->selectAll();
    QTest::keyClicks(pEdit, QStringLiteral("3x"));
    QTest::keyClick(pEdit, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.Seen().size(), std::size_t(1), 30000);
    QCOMPARE(answerer.Seen().front().title, QStringLiteral("Kirvane"));
    QVERIFY(answerer.Seen().front().text.contains(QStringLiteral("3x")));
    // The same bad text met again by the next change is not shown again.
    QTest::mouseClick(Child<TPaintBox>(form, "PaintBox1"), Qt::LeftButton, {}, QPoint(40, 30));
    QCoreApplication::processEvents();
    QCOMPARE(answerer.Seen().size(), std::size_t(1));
    QCOMPARE(swaps.count(), 0);
    QVERIFY(Access::LiveActive(form));
    QCOMPARE(Access::Services(form).PlayingBuffer.pData.get(), pPlaying);
    // Mended, the next accepted edit is heard.
    pEdit->selectAll();
    QTest::keyClicks(pEdit, QStringLiteral("60"));
    QTest::keyClick(pEdit, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(swaps.count(), 1, 30000);
}

void TLiveTest::AClearedPathIsHeardOnceItHasTwoPointsAgain()
{
    m_pForm = LoadedWindow();
    TForm1& form = *m_pForm;
    Child<TPageControl>(form, "LineCircPageControl")->Tabs()->setCurrentIndex(2);
    PlayLive(form);
    const std::int16_t* pPlaying = Access::Services(form).PlayingBuffer.pData.get();
    QSignalSpy swaps(&form, &TForm1::LiveSwapped);
    TModalAnswerer answerer;
    auto* pView = Child<TPaintBox>(form, "PaintBox1");
    Child<QPushButton>(form, "ClearButton")->click();
    QTest::mouseClick(pView, Qt::LeftButton, {}, QPoint(40, 30));
    // Nothing to render yet and nothing to say: the sound plays on as it was.
    Access::WaitForLiveRender(form);
    QCoreApplication::processEvents();
    QCOMPARE(swaps.count(), 0);
    QCOMPARE(answerer.Seen().size(), std::size_t(0));
    QCOMPARE(Access::Services(form).PlayingBuffer.pData.get(), pPlaying);
    QTest::mouseClick(pView, Qt::LeftButton, {}, QPoint(230, 200));
    QTRY_COMPARE_WITH_TIMEOUT(swaps.count(), 1, 30000);
    QCOMPARE(answerer.Seen().size(), std::size_t(0));
}

void TLiveTest::ALiveRenderThatDoesNotFitLeavesTheSoundAndTheLastResult()
{
    if (!kvtest::MemoryLimitsWork())
        QSKIP("no memory limit under the address sanitizer");
    // 30 million 8-bit samples: 60 MB that load, a result of 600 MB that cannot be made.
    const QString large = m_Dir.filePath(QStringLiteral("large.wav"));
    WriteSparseTestWave(large.toStdString(), 8, 30000000);
    m_pForm = LoadedWindow();
    TForm1& form = *m_pForm;
    PlayLive(form);
    const std::vector<std::int16_t> playing = Values(Access::Services(form).PlayingBuffer);
    const std::vector<double> left = Elements(Access::LeftBlock(form));
    QSignalSpy swaps(&form, &TForm1::LiveSwapped);
    TModalAnswerer answerer;
    {
        // The new source loads; its render, which the load asks for, does not fit.
        const kvtest::TMemoryLimit limit(std::size_t{200} << 20);
        QVERIFY(limit.IsSet());
        form.BrowseFile(large);
        QCOMPARE(Access::Sound(form).m_iCount, 30000000);
        QTRY_COMPARE_WITH_TIMEOUT(answerer.Seen().size(), std::size_t(1), 60000);
    }
    QCOMPARE(answerer.Seen().front().title, QStringLiteral("Error"));
    QCOMPARE(swaps.count(), 0);
    QVERIFY(Access::LiveActive(form));
    QVERIFY(Values(Access::Services(form).PlayingBuffer) == playing);
    QVERIFY(Elements(Access::LeftBlock(form)) == left);
}

void TLiveTest::SpareBlocksAreKeptForThreeMinutesOfTheSource_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("kept");
    QTest::newRow("3 min at 44.1 kHz") << 180 * 44100 << 44100 << true;
    QTest::newRow("a frame more") << 180 * 44100 + 1 << 44100 << false;
    QTest::newRow("4 min at 8 kHz") << 240 * 8000 << 8000 << false;
    QTest::newRow("3 min at 96 kHz") << 180 * 96000 << 96000 << true;
    QTest::newRow("a short source") << 5512 << 22050 << true;
}

void TLiveTest::SpareBlocksAreKeptForThreeMinutesOfTheSource()
{
    QFETCH(int, frames);
    QFETCH(int, rate);
    QFETCH(bool, kept);
    QCOMPARE(TLive::KeepsSpareBlocks(frames, rate), kept);
}

int main(int argc, char** argv)
{
    // The capturing device of UiTestSupport.h, writing to /dev/null instead of a file.
    const bool bDevice = UseCapturingDevice();
    if (bDevice)
    {
        std::ofstream rc(AudioHome->filePath(QStringLiteral(".asoundrc")).toStdString());
        rc << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n"
              "  format \"raw\"\n}\n";
    }
    QApplication app(argc, argv);
    if (!bDevice)
        AudioHome = nullptr;
    TLiveTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "LiveTest.moc"
