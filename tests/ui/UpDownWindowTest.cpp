// The up-and-down window: the curve editor's clicks, strokes and hover text, Play against a
// real output device (ALSA's file plugin over the null device, the default through a .asoundrc
// under a temporary HOME set in main() below), Save, Spectrum, the progress panel, the number
// rule on "Diff, cm", and the main window's "&Up-Down".

#include "SecondaryWindows.h"

#include "signal/Canvas.h"
#include "sound/WaveReader.h"
#include "ui/Controls.h"
#include "ui/ErrorBox.h"
#include "ui/TextRules.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <fstream>
#include <vector>

using Access = TMainWindowAccess;

namespace
{

// Drives the up-and-down window as a user would and checks what it draws, plays, saves and shows
// as a spectrum. initTestCase writes the sound files into a shared temporary folder, and each test
// then makes its own TWindows, so curves and playback state do not carry over. Load puts one file
// into both the main and the up-and-down window. Samples come from a repeatable generator, so a
// test can make them again and compare. Playback ends in the services' PlayingBuffer and in the
// capture file, whose device main() must set up before the application starts.
std::vector<std::int16_t> Noise(int iCount, int iSeed)
{
    std::vector<std::int16_t> values(static_cast<std::size_t>(iCount));
    for (int i = 0; i < iCount; ++i)
    {
        // The unsigned product wraps modulo 2^32 by design. Seeds start 7919 indexes apart, so two
        // signals of 3000 samples with different seeds share no index.
        const std::uint32_t x = static_cast<std::uint32_t>(i + 7919 * iSeed) * 2654435761u;
        // Brings the value into -6000..6000. For i = 0 and seed 1, x is 906844735; shifted right
        // by 12 it is 221397, modulo 12001 that leaves 5379, and the sample is -621.
        values[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(static_cast<int>((x >> 12) % 12001u) - 6000);
    }
    return values;
}

// The length is taken from left, so right must hold at least as many samples.
std::vector<std::int16_t> Interleave(const std::vector<std::int16_t>& left,
                                     const std::vector<std::int16_t>& right)
{
    std::vector<std::int16_t> values;
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        values.push_back(left[i]);
        values.push_back(right[i]);
    }
    return values;
}

// Gives the samples as little-endian 16-bit data, the form in which they are looked up in the raw
// capture file: -2 is 0xFFFE and becomes FE FF.
QByteArray Bytes(const std::int16_t* pValues, int iCount)
{
    QByteArray bytes;
    for (int i = 0; i < iCount; ++i)
    {
        const auto v = static_cast<std::uint16_t>(pValues[i]);
        bytes.append(static_cast<char>(v & 0xFF));
        bytes.append(static_cast<char>(v >> 8));
    }
    return bytes;
}

// Every text a status panel showed on the screen, in order.
class TPaintedTexts : public QObject
{
public:
    // Watches the labels that exist at this moment; a panel added to the bar later would not be
    // recorded.
    explicit TPaintedTexts(TStatusBar* pBar)
    {
        for (QLabel* pPanel : pBar->findChildren<QLabel*>())
            pPanel->installEventFilter(this);
    }
    QStringList texts;

protected:
    // Runs before the label handles its paint event, so the text noted is the one about to be
    // drawn. A repaint with the same text adds it again. The cast holds because the filter is
    // installed on labels alone, and returning false lets the painting go on.
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Paint)
            texts << static_cast<QLabel*>(pWatched)->text();
        return false;
    }
};

} // namespace

class TUpDownWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ClickSetsTheLevelOfItsColumn_data();
    void ClickSetsTheLevelOfItsColumn();
    void StrokesShowTheCurve();
    void HoverShowsTheFractionAndTheLevel();
    void PlayUsesTheSourceChannels_data();
    void PlayUsesTheSourceChannels();
    void SaveWritesTheSourceChannels_data();
    void SaveWritesTheSourceChannels();
    void SpectrumShowsTheResult_data();
    void SpectrumShowsTheResult();
    void SilentSourceGivesNoBuffer();
    void BadDiffTextAbandonsBeforeRendering();
    void PlayWhileTheMixerPlaysOnlyStops();
    void EnterPlaysAndEscapeCloses();
    void ProgressShowsWhileRendering();
    void UpDownButtonLoadsBothChannels();
    void UpDownButtonWithAVanishedFileShowsNothing();

