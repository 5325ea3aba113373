// The main and up-and-down windows when memory runs out: a source or a result that does not fit
// is told in a box captioned "Error", and the window goes on with the source and result it had.

#include "MemoryLimit.h"
#include "SecondaryWindows.h"
#include "UiTestSupport.h"

#include "ui/ErrorBox.h"
#include "ui/kvMain.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <vector>

using Access = TMainWindowAccess;

namespace
{
// Copies the samples out, so a snapshot taken before a failing command stays the same whatever the
// window later does with the block.
std::vector<double> Values(const Block& block)
{
    return std::vector<double>(block.Data(), block.Data() + block.GetSize());
}
} // namespace

// Qt Test runs initTestCase once to write the wave files, then init before each test. Each test
// first gets a good source and result, then repeats the step under a memory limit held in an inner
// block, and checks what the window still has.
class TOutOfMemoryWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void ASourceThatDoesNotFitLeavesTheLoadedOne();
    void AResultThatDoesNotFitLeavesTheLastOne();
    void TheUpDownWindowKeepsItsSourceAndResult();

private:
    QString File(const QString& name) const { return m_Dir.filePath(name); }

    // Also takes the files the tests save; the directory and its contents go when the test object
    // is destroyed.
    QTemporaryDir m_Dir;
    std::vector<std::int16_t> m_Samples = std::vector<std::int16_t>(1000, 0);
};

void TOutOfMemoryWindowTest::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    // The values run from -2000 to 1999, and since 53 shares no factor with 4000 all 1000 differ.
    // Sample 7 is 371 - 2000 = -1629.
    for (std::size_t i = 0; i < m_Samples.size(); ++i)
        m_Samples[i] = static_cast<std::int16_t>(static_cast<int>(i * 53 % 4000) - 2000);
    WriteTestWave(File("mono.wav").toStdString(), 1, 22050, m_Samples);
    // 500 million 16-bit samples: 1 GB that cannot be loaded.
    WriteSparseTestWave(File("huge.wav").toStdString(), 16, 1000000000);
    // 30 million 8-bit samples: 60 MB that load, results of 240 MB a channel that cannot be made.
    WriteSparseTestWave(File("large.wav").toStdString(), 8, 30000000);
}

void TOutOfMemoryWindowTest::init()
{
    // A skip in init skips the test about to run, so none of them goes on without a working limit.
    if (!kvtest::MemoryLimitsWork())
        QSKIP("no memory limit under the address sanitizer");
}

void TOutOfMemoryWindowTest::ASourceThatDoesNotFitLeavesTheLoadedOne()
{
    auto pForm = ShowMainWindow();
    pForm->BrowseFile(File("mono.wav"));
    const QString title = pForm->windowTitle();

    TModalAnswerer answerer;
    {
        // 256 MiB is 268,435,456 bytes, about a quarter of what the samples of huge.wav take.
        const kvtest::TMemoryLimit limit(std::size_t{256} << 20);
        QVERIFY(limit.IsSet());
        RunCommand(pForm.get(), [&] { pForm->BrowseFile(File("huge.wav")); });
    }
    QCOMPARE(answerer.Seen().size(), std::size_t(1));
    QCOMPARE(answerer.Seen().front().title, QStringLiteral("Error"));
    QCOMPARE(answerer.Seen().front().text,
             QStringLiteral("Not enough memory to load ") + File("huge.wav"));
    QCOMPARE(pForm->windowTitle(), title);
    QCOMPARE(Access::Sound(*pForm).m_iCount, 1000);
    // One distinct sample shows that the data itself is still there, not just a matching count.
    QCOMPARE(Access::Sound(*pForm).m_pFirst[7], m_Samples[7]);
    QVERIFY(Child<QPushButton>(*pForm, "PlayButton")->isEnabled());
    QCOMPARE(Access::Services(*pForm).OpenFileName(), File("mono.wav"));
}

