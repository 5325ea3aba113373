// The main window's commands: Browse with both loads and the channel dialog, Save writing the
// rendered result, Play with nothing to play, the conversion error's box, and the Exit question.

#include "UiTestSupport.h"

#include "sound/WaveReader.h"
#include "ui/Channel.h"
#include "ui/ErrorBox.h"
#include "ui/TextRules.h"
#include "ui/kvMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <vector>

using Access = TMainWindowAccess;

namespace
{

// The reader's questions answered without windows: channel 0, errors collected.
class TQuietPrompts : public TSoundPrompts
{
public:
    void ShowError(const std::string& text, const std::string&) override { errors.push_back(text); }
    void AskChannel(const std::string&, int* piChannel) override { *piChannel = 0; }
    std::vector<std::string> errors;
};

// Repeatable samples that climb by 37 and wrap at 20000, so they stay within -10000 to 9999:
// sample 0 is -10000, sample 1 is -9963, sample 540 is 9980, and sample 541 drops back to -9983
// (20017 % 20000 - 10000). The longest use here, 200,000 samples, keeps i * 37 below 7.4 million,
// well inside an int.
std::vector<std::int16_t> Ramp(int iCount)
{
    std::vector<std::int16_t> values(static_cast<std::size_t>(iCount));
    for (int i = 0; i < iCount; ++i)
        values[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i * 37 % 20000 - 10000);
    return values;
}

// Interleaves two channels into one frame-by-frame array.
std::vector<std::int16_t> Interleave(const std::vector<std::int16_t>& left,
                                     const std::vector<std::int16_t>& right)
{
    std::vector<std::int16_t> values;
    // The left channel sets the length, and right is indexed without a check, so it must be at
    // least as long as left. {1, 2} and {7, 8} give {1, 7, 2, 8}.
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        values.push_back(left[i]);
        values.push_back(right[i]);
    }
    return values;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first to write
// the source files the others load. Each test opens its own main window, so window state does not
// carry over; the folder, the two sample arrays and LastChannel do. A test that saves therefore
// uses a file name of its own. A failed QVERIFY or QCOMPARE returns from the function it stands
// in, so the rest of that test is skipped.
class TMainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void BrowseMonoEnablesTheButtons();
    void BrowseStereoOnMotionAsksForTheChannel();
    void BrowseStereoOnManualLoadsBothChannels();
    void BrowseShortensALongPathInTheCaption();
    void FailedBrowseLeavesNothingLoaded();
    void SaveWritesTheRenderedResult();
    void SaveOnMotionWritesTheRoutedResult();
    void PlayWithAnEmptySourcePlaysNothing();
    void PlayWithABadEditShowsTheErrorBox();
    void ProgressPanelShowsIndexOfTotal();
    void ProgressPanelIsPaintedDuringThePass();
    void ExitAnsweredNoKeepsTheWindow();
    void ExitAnsweredYesCloses();
    void BoxesAndFileDialogsKeepTheDesktopFont();

private:
    // Only builds the path; nothing is created, which is why a name never written, such as
    // missing.wav, can stand for an absent file.
    QString File(const QString& name) const { return m_Dir.filePath(name); }

    // The folder and everything in it are removed when the test object is destroyed.
    QTemporaryDir m_Dir;
    std::vector<std::int16_t> m_Left = Ramp(1000);
    // A constant 1234, a value easy to tell from the start of the ramp, so one sample is enough to
    // show which channel was loaded. The parentheses matter: braces would make a vector of two
    // elements, 1000 and 1234.
    std::vector<std::int16_t> m_Right = std::vector<std::int16_t>(1000, 1234);
};

void TMainWindowTest::initTestCase()
{
    // Every source file is written below this folder, so a folder that could not be made stops the
    // setup here.
    QVERIFY(m_Dir.isValid());
    WriteTestWave(File("mono.wav").toStdString(), 1, 22050, m_Left);
    WriteTestWave(File("stereo.wav").toStdString(), 2, 22050, Interleave(m_Left, m_Right));
    // A data chunk of one byte: a 16-bit source of no samples.
    WriteTestWave(File("empty.wav").toStdString(), 1, 22050, {}, 1);
}