private:
    QString File(const QString& name) const { return m_Dir.filePath(name); }
    // The window on its own, shown beside the main window, with a file loaded in both (the
    // main window's Manual page loads both channels without asking).
    static void Load(TWindows& w, const QString& fileName)
    {
        // The page must be chosen before the file is loaded: elsewhere a two-channel file can
        // bring up the channel dialog, as UpDownButtonLoadsBothChannels shows.
        Child<TPageControl>(*w.pMain, "MainPageControl")
            ->SetActivePage(Child<QWidget>(*w.pMain, "ManualTabSheet"));
        w.pMain->BrowseFile(fileName);
        QVERIFY(w.pUpDown->LoadUpDownSource(fileName));
        w.pUpDown->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.pUpDown.get()));
    }

    QTemporaryDir m_Dir;
};

void TUpDownWindowTest::initTestCase()
{
    // Without the capturing device the whole run fails here, since Qt Test skips the other tests
    // when initTestCase fails.
    QVERIFY(AudioHome != nullptr);
    QVERIFY(m_Dir.isValid());
    WriteTestWave(File("mono.wav").toStdString(), 1, 22050, Noise(3000, 1));
    // The channels get different seeds on purpose: the spectrum test needs them to differ, and
    // UpDownButtonLoadsBothChannels recognises the second channel by seed 3.
    WriteTestWave(File("stereo.wav").toStdString(), 2, 22050,
                  Interleave(Noise(3000, 2), Noise(3000, 3)));
    WriteTestWave(File("silent.wav").toStdString(), 1, 22050, std::vector<std::int16_t>(3000, 0));
    // Long enough to pass the progress report at 65536 samples once within a rendering.
    WriteTestWave(File("long.wav").toStdString(), 1, 22050, Noise(100000, 4));
}

// The point is x / 28.375 rounded down and the level is (137 - y) / 137. For x = 100 the quotient
// is 3.52, so point 3; y = 40 gives 97/137.
void TUpDownWindowTest::ClickSetsTheLevelOfItsColumn_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("point");
    QTest::addColumn<double>("level");
    // Columns are 454 / 16 = 28.375 pixels wide; levels run from 1/137 (bottom row) to 1.
    QTest::newRow("last pixel of column 0") << 28 << 40 << 0 << 97.0 / 137;
    QTest::newRow("first pixel of column 1, bottom row") << 29 << 136 << 1 << 1.0 / 137;
    QTest::newRow("top of column 3") << 100 << 0 << 3 << 1.0;
    // 453 / 28.375 is 15.96, so the right edge still belongs to point 15 and does not run past the
    // 16 points.
    QTest::newRow("last pixel") << 453 << 68 << 15 << 69.0 / 137;
}

void TUpDownWindowTest::ClickSetsTheLevelOfItsColumn()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, point);
    QFETCH(double, level);
    TWindows w;
    TUpDownForm& form = *w.pUpDown;
    // The expected columns and levels are worked out for exactly this size.
    QCOMPARE(Child<TPaintBox>(form, "PaintBox1")->size(), QSize(454, 137));
    // A right click comes first and must leave the curve alone; the left click at the same place
    // then moves one point, and the other fifteen stay at 0.5.
    QTest::mouseClick(Child<TPaintBox>(form, "PaintBox1"), Qt::RightButton, {}, QPoint(x, y));
    for (int k = 0; k < 16; ++k)
        QCOMPARE(form.UpDownCurve[k], 0.5);
    QTest::mouseClick(Child<TPaintBox>(form, "PaintBox1"), Qt::LeftButton, {}, QPoint(x, y));
    for (int k = 0; k < 16; ++k)
        QCOMPARE(form.UpDownCurve[k], k == point ? level : 0.5);
}

