// Play on the main window against the capturing output device of UiTestSupport.h, set up in
// main() below before the player first opens PortAudio.

#include "UiTestSupport.h"

#include "ui/kvMain.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <fstream>

using Access = TMainWindowAccess;

class TPlaybackTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void PlayTurnsEveryCaptionAndTheEndRestoresThem();
    void PlayWhilePlayingStops();

private:
    std::unique_ptr<TForm1> LoadedWindow()
    {
        return ShowMainWindowWith(m_Dir.filePath(QStringLiteral("tone.wav")));
    }

    QTemporaryDir m_Dir;
};

void TPlaybackTest::initTestCase()
{
    QVERIFY(AudioHome != nullptr);
    // A fifth of a second of a tone at 22,050 samples per second.
    std::vector<std::int16_t> values(4410);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(i) * 0.05));
    WriteTestWave(m_Dir.filePath(QStringLiteral("tone.wav")).toStdString(), 1, 22050, values);
}

void TPlaybackTest::PlayTurnsEveryCaptionAndTheEndRestoresThem()
{
    auto pForm = LoadedWindow();
    // A later window's Play button, registered as the mixer's and the up-and-down window's are.
    QPushButton otherPlay(QStringLiteral("&Play"));
    Access::Services(*pForm).RegisterPlayButton(&otherPlay);

    Child<QPushButton>(*pForm, "PlayButton")->click();
    QVERIFY(Access::Services(*pForm).PlayingBuffer);
    QCOMPARE(Access::Services(*pForm).PlayingBuffer.iCount, 2 * 4410);
    QCOMPARE(Child<QPushButton>(*pForm, "PlayButton")->text(), QStringLiteral("Sto&p"));
    QCOMPARE(otherPlay.text(), QStringLiteral("Sto&p"));

    // The end of the sound arrives as the queued completion call.
    QTRY_VERIFY_WITH_TIMEOUT(!Access::Services(*pForm).PlayingBuffer, 30000);
    QCOMPARE(Child<QPushButton>(*pForm, "PlayButton")->text(), QStringLiteral("&Play"));
    QCOMPARE(otherPlay.text(), QStringLiteral("&Play"));
    QVERIFY(QFile(CaptureFile()).size() >= 4 * 4410);

    // The next Play renders and plays afresh.
    Child<QPushButton>(*pForm, "PlayButton")->click();
    QCOMPARE(Child<QPushButton>(*pForm, "PlayButton")->text(), QStringLiteral("Sto&p"));
    QTRY_VERIFY_WITH_TIMEOUT(!Access::Services(*pForm).PlayingBuffer, 30000);
}

void TPlaybackTest::PlayWhilePlayingStops()
{
    auto pForm = LoadedWindow();
    Child<QPushButton>(*pForm, "PlayButton")->click();
    QVERIFY(Access::Services(*pForm).PlayingBuffer);
    // The second press only stops; buffer and captions go when the stop is reported.
    Child<QPushButton>(*pForm, "PlayButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Access::Services(*pForm).PlayingBuffer, 30000);
    QCOMPARE(Child<QPushButton>(*pForm, "PlayButton")->text(), QStringLiteral("&Play"));
    // Nothing new started: the press after it plays again.
    Child<QPushButton>(*pForm, "PlayButton")->click();
    QVERIFY(Access::Services(*pForm).PlayingBuffer);
    QCOMPARE(Child<QPushButton>(*pForm, "PlayButton")->text(), QStringLiteral("Sto&p"));
    Child<QPushButton>(*pForm, "PlayButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Access::Services(*pForm).PlayingBuffer, 30000);
}

int main(int argc, char** argv)
{
    const bool bDevice = UseCapturingDevice();
    QApplication app(argc, argv);
    if (!bDevice)
        AudioHome = nullptr;
    TPlaybackTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PlaybackTest.moc"