void TMainWindowTest::BrowseMonoEnablesTheButtons()
{
    auto pForm = ShowMainWindow();
    // The buttons start disabled, so finding them enabled after the load shows that the load did
    // it.
    for (QPushButton* pButton :
         {Child<QPushButton>(*pForm, "PlayButton"), Child<QPushButton>(*pForm, "AddButton"),
          Child<QPushButton>(*pForm, "MixButton"), Child<QPushButton>(*pForm, "SaveButton"),
          Child<QPushButton>(*pForm, "UpDownButton")})
        QVERIFY(!pButton->isEnabled());
    // No answer is queued, because a mono file should load without a question; the empty Seen()
    // list after the load confirms it.
    TModalAnswerer answerer;
    pForm->BrowseFile(File("mono.wav"));
    QCOMPARE(answerer.Seen().size(), std::size_t(0));
    // The temporary folder's length differs between machines, so the expected caption goes through
    // ShortenPath too. The exact cut is spelled out in BrowseShortensALongPathInTheCaption.
    QCOMPARE(pForm->windowTitle(),
             QStringLiteral("Kirvane - ") + ShortenPath(File("mono.wav")) + " [L]");
    for (QPushButton* pButton :
         {Child<QPushButton>(*pForm, "PlayButton"), Child<QPushButton>(*pForm, "AddButton"),
          Child<QPushButton>(*pForm, "MixButton"), Child<QPushButton>(*pForm, "SaveButton"),
          Child<QPushButton>(*pForm, "UpDownButton")})
        QVERIFY(pButton->isEnabled());
    QCOMPARE(Access::Sound(*pForm).m_iCount, 1000);
    QCOMPARE(Access::Services(*pForm).OpenFileName(), File("mono.wav"));
}

void TMainWindowTest::BrowseStereoOnMotionAsksForTheChannel()
{
    // The remembered channel lives outside the window and outlasts it. Setting it to 0 makes Right
    // the first default, whatever ran before.
    LastChannel = 0;
    auto pForm = ShowMainWindow();
    TModalAnswerer answerer;
    bool bRightWasDefault = false;
    // The answer has to be queued before BrowseFile, which does not return until the channel
    // dialog is closed. The flag is checked after the load, so it also fails the test if this
    // function never ran: it would still be false.
    answerer.Then(
        [&](QWidget* pModal)
        {
            auto* pDialog = qobject_cast<TChannelForm*>(pModal);
            QVERIFY(pDialog != nullptr);
            bRightWasDefault = Child<QPushButton>(*pDialog, "RightButton")->isDefault() &&
                               !Child<QPushButton>(*pDialog, "LeftButton")->isDefault();
            QCOMPARE(Child<QLineEdit>(*pDialog, "FileEdit")->text(), File("stereo.wav"));
            Child<QPushButton>(*pDialog, "RightButton")->click();
        });
    pForm->BrowseFile(File("stereo.wav"));
    QCOMPARE(answerer.Seen().size(), std::size_t(1));
    QCOMPARE(answerer.Seen().front().title, QStringLiteral("Channel to use"));
    QVERIFY(bRightWasDefault);
    QVERIFY(pForm->windowTitle().endsWith(QStringLiteral(" [R]")));
    // The chosen channel ends up in m_pFirst, even when it is the file's right one: 1234 is the
    // right channel's constant, while the left starts at -10000.
    QCOMPARE(Access::Sound(*pForm).m_pFirst[0], std::int16_t(1234));

    // Right is remembered, so the next question offers Left.
    bool bLeftWasDefault = false;
    answerer.Then(
        [&](QWidget* pModal)
        {
            auto* pDialog = qobject_cast<TChannelForm*>(pModal);
            QVERIFY(pDialog != nullptr);
            bLeftWasDefault = Child<QPushButton>(*pDialog, "LeftButton")->isDefault() &&
                              !Child<QPushButton>(*pDialog, "RightButton")->isDefault();
            Child<QPushButton>(*pDialog, "LeftButton")->click();
        });
    pForm->BrowseFile(File("stereo.wav"));
    QVERIFY(bLeftWasDefault);
    QVERIFY(pForm->windowTitle().endsWith(QStringLiteral(" [L]")));
    // Sample 1 of the left channel is -9963, so a second load that kept the right channel's 1234
    // would fail here.
    QCOMPARE(Access::Sound(*pForm).m_pFirst[1], m_Left[1]);
}

void TMainWindowTest::BrowseStereoOnManualLoadsBothChannels()
{
    auto pForm = ShowMainWindow();
    // The page must be chosen before the file is loaded: the same stereo file brings up the
    // channel question on the Motion page and loads both channels on this one.
    Child<TPageControl>(*pForm, "MainPageControl")
        ->SetActivePage(Child<QWidget>(*pForm, "ManualTabSheet"));
    TModalAnswerer answerer;
    pForm->BrowseFile(File("stereo.wav"));
    QCOMPARE(answerer.Seen().size(), std::size_t(0));
    QVERIFY(pForm->windowTitle().endsWith(QStringLiteral(" [LR]")));
    QVERIFY(Access::Sound(*pForm).IsStereo());
}