// Reads the drawn curve back pixel by pixel, before and after one point is moved, so that
// position, length and thickness of the strokes are all pinned.
void TUpDownWindowTest::StrokesShowTheCurve()
{
    TWindows w;
    TUpDownForm& form = *w.pUpDown;
    // Level 0.5 lies on row 68; point 0's stroke is centred on 14 and 24 pixels long.
    QImage view = Child<TPaintBox>(form, "PaintBox1")->grab().toImage();
    QCOMPARE(PixelOf(view, 1, 68), clWhite);
    // Centre 14 with 12 pixels to the left and 11 to the right gives 2 to 25; the white pixels at
    // 1 and 26 prove both ends.
    for (int x = 2; x <= 25; ++x)
        QCOMPARE(PixelOf(view, x, 68), clBlack);
    QCOMPARE(PixelOf(view, 26, 68), clWhite);
    // The row above the stroke is white, so the stroke does not spread upwards.
    QCOMPARE(PixelOf(view, 14, 67), clWhite);
    // Point 15's stroke: centred on trunc(15.5 x 28.375) = 439.
    QCOMPARE(PixelOf(view, 439, 68), clBlack);

    // x = 5 lies in column 0 and y = 0 means level 1, so point 0's stroke must leave row 68 for
    // row 0.
    QTest::mouseClick(Child<TPaintBox>(form, "PaintBox1"), Qt::LeftButton, {}, QPoint(5, 0));
    view = Child<TPaintBox>(form, "PaintBox1")->grab().toImage();
    QCOMPARE(PixelOf(view, 14, 68), clWhite);
    QCOMPARE(PixelOf(view, 14, 0), clBlack);
    // This pixel belongs to point 1, whose stroke is centred on trunc(1.5 x 28.375) = 42; it must
    // not move with point 0.
    QCOMPARE(PixelOf(view, 40, 68), clBlack);
}

void TUpDownWindowTest::HoverShowsTheFractionAndTheLevel()
{
    TWindows w;
    TUpDownForm& form = *w.pUpDown;
    // Clear of the main window, so that the mouse is over this one.
    form.move(600, 0);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // 114 / 454 is 0.251, shown as 0,25. The second number is the curve's level there, not the
    // pointer's height: y = 20 would be 117/137, or 0,85.
    QTest::mouseMove(Child<TPaintBox>(form, "PaintBox1"), QPoint(114, 20));
    QTRY_COMPARE(Child<TStatusBar>(form, "StatusBar1")->PanelText(0),
                 QStringLiteral("0,25 ---> 0,50"));
    QTest::mouseMove(Child<TPaintBox>(form, "PaintBox1"), QPoint(0, 50));
    QTRY_COMPARE(Child<TStatusBar>(form, "StatusBar1")->PanelText(0),
                 QStringLiteral("0,00 ---> 0,50"));
    // Going back first makes the later move to (0, 50) a real change of position.
    QTest::mouseMove(Child<TPaintBox>(form, "PaintBox1"), QPoint(114, 20));
    QTRY_COMPARE(Child<TStatusBar>(form, "StatusBar1")->PanelText(0),
                 QStringLiteral("0,25 ---> 0,50"));

    // Point 0 at 1: halfway across its column the level is halfway to point 1.
    form.UpDownCurve[0] = 1.0;
    QTest::mouseMove(Child<TPaintBox>(form, "PaintBox1"), QPoint(0, 50));
    QTRY_COMPARE(Child<TStatusBar>(form, "StatusBar1")->PanelText(0),
                 QStringLiteral("0,00 ---> 1,00"));
    // 14 / 454 is 0.031. Within the column the pointer is 14 / 28.375 = 0.49 of the way from level
    // 1 to level 0.5, which gives 0.753, shown as 0,75.
    QTest::mouseMove(Child<TPaintBox>(form, "PaintBox1"), QPoint(14, 50));
    QTRY_COMPARE(Child<TStatusBar>(form, "StatusBar1")->PanelText(0),
                 QStringLiteral("0,03 ---> 0,75"));
    // Hovering reads the curve and must not edit it.
    QCOMPARE(form.UpDownCurve[0], 1.0);
}

void TUpDownWindowTest::PlayUsesTheSourceChannels_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("channels");
    QTest::newRow("one channel") << "mono.wav" << 1;
    QTest::newRow("two channels") << "stereo.wav" << 2;
}