void TOutOfMemoryWindowTest::AResultThatDoesNotFitLeavesTheLastOne()
{
    auto pForm = ShowMainWindow();
    pForm->BrowseFile(File("mono.wav"));
    pForm->SaveTo(File("first.wav"));
    // Snapshots of the first result, to compare after the second render fails.
    const std::vector<double> left = Values(Access::LeftBlock(*pForm));
    const std::vector<double> right = Values(Access::RightBlock(*pForm));
    const std::vector<double> delays = Values(Access::ManualDelays(*pForm));
    // Without this, two empty results would compare equal below and prove nothing.
    QCOMPARE(left.size(), std::size_t(1000));

    // Loaded before the limit is set, so that the load succeeds and only the render runs short.
    pForm->BrowseFile(File("large.wav"));
    QCOMPARE(Access::Sound(*pForm).m_iCount, 30000000);
    TModalAnswerer answerer;
    {
        // 200 MiB is 209,715,200 bytes; one channel of 30,000,000 doubles takes 240,000,000, so
        // not even the first fits.
        const kvtest::TMemoryLimit limit(std::size_t{200} << 20);
        QVERIFY(limit.IsSet());
        RunCommand(pForm.get(), [&] { pForm->SaveTo(File("second.wav")); });
    }
    QCOMPARE(answerer.Seen().size(), std::size_t(1));
    QCOMPARE(answerer.Seen().front().title, QStringLiteral("Error"));
    QCOMPARE(answerer.Seen().front().text, QStringLiteral("Not enough memory for this command."));
    // The failed command must not leave an empty or partial file behind.
    QVERIFY(!QFile::exists(File("second.wav")));
    QVERIFY(Values(Access::LeftBlock(*pForm)) == left);
    QVERIFY(Values(Access::RightBlock(*pForm)) == right);
    QVERIFY(Values(Access::ManualDelays(*pForm)) == delays);
    QCOMPARE(Child<TStatusBar>(*pForm, "StatusBar1")->PanelText(2), QString());
}

void TOutOfMemoryWindowTest::TheUpDownWindowKeepsItsSourceAndResult()
{
    TWindows w;
    TUpDownForm& form = *w.pUpDown;
    QVERIFY(form.LoadUpDownSource(File("mono.wav")));
    form.SaveTo(File("updown-first.wav"));
    const std::vector<double> left = Values(form.UpDownLeft);
    // Guards the last comparison, which two empty results would pass.
    QVERIFY(!left.empty());

    TModalAnswerer answerer;
    {
        const kvtest::TMemoryLimit limit(std::size_t{256} << 20);
        QVERIFY(limit.IsSet());
        // The load reports its failure through the return value as well as the box.
        QVERIFY(!form.LoadUpDownSource(File("huge.wav")));
    }
    QCOMPARE(answerer.Seen().size(), std::size_t(1));
    QCOMPARE(answerer.Seen().back().title, QStringLiteral("Error"));
    QCOMPARE(answerer.Seen().back().text,
             QStringLiteral("Not enough memory to load ") + File("huge.wav"));
    QCOMPARE(form.UpDownSource.m_iCount, 1000);

    // From here the source is large.wav, while the result is still the one made from mono.wav.
    QVERIFY(form.LoadUpDownSource(File("large.wav")));
    {
        const kvtest::TMemoryLimit limit(std::size_t{200} << 20);
        QVERIFY(limit.IsSet());
        RunCommand(&form, [&] { form.SaveTo(File("updown-second.wav")); });
    }
    // One answerer collects the boxes of both failures, so the count is now two and the newest is
    // at the back.
    QCOMPARE(answerer.Seen().size(), std::size_t(2));
    QCOMPARE(answerer.Seen().back().title, QStringLiteral("Error"));
    QCOMPARE(answerer.Seen().back().text, QStringLiteral("Not enough memory for this command."));
    QVERIFY(!QFile::exists(File("updown-second.wav")));
    QVERIFY(Values(form.UpDownLeft) == left);
}

QTEST_MAIN(TOutOfMemoryWindowTest)
#include "OutOfMemoryWindowTest.moc"