void TMainWindowTest::BrowseShortensALongPathInTheCaption()
{
    // Fifty letters of folder, a slash and a 29-character file name make at least 80 characters
    // even before the temporary folder is counted, so the caption has to be cut.
    const QString folder = File(QString(50, u'd'));
    QVERIFY(QDir().mkpath(folder));
    const QString fileName = folder + QStringLiteral("/a-rather-long-source-name.wav");
    WriteTestWave(fileName.toStdString(), 1, 22050, m_Left);
    auto pForm = ShowMainWindow();
    pForm->BrowseFile(fileName);
    // The caption keeps the first 7 and the last 25 characters of the path. The file name has 29,
    // so it loses its first four and ends as "ther-long-source-name.wav".
    QCOMPARE(pForm->windowTitle(), QStringLiteral("Kirvane - ") + fileName.left(7) +
                                       QStringLiteral(" ... ") + fileName.right(25) +
                                       QStringLiteral(" [L]"));
}

void TMainWindowTest::FailedBrowseLeavesNothingLoaded()
{
    auto pForm = ShowMainWindow();
    // A good file is loaded first, so that the failed load has a caption and enabled buttons to
    // take back.
    pForm->BrowseFile(File("mono.wav"));
    TModalAnswerer answerer;
    pForm->BrowseFile(File("missing.wav"));
    QCOMPARE(answerer.Seen().size(), std::size_t(1));
    QCOMPARE(answerer.Seen().front().title, QStringLiteral("Error"));
    QCOMPARE(answerer.Seen().front().text, QStringLiteral("Can not load ") + File("missing.wav"));
    QCOMPARE(pForm->windowTitle(), QStringLiteral("Kirvane [not loaded]"));
    QVERIFY(!Child<QPushButton>(*pForm, "PlayButton")->isEnabled());
    QVERIFY(!Child<QPushButton>(*pForm, "SaveButton")->isEnabled());
    QVERIFY(!Child<QPushButton>(*pForm, "UpDownButton")->isEnabled());
    // Browse stays enabled, so another file can be chosen after the failure.
    QVERIFY(Child<QPushButton>(*pForm, "BrowseButton")->isEnabled());
}

void TMainWindowTest::SaveWritesTheRenderedResult()
{
    // On the Manual page with the flat initial curve, the result is the source in both
    // channels; a stereo source keeps its two channels.
    auto pForm = ShowMainWindow();
    Child<TPageControl>(*pForm, "MainPageControl")
        ->SetActivePage(Child<QWidget>(*pForm, "ManualTabSheet"));
    pForm->BrowseFile(File("stereo.wav"));
    pForm->SaveTo(File("saved.wav"));

    // The saved file is read back through the program's own reader, so the checks cover the
    // rendering and the written file together.
    TWaveSound saved;
    TQuietPrompts prompts;
    QVERIFY(LoadTwoChannels(saved, File("saved.wav").toStdString(), prompts));
    QVERIFY(saved.IsStereo());
    QCOMPARE(saved.m_iCount, 1000);
    QCOMPARE(saved.m_iRate, 22050);
    for (int i = 0; i < 1000; ++i)
    {
        QCOMPARE(saved.m_pFirst[i], m_Left[static_cast<std::size_t>(i)]);
        // The left channel must match exactly, while the right may be off by one step. The
        // subtraction is done in int, so it cannot overflow 16 bits.
        QVERIFY(std::abs(saved.m_pSecond[i] - m_Right[static_cast<std::size_t>(i)]) <= 1);
    }
    // The progress panel must be empty again once the pass is over.
    QCOMPARE(Child<TStatusBar>(*pForm, "StatusBar1")->PanelText(2), QString());
}

void TMainWindowTest::SaveOnMotionWritesTheRoutedResult()
{
    auto pForm = ShowMainWindow();
    pForm->BrowseFile(File("mono.wav"));
    pForm->SaveTo(File("routed.wav"));
    TWaveSound saved;
    TQuietPrompts prompts;
    QVERIFY(LoadTwoChannels(saved, File("routed.wav").toStdString(), prompts));
    // The source is mono; the second channel comes from the routing.
    QVERIFY(saved.IsStereo());
    QCOMPARE(saved.m_iCount, 1000);
    QCOMPARE(saved.m_iRate, 22050);
    // The route passes 1 m ahead: about 67 samples at 22,050 per second reach neither
    // receiver before the sound arrives.
    QCOMPARE(saved.m_pFirst[0], std::int16_t(0));
    QCOMPARE(saved.m_pSecond[0], std::int16_t(0));
    // The routed pass wrote the route's path difference into the manual curve: the source
    // starts nearer the left receiver.
    QVERIFY(Access::ManualDelays(*pForm)[0] > 10);
    QVERIFY(Access::ManualDelays(*pForm)[31] < -10);
}