void TUpDownWindowTest::PlayUsesTheSourceChannels()
{
    QFETCH(QString, file);
    QFETCH(int, channels);
    TWindows w;
    Load(w, File(file));
    TUpDownForm& form = *w.pUpDown;
    // A copy taken before rendering, to prove afterwards that the picture was redrawn.
    const QImage blank = Child<TImageView>(form, "Image1")->Picture().copy();

    Child<QPushButton>(form, "PlayButton")->click();
    // A reference to the services' own buffer, which becomes empty when playback ends. The checks
    // on its contents therefore come before the wait below.
    const TSampleBuffer& playing = w.services.PlayingBuffer;
    QVERIFY(playing);
    QCOMPARE(int{playing.iChannels}, channels);
    // "Diff, cm" 1.5 is a positive lag: two samples fewer than the source.
    QCOMPARE(playing.iCount, 2998 * channels);
    QCOMPARE(playing.iRate, 22050);
    // Copied now because the samples are gone once playback is over; 200 samples make 400 bytes to
    // search for.
    const QByteArray head = Bytes(playing.pData.get(), 200);
    // Playback is shared through the services, so the buttons of all three windows must change
    // together, and change back at the end.
    for (QPushButton* pButton :
         {Child<QPushButton>(form, "PlayButton"), Child<QPushButton>(*w.pMixer, "PlayButton"),
          Child<QPushButton>(*w.pMain, "PlayButton")})
        QCOMPARE(pButton->text(), QStringLiteral("Sto&p"));
    QVERIFY(Child<TImageView>(form, "Image1")->Picture() != blank);
    QCOMPARE(form.UpDownLeft.GetSize(), 2998);
    QCOMPARE(form.UpDownRight.GetSize(), channels == 2 ? 2998 : 0);

    QTRY_VERIFY_WITH_TIMEOUT(!w.services.PlayingBuffer, 30000);
    for (QPushButton* pButton :
         {Child<QPushButton>(form, "PlayButton"), Child<QPushButton>(*w.pMixer, "PlayButton"),
          Child<QPushButton>(*w.pMain, "PlayButton")})
        QCOMPARE(pButton->text(), QStringLiteral("&Play"));
    QFile capture(CaptureFile());
    QVERIFY(capture.open(QIODevice::ReadOnly));
    // A search rather than a comparison from the start, as the device may have received silence
    // before the sound.
    QVERIFY(capture.readAll().contains(head));
}

void TUpDownWindowTest::SaveWritesTheSourceChannels_data()
{
    // Borrows the rows of the Play test, so saving is checked on the same one-channel and
    // two-channel files.
    PlayUsesTheSourceChannels_data();
}

void TUpDownWindowTest::SaveWritesTheSourceChannels()
{
    QFETCH(QString, file);
    QFETCH(int, channels);
    TWindows w;
    Load(w, File(file));
    TUpDownForm& form = *w.pUpDown;
    // Zero replaces the initial 1,5 so that the expected output can be worked out from the source
    // alone.
    Child<QLineEdit>(form, "DiffEdit")->setText(QStringLiteral("0"));
    const QString saved = File(QStringLiteral("saved-") + file);
    form.SaveTo(saved);

    const TWaveHeader header = ScanWaveHeader(saved.toStdString());
    QCOMPARE(int{header.m_Format.m_iChannels}, channels);
    QCOMPARE(header.m_Format.m_iSamplesPerSec, 22050u);
    // No lag: one sample fewer than the source.
    QCOMPARE(header.m_iDataSize, 2999 * 2 * channels);

    // With no lag the late copy is the direct sound: the source brought to full scale.
    TWaveSound source;
    TWaveSound result;
    TSoundPrompts& prompts = w.services.Prompts();
    QVERIFY(LoadTwoChannels(source, File(file).toStdString(), prompts));
    QVERIFY(LoadTwoChannels(result, saved.toStdString(), prompts));
    QCOMPARE(result.IsStereo(), channels == 2);
    // One peak is taken over both channels, since a single factor scales them and keeps their
    // balance. The loop stops at 2999 because the last source sample is not in the result.
    int iPeak = 0;
    for (int i = 0; i < 2999; ++i)
    {
        iPeak = std::max(iPeak, std::abs(int{source.m_pFirst[i]}));
        if (channels == 2)
            iPeak = std::max(iPeak, std::abs(int{source.m_pSecond[i]}));
    }
    // With a peak of 6000 the factor is about 5.46, and a sample of 3000 becomes 16383.5. The
    // tolerance of 1 below covers the rounding to whole samples.
    const double dScale = 32767.0 / iPeak;
    for (int i = 0; i < 2999; ++i)
    {
        QVERIFY(std::abs(result.m_pFirst[i] - source.m_pFirst[i] * dScale) <= 1.0);
        if (channels == 2)
            QVERIFY(std::abs(result.m_pSecond[i] - source.m_pSecond[i] * dScale) <= 1.0);
    }
}

void TUpDownWindowTest::SpectrumShowsTheResult_data()
{
    PlayUsesTheSourceChannels_data();
}

void TUpDownWindowTest::SpectrumShowsTheResult()
{
    QFETCH(QString, file);
    QFETCH(int, channels);
    TWindows w;
    Load(w, File(file));
    Child<QPushButton>(*w.pUpDown, "SpectrumButton")->click();
    TSpectrumForm& spectrum = *w.pSpectrum;
    QVERIFY(spectrum.isVisible());
    // The title carries the path as ShortenPath gives it, so a long temporary folder name does not
    // break the comparison.
    QCOMPARE(spectrum.windowTitle(), QStringLiteral("Spectrum: ") + ShortenPath(File(file)));
    QVERIFY(spectrum.SpectrumBitmap().has_value());
    const QImage& bitmap = *spectrum.SpectrumBitmap();
    // 2,998 samples of one channel: 2 x 5 - 1 steps; of two: (2 x 11 - 1) div 2.
    QCOMPARE(bitmap.width(), channels == 2 ? 10 : 9);
    // Both flags gather over the whole bitmap: one coloured pixel clears bGrey, one pixel with
    // green sets bGreen. For one channel bGreen also rules out an all-black picture, which would
    // count as grey.
    bool bGrey = true;
    bool bGreen = false;
    for (int x = 0; x < bitmap.width(); ++x)
        for (int y = 0; y < bitmap.height(); ++y)
        {
            const QColor c = bitmap.pixelColor(x, y);
            bGrey = bGrey && c.red() == c.blue() && c.red() == c.green();
            bGreen = bGreen || c.green() != 0;
        }
    // Grey for one channel; red and blue of two different channels, and no green.
    QCOMPARE(bGrey, channels == 1);
    QCOMPARE(bGreen, channels == 1);
}

// A silent source has no peak to bring to full scale. Play, Save and Spectrum must then end
// quietly: no playback, no file, no picture and no message box.
void TUpDownWindowTest::SilentSourceGivesNoBuffer()
{
    TWindows w;
    Load(w, File("silent.wav"));
    TUpDownForm& form = *w.pUpDown;
    TModalAnswerer answerer;
    Child<QPushButton>(form, "PlayButton")->click();
    QVERIFY(!w.services.PlayingBuffer);
    QCOMPARE(Child<QPushButton>(form, "PlayButton")->text(), QStringLiteral("&Play"));
    form.SaveTo(File("silent-out.wav"));
    QVERIFY(!QFile::exists(File("silent-out.wav")));
    // Sets up a leftover spectrum, so the checks below show that the command hides the window and
    // resets its title, not merely that nothing was opened.
    w.pSpectrum->setWindowTitle(QStringLiteral("Spectrum: earlier"));
    w.pSpectrum->show();
    Child<QPushButton>(form, "SpectrumButton")->click();
    QVERIFY(!w.pSpectrum->isVisible());
    QCOMPARE(w.pSpectrum->windowTitle(), QStringLiteral("Spectrum"));
    QCOMPARE(answerer.Seen().size(), std::size_t(0));
}