void TMainWindowTest::PlayWithAnEmptySourcePlaysNothing()
{
    auto pForm = ShowMainWindow();
    TModalAnswerer answerer;
    pForm->BrowseFile(File("empty.wav"));
    // A source of no samples still counts as loaded, so Play can be clicked and has to cope with
    // the empty result itself.
    QVERIFY(Child<QPushButton>(*pForm, "PlayButton")->isEnabled());
    QCOMPARE(Access::Sound(*pForm).m_iCount, 0);
    Child<QPushButton>(*pForm, "PlayButton")->click();
    QVERIFY(!Access::Services(*pForm).PlayingBuffer);
    // The caption is still the idle one: the window never went into its playing state.
    QCOMPARE(Child<QPushButton>(*pForm, "PlayButton")->text(), QStringLiteral("&Play"));
    QVERIFY(Child<QPushButton>(*pForm, "PlayButton")->isEnabled());
    QCOMPARE(answerer.Seen().size(), std::size_t(0));
}

void TMainWindowTest::PlayWithABadEditShowsTheErrorBox()
{
    auto pForm = ShowMainWindow();
    pForm->BrowseFile(File("mono.wav"));
    // A hidden widget gets no paint events, so the single box counted below comes from the Play
    // click and not from drawing.
    Child<TPaintBox>(*pForm, "PaintBox1")->hide();
    Child<QLineEdit>(*pForm, "BaseEdit")->setText(QStringLiteral("abc"));
    TModalAnswerer answerer;
    Child<QPushButton>(*pForm, "PlayButton")->click();
    QCOMPARE(answerer.Seen().size(), std::size_t(1));
    QCOMPARE(answerer.Seen().front().title, QStringLiteral("Kirvane"));
    QCOMPARE(answerer.Seen().front().text,
             QStringLiteral("'abc' is not a valid floating point value."));
    QCOMPARE(answerer.Seen().front().eIcon, QMessageBox::Critical);
    QVERIFY(!Access::Services(*pForm).PlayingBuffer);
    QCOMPARE(Child<QPushButton>(*pForm, "PlayButton")->text(), QStringLiteral("&Play"));

    // Save is abandoned the same way and writes nothing.
    Child<QPushButton>(*pForm, "SaveButton")->setEnabled(true);
    // SaveTo is called directly here, not from a button's click, so it goes through RunCommand;
    // the bad edit then shows as a second box instead of an exception leaving the test.
    RunCommand(pForm.get(), [&] { pForm->SaveTo(File("never.wav")); });
    QCOMPARE(answerer.Seen().size(), std::size_t(2));
    QVERIFY(!QFile::exists(File("never.wav")));
}

void TMainWindowTest::ProgressPanelShowsIndexOfTotal()
{
    auto pForm = ShowMainWindow();
    // The writer is called by hand, so the panel's text can be checked without rendering: an index
    // below the total shows as text, and an index equal to the total clears the panel.
    const TProgress progress = Access::Services(*pForm).ProgressWriter();
    progress(65536, 200000);
    QCOMPARE(Child<TStatusBar>(*pForm, "StatusBar1")->PanelText(2),
             QStringLiteral("65536 of 200000"));
    progress(200000, 200000);
    QCOMPARE(Child<TStatusBar>(*pForm, "StatusBar1")->PanelText(2), QString());
}

// Records the text a label shows each time it is painted.
class TPaintedTexts : public QObject
{
public:
    // The label must outlive this object, which keeps a plain pointer to it. In the test below the
    // recorder is declared after the window and so is destroyed first.
    explicit TPaintedTexts(QLabel* pLabel) : m_pLabel(pLabel) { pLabel->installEventFilter(this); }
    std::vector<QString> texts;

protected:
    bool eventFilter(QObject*, QEvent* pEvent) override
    {
        // A filter sees the event before the label does, so the text recorded is the one about to
        // be drawn.
        if (pEvent->type() == QEvent::Paint)
            texts.push_back(m_pLabel->text());
        // False passes the event on, so the label still paints itself.
        return false;
    }

private:
    QLabel* m_pLabel;
};