void TUpDownWindowTest::BadDiffTextAbandonsBeforeRendering()
{
    TWindows w;
    Load(w, File("mono.wav"));
    TUpDownForm& form = *w.pUpDown;
    // There is no point in this text, so the strict reading applies and the unit after the number
    // makes it fail.
    Child<QLineEdit>(form, "DiffEdit")->setText(QStringLiteral("1,5 cm"));
    const QImage blank = Child<TImageView>(form, "Image1")->Picture().copy();
    // No answers are queued, so each message box is closed with OK and the next command can run.
    TModalAnswerer answerer;
    for (QPushButton* pButton :
         {Child<QPushButton>(form, "PlayButton"), Child<QPushButton>(form, "SpectrumButton")})
        pButton->click();
    // SaveTo is called directly here, not through a button, so RunCommand is used to have the
    // conversion error shown in a box like those of the two clicks. That makes three boxes in all.
    RunCommand(&form, [&] { form.SaveTo(File("never.wav")); });
    QCOMPARE(answerer.Seen().size(), std::size_t(3));
    for (const TSeenModal& seen : answerer.Seen())
    {
        QCOMPARE(seen.title, QStringLiteral("Kirvane"));
        QCOMPARE(seen.text, QStringLiteral("'1,5 cm' is not a valid floating point value."));
    }
    QVERIFY(!w.services.PlayingBuffer);
    // An empty result and an unchanged picture show that the text is read before rendering starts.
    QCOMPARE(form.UpDownLeft.GetSize(), 0);
    QCOMPARE(Child<TImageView>(form, "Image1")->Picture(), blank);
    QVERIFY(!QFile::exists(File("never.wav")));
    QVERIFY(!w.pSpectrum->isVisible());

    // A comma is the decimal separator of the strict rule.
    Child<QLineEdit>(form, "DiffEdit")->setText(QStringLiteral("1,5"));
    Child<QPushButton>(form, "PlayButton")->click();
    QVERIFY(w.services.PlayingBuffer);
    QTRY_VERIFY_WITH_TIMEOUT(!w.services.PlayingBuffer, 30000);
}

void TUpDownWindowTest::PlayWhileTheMixerPlaysOnlyStops()
{
    TWindows w;
    Load(w, File("mono.wav"));
    TMixerForm& mixer = *w.pMixer;
    // Two channels of 4000 samples each, which the mixer plays as a buffer of 8000.
    mixer.AddToSlot(0, QStringLiteral("a"), 22050, MakeBlock(4000, [](int i) { return i % 50; }),
                    MakeBlock(4000, [](int i) { return i % 30; }));
    Child<TTabControl>(mixer, "TabControl1")->Tabs()->setCurrentIndex(TMixer::SumIndex);
    Child<QPushButton>(mixer, "PlayButton")->click();
    QVERIFY(w.services.PlayingBuffer);
    QCOMPARE(w.services.PlayingBuffer.iCount, 8000);
    QCOMPARE(Child<QPushButton>(*w.pUpDown, "PlayButton")->text(), QStringLiteral("Sto&p"));

    // While any window's sound plays, this button reads Stop and acts as such: it ends the mixer's
    // sound and does not render or start one of its own.
    Child<QPushButton>(*w.pUpDown, "PlayButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.services.PlayingBuffer, 30000);
    QCOMPARE(Child<QPushButton>(*w.pUpDown, "PlayButton")->text(), QStringLiteral("&Play"));
    QCOMPARE(Child<QPushButton>(mixer, "PlayButton")->text(), QStringLiteral("&Play"));
    // Nothing was rendered here.
    QCOMPARE(w.pUpDown->UpDownLeft.GetSize(), 0);
}

void TUpDownWindowTest::EnterPlaysAndEscapeCloses()
{
    TWindows w;
    Load(w, File("mono.wav"));
    TUpDownForm& form = *w.pUpDown;
    QVERIFY(Child<QPushButton>(form, "PlayButton")->isDefault());
    form.activateWindow();
    Child<QLineEdit>(form, "DiffEdit")->setFocus();
    // The key goes to the edit field, and the dialog passes Return on to its default button, hence
    // the check of isDefault above.
    QTest::keyClick(Child<QLineEdit>(form, "DiffEdit"), Qt::Key_Return);
    QVERIFY(w.services.PlayingBuffer);
    QCOMPARE(Child<QPushButton>(form, "PlayButton")->text(), QStringLiteral("Sto&p"));
    QTRY_VERIFY_WITH_TIMEOUT(!w.services.PlayingBuffer, 30000);

    // Sent after playback has ended, so this checks closing by itself.
    QTest::keyClick(Child<QLineEdit>(form, "DiffEdit"), Qt::Key_Escape);
    QVERIFY(!form.isVisible());
}

void TUpDownWindowTest::ProgressShowsWhileRendering()
{
    TWindows w;
    Load(w, File("long.wav"));
    TUpDownForm& form = *w.pUpDown;
    // The panel is empty again when RenderResult returns, so the progress texts can be seen only
    // by recording them as they are painted.
    TPaintedTexts painted(Child<TStatusBar>(form, "StatusBar1"));
    const TSampleBuffer buffer = form.RenderResult();
    QVERIFY(buffer);
    QCOMPARE(buffer.iCount, 99998);
    QVERIFY(painted.texts.contains(QStringLiteral("0 of 99998")));
    // The source has 100000 samples and the lag takes two. The next multiple of 65536 is 131072,
    // beyond 99998, so no further step of that size follows.
    QVERIFY(painted.texts.contains(QStringLiteral("65536 of 99998")));
    QCOMPARE(Child<TStatusBar>(form, "StatusBar1")->PanelText(0), QString());
}

void TUpDownWindowTest::UpDownButtonLoadsBothChannels()
{
    TWindows w;
    TForm1& main = *w.pMain;
    TModalAnswerer answerer;
    // The main window takes one channel of the file; the up-and-down window gets both.
    answerer.Then([](QWidget* pModal) { pModal->findChild<QPushButton*>("LeftButton")->click(); });
    // The Manual page is not selected here, so the two-channel file brings up the channel dialog,
    // and the queued answer picks the left one.
    main.BrowseFile(File("stereo.wav"));
    QVERIFY(!Access::Sound(main).IsStereo());
    // Queued before the click because the window opens modally: the click does not return until
    // this answer has pressed Close.
    answerer.Then(
        [&](QWidget* pModal)
        {
            Child<QPushButton>(*w.pUpDown, "CloseButton")->click();
            (void)pModal;
        });
    Child<QPushButton>(main, "UpDownButton")->click();
    QCOMPARE(answerer.Seen().size(), std::size_t(2));
    QCOMPARE(answerer.Seen().back().title, QStringLiteral("Moving Up and Down"));
    QCOMPARE(answerer.Seen().back().pWidget, w.pUpDown.get());
    QVERIFY(w.pUpDown->UpDownSource.IsStereo());
    QCOMPARE(w.pUpDown->UpDownSource.m_iCount, 3000);
    // Generated again from the seed that initTestCase used for the second channel, to prove that
    // the channel not chosen in the main window was read from the file.
    const std::vector<std::int16_t> right = Noise(3000, 3);
    QCOMPARE(w.pUpDown->UpDownSource.m_pSecond[7], right[7]);
    QVERIFY(!w.pUpDown->isVisible());
}

void TUpDownWindowTest::UpDownButtonWithAVanishedFileShowsNothing()
{
    TWindows w;
    const QString name = File("vanishing.wav");
    WriteTestWave(name.toStdString(), 1, 22050, Noise(1000, 5));
    w.pMain->BrowseFile(name);
    // Removed after the main window has loaded it, so the failure arises when the up-and-down
    // window reads the file again.
    QVERIFY(QFile::remove(name));
    TModalAnswerer answerer;
    Child<QPushButton>(*w.pMain, "UpDownButton")->click();
    // Only the reader's messages (one for each channel it tries), and no window.
    QVERIFY(!answerer.Seen().empty());
    // The number of messages is left open; each one must name the file.
    for (const TSeenModal& seen : answerer.Seen())
    {
        QCOMPARE(seen.title, QStringLiteral("Error"));
        QCOMPARE(seen.text, QStringLiteral("Can not load ") + name);
    }
    QVERIFY(!w.pUpDown->isVisible());
    QCOMPARE(w.pUpDown->UpDownSource.m_iCount, 0);
}

int main(int argc, char** argv)
{
    // Must come before QApplication and the first use of sound, as it changes HOME for the whole
    // process.
    const bool bDevice = UseCapturingDevice();
    QApplication app(argc, argv);
    // AudioHome can already be set when a later step of the set-up fails, so it is cleared for
    // initTestCase to notice.
    if (!bDevice)
        AudioHome = nullptr;
    TUpDownWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "UpDownWindowTest.moc"