void TMainWindowTest::ProgressPanelIsPaintedDuringThePass()
{
    // 200,000 samples: the pass reports at 0, 65536, 131072 and 196608, and at its end.
    WriteTestWave(File("long.wav").toStdString(), 1, 22050, Ramp(200000));
    auto pForm = ShowMainWindow();
    pForm->BrowseFile(File("long.wav"));
    auto* pPanel =
        Child<TStatusBar>(*pForm, "StatusBar1")->findChild<QLabel*>(QStringLiteral("Panel2"));
    QVERIFY(pPanel != nullptr);
    // The recorder starts only after the window is shown and the file loaded, so earlier paints of
    // the panel are not counted.
    TPaintedTexts painted(pPanel);
    pForm->SaveTo(File("long-out.wav"));
    // Painted while the pass still held the thread: no event loop ran in between.
    const std::vector<QString> expected = {
        QStringLiteral("0 of 200000"), QStringLiteral("65536 of 200000"),
        QStringLiteral("131072 of 200000"), QStringLiteral("196608 of 200000"), QString()};
    // The lists must match in order and length. Qt merges paints that are merely requested and
    // delivers them from the event loop, so a panel not repainted at once on each report would
    // miss entries here.
    QCOMPARE(painted.texts, expected);
}

void TMainWindowTest::ExitAnsweredNoKeepsTheWindow()
{
    auto pForm = ShowMainWindow();
    QSignalSpy closed(pForm.get(), &TForm1::Closed);
    TModalAnswerer answerer;
    // Queued before the click, since the click does not return until the question is answered.
    answerer.Then(TModalAnswerer::Press(QMessageBox::No));
    Child<QPushButton>(*pForm, "ExitButton")->click();
    QCOMPARE(answerer.Seen().size(), std::size_t(1));
    QCOMPARE(answerer.Seen().front().title, QStringLiteral("Kirvane"));
    QCOMPARE(answerer.Seen().front().text, QStringLiteral("Exit?"));
    QCOMPARE(answerer.Seen().front().eIcon, QMessageBox::Question);
    QVERIFY(pForm->isVisible());
    QCOMPARE(closed.count(), 0);

    // Closing by the title bar asks the same question.
    answerer.Then(TModalAnswerer::Press(QMessageBox::No));
    pForm->close();
    QCOMPARE(answerer.Seen().size(), std::size_t(2));
    QVERIFY(pForm->isVisible());
}

void TMainWindowTest::ExitAnsweredYesCloses()
{
    auto pForm = ShowMainWindow();
    QSignalSpy closed(pForm.get(), &TForm1::Closed);
    TModalAnswerer answerer;
    answerer.Then(TModalAnswerer::Press(QMessageBox::Yes));
    Child<QPushButton>(*pForm, "ExitButton")->click();
    QVERIFY(!pForm->isVisible());
    // Exactly one signal: a Yes closes the window once, with no second round through the close
    // path.
    QCOMPARE(closed.count(), 1);
}

void TMainWindowTest::BoxesAndFileDialogsKeepTheDesktopFont()
{
    auto pForm = ShowMainWindow();
    // The window must have a font of its own, or the comparisons at the end would pass even if the
    // boxes took the window's font.
    QVERIFY(pForm->font() != QApplication::font());
    TModalAnswerer answerer;
    std::vector<QFont> fonts;
    const auto record = [&](QWidget* pModal)
    {
        fonts.push_back(pModal->font());
        // One recorder serves three kinds of window. The Exit question has more than one button
        // and gets Yes, the error box has one and gets Ok, and the file dialog is not a message
        // box, so it is rejected.
        if (auto* pBox = qobject_cast<QMessageBox*>(pModal))
            pBox->button(pBox->buttons().size() > 1 ? QMessageBox::Yes : QMessageBox::Ok)->click();
        else
            static_cast<QDialog*>(pModal)->reject();
    };
    // One answer each for the error box, the save dialog and the Exit question, used in that
    // order.
    for (int i = 0; i < 3; ++i)
        answerer.Then(record);
    ShowStandardError(QStringLiteral("boom"), pForm.get());
    // A rejected dialog gives an empty name.
    QCOMPARE(Access::Services(*pForm).AskSaveName(pForm.get()), QString());
    pForm->close();
    // Without this count, a window that never reached the recorder would go unnoticed, as the loop
    // below checks only the fonts that were recorded.
    QCOMPARE(fonts.size(), std::size_t(3));
    for (const QFont& font : fonts)
        QCOMPARE(font, QApplication::font());
}

// Supplies main() with the application object the windows need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TMainWindowTest)
#include "MainWindowTest.moc"
