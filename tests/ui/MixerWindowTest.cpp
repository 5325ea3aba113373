// The mixer window over its slots (gain, inversion, lengths, rate, Clear, the sum tab, the
// spectrum that follows the tab), the slot prompt, and the main window's hand-over to both:
// Add, Mixer and the slot name cut from the caption.

#include "SecondaryWindows.h"

#include "signal/Canvas.h"
#include "sound/WaveReader.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdint>
#include <vector>

using Access = TMainWindowAccess;

namespace
{

// A reproducible signal in [-iAmplitude, iAmplitude].
double Noise(int i, int iAmplitude)
{
    // Unsigned arithmetic wraps modulo 2^32, so a large index is well defined. The shift drops the
    // low 8 bits, the least varied ones of a multiplicative sequence. The remainder lies in 0 to 2
    // * iAmplitude and is made signed before the subtraction, so the result can go negative: index
    // 0 with amplitude 9000 gives 12345 >> 8 = 48, then 48 - 9000 = -8952.
    const std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + 12345u;
    return static_cast<double>(static_cast<int>((x >> 8) % (2u * iAmplitude + 1u)) - iAmplitude);
}

// A seed moves the start of the sequence by 7919 values, so left and right blocks with different
// seeds carry different data and stay the same from run to run. A block longer than 7919 values
// runs on into the values of the next seed, displaced by 7919 frames.
Block NoiseBlock(int iSize, int iAmplitude, int iSeed)
{
    return MakeBlock(iSize, [=](int i) { return Noise(i + 7919 * iSeed, iAmplitude); });
}

// The user picks a tab: the tab bar reports the change as a click on it does.
void ChooseTab(TMixerForm& mixer, int iTab)
{
    // QTabBar emits currentChanged only when the index really changes, so choosing the tab that is
    // already current causes no update of the mixer.
    Child<TTabControl>(mixer, "TabControl1")->Tabs()->setCurrentIndex(iTab);
}

// Samples the first pixel, the centre and the last pixel instead of scanning the picture. True
// therefore means that these three points are clSilver, which is enough to tell the empty preview
// from the drawn ones in these tests.
bool IsSilver(TImageView* pImage)
{
    const QImage& picture = pImage->Picture();
    for (const QPoint at : {QPoint(0, 0), QPoint(picture.width() / 2, picture.height() / 2),
                            QPoint(picture.width() - 1, picture.height() - 1)})
        if (PixelOf(picture, at.x(), at.y()) != clSilver)
            return false;
    return true;
}

} // namespace

// Tests that need windows build their own TWindows, so slots, labels and gains do not carry over
// from one test to the next. What they share is the temporary directory and the source samples,
// which initTestCase prepares once before the first test. Files written later use names of their
// own, so the order of the tests does not matter.
class TMixerWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // The mixer.
    void UserMoveSetsTheGainOfTheSlot_data();
    void UserMoveSetsTheGainOfTheSlot();
    void SelectingASlotShowsItsGainWithoutStoringIt();
    void InvertNegatesTheRightChannelInTheSum();
    void SlotsOfDifferentLengthsSumToTheLongest();
    void TheLastAddSetsTheRateOfEverything();
    void ClearEmptiesTheSlotButKeepsItsSettings();
    void SumTabEnablesPlayAndSave();
    void SpectrumFollowsTheTabWithoutChangingTheMix();
    void SilentSumDoesNothing_data();
    void SilentSumDoesNothing();
    void EmptyAndOneFrameResultsPreviewSilver_data();
    void EmptyAndOneFrameResultsPreviewSilver();
    void LongSlotNamesKeepEveryTabInView();

    // The slot prompt.
    void PromptOffersTheFirstFreeSlot();
    void PromptWithAllSlotsTakenKeepsTheLastSelection();

    // The main window's side.
    void TwoAddsFillSlotsOneAndTwo();
    void AddCancelledRendersNothing();
    void AddWithABadEditAddsNothing();
    void SlotNameIsCutFromTheCaption_data();
    void SlotNameIsCutFromTheCaption();
    void MixerButtonShowsModallyOrRaisesTheVisibleMixer();

private:
    QString File(const QString& name) const { return m_Dir.filePath(name); }

    // Deletes the directory with its contents when the test object is destroyed, so the wave files
    // written here need no clean-up of their own.
    QTemporaryDir m_Dir;
    // The samples of mono.wav as they were written, kept so that a slot can be compared with the
    // source value by value.
    std::vector<std::int16_t> m_Source;
};

void TMixerWindowTest::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip the test functions, so nothing runs against a
    // missing directory.
    QVERIFY(m_Dir.isValid());
    for (int i = 0; i < 1000; ++i)
        m_Source.push_back(static_cast<std::int16_t>(Noise(i, 9000)));
    // One channel at 22050 Hz. The amplitude of 9000 used above fits 16 bits, so the narrowing to
    // int16_t loses nothing.
    WriteTestWave(File("mono.wav").toStdString(), 1, 22050, m_Source);
}

// The expected gain is 10^(-position / 20): position 12 gives 10^-0.6, about 0.251, position 20
// gives 0.1 and position 60 gives 0.001.
void TMixerWindowTest::UserMoveSetsTheGainOfTheSlot_data()
{
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("gain");
    // Down moves 4 positions (dB) at a time, towards the bottom at 60.
    QTest::newRow("three steps") << 3 << 12 << "Gain -12 dB" << std::pow(10.0, -0.6);
    QTest::newRow("position 20") << 5 << 20 << "Gain -20 dB" << 0.1;
    QTest::newRow("the bottom") << 15 << 60 << "Gain -60 dB" << 0.001;
    // Fifteen presses of 4 already reach 60. The sixteenth would ask for 64, which the slider
    // holds at its maximum, so text and gain must stay those of the row before.
    QTest::newRow("past the bottom") << 16 << 60 << "Gain -60 dB" << 0.001;
}

void TMixerWindowTest::UserMoveSetsTheGainOfTheSlot()
{
    QFETCH(int, presses);
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(double, gain);
    TWindows w;
    TMixerForm& mixer = *w.pMixer;
    const Block left = NoiseBlock(500, 10000, 1);
    const Block right = NoiseBlock(500, 10000, 2);
    mixer.AddToSlot(0, QStringLiteral("a"), 22050, left, right);
    QCOMPARE(Child<TStatusBar>(mixer, "StatusBar1")->PanelText(1), QStringLiteral("Gain -0 dB"));

    for (int i = 0; i < presses; ++i)
        QTest::keyClick(Child<QSlider>(mixer, "VolumeTrackBar"), Qt::Key_Down);
    QCOMPARE(Child<QSlider>(mixer, "VolumeTrackBar")->value(), position);
    QCOMPARE(Child<TStatusBar>(mixer, "StatusBar1")->PanelText(1), text);
    // QCOMPARE on doubles allows a relative difference of about 1e-12, so the gain need not match
    // the table's value bit for bit.
    QCOMPARE(mixer.Mixer.Slots[0].m_dGain, gain);
    // A new gain makes the stored sum out of date. It is not rebuilt at once but when the sum's
    // tab is chosen, which is the next step.
    QVERIFY(!mixer.Mixer.SumReady);

    // The entry of Slots at SumIndex holds the mix itself, and choosing its tab fills it. Reading
    // that entry before this step would not show the new gain.
    ChooseTab(mixer, TMixer::SumIndex);
    const TMixable& sum = mixer.Mixer.Slots[TMixer::SumIndex];
    QCOMPARE(sum.m_Left.GetSize(), 500);
    for (int i = 0; i < 500; ++i)
    {
        // An absolute bound, because the noise can be 0 and a relative comparison has no tolerance
        // there. Against amplitudes of 10000 a difference of 1e-9 is rounding only.
        QVERIFY(std::abs(sum.m_Left[i] - gain * left[i]) < 1e-9);
        QVERIFY(std::abs(sum.m_Right[i] - gain * right[i]) < 1e-9);
    }
}

void TMixerWindowTest::SelectingASlotShowsItsGainWithoutStoringIt()
{
    TWindows w;
    TMixerForm& mixer = *w.pMixer;
    mixer.AddToSlot(0, QStringLiteral("a"), 22050, NoiseBlock(300, 5000, 1),
                    NoiseBlock(300, 5000, 2));
    mixer.AddToSlot(1, QStringLiteral("b"), 22050, NoiseBlock(300, 5000, 3),
                    NoiseBlock(300, 5000, 4));
    ChooseTab(mixer, 0);
    // A drag to 17, which the arrow keys cannot reach.
    Child<QSlider>(mixer, "VolumeTrackBar")->setValue(17);
    const double dGain17 = mixer.Mixer.Slots[0].m_dGain;
    // 17 dB down is 10^(-17 / 20) = 10^-0.85, about 0.141. Setting the slider from outside the
    // mixer counts as a user's move, so the gain is stored.
    QCOMPARE(dGain17, std::pow(10.0, -0.85));

    ChooseTab(mixer, TMixer::SumIndex);
    // The sum has to be valid before the tabs change, otherwise the check of SumReady at the end
    // could not tell whether showing a slot had dropped it.
    QVERIFY(mixer.Mixer.SumReady);
    // Showing a slot sets the track bar from the program: no gain is stored, the sum stays
    // valid, and the text is the selection's ("Gain -0 dB", not a move's "Gain 0 dB").
    ChooseTab(mixer, 1);
    QCOMPARE(Child<QSlider>(mixer, "VolumeTrackBar")->value(), 0);
    QCOMPARE(Child<TStatusBar>(mixer, "StatusBar1")->PanelText(1), QStringLiteral("Gain -0 dB"));
    // The slider goes from 17 to 0 on the way to slot 1 and from 0 to 17 on the way back. Both are
    // real changes of its value, so moves made by the program are covered in both directions.
    ChooseTab(mixer, 0);
    QCOMPARE(Child<QSlider>(mixer, "VolumeTrackBar")->value(), 17);
    QCOMPARE(Child<TStatusBar>(mixer, "StatusBar1")->PanelText(1), QStringLiteral("Gain -17 dB"));
    QVERIFY(mixer.Mixer.SumReady);
    QCOMPARE(mixer.Mixer.Slots[0].m_dGain, dGain17);
    QCOMPARE(mixer.Mixer.Slots[1].m_dGain, 1.0);
}

void TMixerWindowTest::InvertNegatesTheRightChannelInTheSum()
{
    TWindows w;
    TMixerForm& mixer = *w.pMixer;
    const Block left = NoiseBlock(400, 8000, 1);
    // Twice the amplitude of the left channel, so the two channels have clearly different peaks.
    // Scaling each channel by its own peak would fail the comparisons below, which use one shared
    // scale.
    const Block right = NoiseBlock(400, 16000, 2);
    mixer.AddToSlot(0, QStringLiteral("a"), 22050, left, right);
    QVERIFY(!Child<QCheckBox>(mixer, "InvertCheckBox")->isChecked());
    Child<QCheckBox>(mixer, "InvertCheckBox")->click();
    QVERIFY(mixer.Mixer.Slots[0].m_bInvert);

    ChooseTab(mixer, TMixer::SumIndex);
    // isHidden() reports whether the box itself was hidden. isVisible() would also be false while
    // the mixer window is not on the screen, and so could not tell the two cases apart.
    QVERIFY(Child<QCheckBox>(mixer, "InvertCheckBox")->isHidden());
    // The samples are interleaved, left before right, and iCount counts samples rather than
    // frames: 400 frames give 800.
    const TSampleBuffer buffer = mixer.Mixer.RenderSum();
    QVERIFY(buffer);
    QCOMPARE(buffer.iCount, 800);
    // The peak is taken from the blocks before inversion, since negating a channel leaves its
    // magnitudes alone. With a peak of 16000, a left sample of 8000 becomes 8000 * (32767 / 16000)
    // = 16383.5, which the cast cuts to 16383.
    const double dPeak = StereoScale(left, right);
    int iLargest = 0;
    for (int i = 0; i < 400; ++i)
    {
        QCOMPARE(buffer.pData[2 * i], static_cast<std::int16_t>(left[i] * (32767 / dPeak)));
        QCOMPARE(buffer.pData[2 * i + 1], static_cast<std::int16_t>(-right[i] * (32767 / dPeak)));
        iLargest = std::max(
            {iLargest, std::abs(int{buffer.pData[2 * i]}), std::abs(int{buffer.pData[2 * i + 1]})});
    }
    // The loudest sample of the two channels must land on full scale. Together with the
    // comparisons above this shows that the scale is neither too small nor large enough to
    // overflow 16 bits.
    QCOMPARE(iLargest, 32767);

    // Each slot shows its own setting; an untouched one is not inverted.
    ChooseTab(mixer, 1);
    QVERIFY(!Child<QCheckBox>(mixer, "InvertCheckBox")->isChecked());
    ChooseTab(mixer, 0);
    QVERIFY(!Child<QCheckBox>(mixer, "InvertCheckBox")->isHidden());
    QVERIFY(Child<QCheckBox>(mixer, "InvertCheckBox")->isChecked());
    QCOMPARE(Child<QCheckBox>(mixer, "InvertCheckBox")->toolTip(),
             QStringLiteral("Inverts one channel:  x -1"));
}

void TMixerWindowTest::SlotsOfDifferentLengthsSumToTheLongest()
{
    TWindows w;
    TMixerForm& mixer = *w.pMixer;
    const Block shortLeft = MakeBlock(1000, [](int) { return 100.0; });
    const Block shortRight = MakeBlock(1000, [](int) { return -50.0; });
    const Block longLeft = NoiseBlock(3000, 1000, 1);
    const Block longRight = NoiseBlock(3000, 1000, 2);
    mixer.AddToSlot(0, QStringLiteral("short"), 22050, shortLeft, shortRight);
    // Slots 1 and 2 stay empty between the two used ones. The sum has to pass over them and must
    // not stop at the first empty slot.
    mixer.AddToSlot(3, QStringLiteral("long"), 22050, longLeft, longRight);
    ChooseTab(mixer, TMixer::SumIndex);
    const TMixable& sum = mixer.Mixer.Slots[TMixer::SumIndex];
    QCOMPARE(sum.m_Left.GetSize(), 3000);
    QCOMPARE(sum.m_Right.GetSize(), 3000);
    for (int i = 0; i < 3000; ++i)
    {
        // Past its end the short slot counts as silence: frame 999 still gets 100 and -50 added,
        // frame 1000 is the long slot alone. The sum holds plain totals, and scaling to 16 bits
        // comes only with RenderSum.
        const double dLeft = longLeft[i] + (i < 1000 ? 100.0 : 0.0);
        const double dRight = longRight[i] + (i < 1000 ? -50.0 : 0.0);
        QCOMPARE(sum.m_Left[i], dLeft);
        QCOMPARE(sum.m_Right[i], dRight);
    }
    // The duration follows the longest slot, 3000 frames at 22050 Hz, not the 1000 frames of the
    // first one.
    QCOMPARE(Child<TStatusBar>(mixer, "StatusBar1")->PanelText(0),
             QString::fromStdString(DurationText(3000, 22050)));
}

void TMixerWindowTest::TheLastAddSetsTheRateOfEverything()
{
    TWindows w;
    TMixerForm& mixer = *w.pMixer;
    QCOMPARE(Child<TStatusBar>(mixer, "StatusBar1")->PanelText(0), QString());
    mixer.AddToSlot(0, QStringLiteral("fast"), 44100, NoiseBlock(44100, 3000, 1),
                    NoiseBlock(44100, 3000, 2));
    // The comma is the decimal separator, so this is one second: 44100 frames at 44100 Hz.
    QCOMPARE(Child<TStatusBar>(mixer, "StatusBar1")->PanelText(0),
             QStringLiteral("Duration 1,000 sec"));
    mixer.AddToSlot(1, QStringLiteral("slow"), 22050, NoiseBlock(55125, 3000, 3),
                    NoiseBlock(55125, 3000, 4));
    // 55125 / 22050 = 2.5 seconds. The slot just added is the one shown, so the panel gives its
    // duration and not that of slot 0.
    QCOMPARE(Child<TStatusBar>(mixer, "StatusBar1")->PanelText(0),
             QStringLiteral("Duration 2,500 sec"));
    // The earlier slot is now timed at the later rate too.
    ChooseTab(mixer, 0);
    // The samples are not converted to the new rate. The same 44100 frames are only divided by
    // 22050 now, which turns 1 second into 2.
    QCOMPARE(Child<TStatusBar>(mixer, "StatusBar1")->PanelText(0),
             QStringLiteral("Duration 2,000 sec"));

    ChooseTab(mixer, TMixer::SumIndex);
    const QString saved = File("sum.wav");
    mixer.SaveTo(saved);
    const TWaveHeader header = ScanWaveHeader(saved.toStdString());
    QCOMPARE(header.m_Format.m_iSamplesPerSec, 22050u);
    QCOMPARE(header.m_Format.m_iChannels, std::uint16_t(2));
    // 55125 frames of the longer slot, times 2 channels, times 2 bytes per sample, is 220500
    // bytes.
    QCOMPARE(header.m_iDataSize, 55125 * 4);

    // An index outside the slots takes the rate and nothing else; the sum's tab is no slot.
    mixer.AddToSlot(TMixer::SumIndex, QStringLiteral("stray"), 11025, NoiseBlock(10, 3000, 5),
                    NoiseBlock(10, 3000, 6));
    mixer.AddToSlot(-1, QStringLiteral("stray"), 11025, NoiseBlock(10, 3000, 5),
                    NoiseBlock(10, 3000, 6));
    QCOMPARE(mixer.Mixer.MixRate, 11025);
    QCOMPARE(Child<TTabControl>(mixer, "TabControl1")->TabCaption(TMixer::SumIndex),
             QStringLiteral("Sum"));
    QCOMPARE(Child<TTabControl>(mixer, "TabControl1")->TabIndex(), TMixer::SumIndex);
    // Neither stray block of 10 frames reached the sum, and the tab is still the one chosen before
    // the two calls.
    QCOMPARE(mixer.Mixer.Slots[TMixer::SumIndex].m_Left.GetSize(), 55125);
}

void TMixerWindowTest::ClearEmptiesTheSlotButKeepsItsSettings()
{
    TWindows w;
    TMixerForm& mixer = *w.pMixer;
    TPromptForm& prompt = *w.pPrompt;
    for (int i = 0; i < 5; ++i)
    {
        // PutName labels the slot whose button is checked and returns its index, so the button has
        // to be checked first. Otherwise the name would go to whichever slot was selected before.
        SlotButton(prompt, i)->setChecked(true);
        const QString name = QStringLiteral("take %1").arg(i + 1);
        QCOMPARE(prompt.PutName(name), i);
        mixer.AddToSlot(i, name, 22050, NoiseBlock(600, 4000, i), NoiseBlock(600, 4000, i + 9));
    }
    ChooseTab(mixer, 2);
    Child<QSlider>(mixer, "VolumeTrackBar")->setValue(8);
    Child<QCheckBox>(mixer, "InvertCheckBox")->click();
    // A visit to the sum's tab makes the sum valid again after the changes of gain and inversion.
    // Without it SumReady would already be false, and the check after Clear would prove nothing.
    ChooseTab(mixer, TMixer::SumIndex);
    ChooseTab(mixer, 2);

    Child<QPushButton>(mixer, "ClearButton")->click();
    const TMixable& slot = mixer.Mixer.Slots[2];
    QVERIFY(slot.IsEmpty());
    QCOMPARE(slot.m_Right.GetSize(), 0);
    // Gain and inversion belong to the slot, not to its sound, so the next result put there is
    // mixed with 10^(-8 / 20), about 0.398, and inverted.
    QCOMPARE(slot.m_dGain, GainFromPosition(8));
    QVERIFY(slot.m_bInvert);
    QVERIFY(!mixer.Mixer.SumReady);
    QCOMPARE(Child<TTabControl>(mixer, "TabControl1")->TabCaption(2), QStringLiteral("[3]"));
    QVERIFY(IsSilver(Child<TImageView>(mixer, "Image1")));
    QCOMPARE(Child<QSlider>(mixer, "VolumeTrackBar")->value(), 8);
    QVERIFY(Child<QCheckBox>(mixer, "InvertCheckBox")->isChecked());

    // The prompt shows slot 3 free again and offers it next; the others keep their names.
    QCOMPARE(SlotButton(prompt, 2)->text(), prompt.EmptyCaption());
    QCOMPARE(SlotButton(prompt, 1)->text(), QStringLiteral("take 2"));
    // Selects slot 5 first, so that finding slot 3 selected afterwards can only come from the
    // prompt's own choice when it is shown.
    SlotButton(prompt, 4)->setChecked(true);
    prompt.show();
    QCOMPARE(SelectedSlot(prompt), 2);
    prompt.hide();
}

void TMixerWindowTest::SumTabEnablesPlayAndSave()
{
    TWindows w;
    TMixerForm& mixer = *w.pMixer;
    // The mixer starts on a slot's tab, and playing and saving apply to the sum alone, so both
    // buttons begin disabled.
    QVERIFY(!Child<QPushButton>(mixer, "PlayButton")->isEnabled());
    QVERIFY(!Child<QPushButton>(mixer, "SaveButton")->isEnabled());
    mixer.AddToSlot(0, QStringLiteral("a"), 22050, NoiseBlock(600, 4000, 1),
                    NoiseBlock(600, 4000, 2));

    ChooseTab(mixer, TMixer::SumIndex);
    QVERIFY(Child<QPushButton>(mixer, "PlayButton")->isEnabled());
    QVERIFY(Child<QPushButton>(mixer, "SaveButton")->isEnabled());
    QVERIFY(!Child<QPushButton>(mixer, "ClearButton")->isEnabled());
    QVERIFY(Child<QSlider>(mixer, "VolumeTrackBar")->isHidden());
    QVERIFY(Child<QLabel>(mixer, "Image2")->isHidden());
    QVERIFY(Child<QCheckBox>(mixer, "InvertCheckBox")->isHidden());
    QCOMPARE(Child<TStatusBar>(mixer, "StatusBar1")->PanelText(1), QString());
    QVERIFY(mixer.Mixer.SumReady);
    QVERIFY(!IsSilver(Child<TImageView>(mixer, "Image1")));

    // Slot 5 was never filled. Its tab still has to bring back the slot's controls, and its
    // preview must be silver rather than a leftover of the sum's picture.
    ChooseTab(mixer, 4);
    QVERIFY(!Child<QPushButton>(mixer, "PlayButton")->isEnabled());
    QVERIFY(!Child<QPushButton>(mixer, "SaveButton")->isEnabled());
    QVERIFY(Child<QPushButton>(mixer, "ClearButton")->isEnabled());
    QVERIFY(!Child<QSlider>(mixer, "VolumeTrackBar")->isHidden());
    QVERIFY(!Child<QLabel>(mixer, "Image2")->isHidden());
    QVERIFY(!Child<QCheckBox>(mixer, "InvertCheckBox")->isHidden());
    QVERIFY(IsSilver(Child<TImageView>(mixer, "Image1")));
}

void TMixerWindowTest::SpectrumFollowsTheTabWithoutChangingTheMix()
{
    TWindows w;
    TMixerForm& mixer = *w.pMixer;
    TSpectrumForm& spectrum = *w.pSpectrum;
    // A quiet slot: rendering it for its spectrum brings it to full scale, but not its store.
    const Block left = NoiseBlock(2000, 16000, 1);
    const Block right = NoiseBlock(2000, 8000, 2);
    mixer.AddToSlot(0, QStringLiteral("voice.wav [L]"), 22050, left, right);
    mixer.AddToSlot(1, QStringLiteral("other.wav [L]"), 22050, NoiseBlock(2000, 30000, 3),
                    NoiseBlock(2000, 30000, 4));
    // A copy of the mix taken before the spectrum is used, to be compared sample by sample with
    // one rendered afterwards.
    const TSampleBuffer before = mixer.Mixer.RenderSum();
    QVERIFY(before);

    ChooseTab(mixer, 0);
    // Changing tabs does not open the spectrum window. Only the button does, and from then on the
    // window follows the tab.
    QVERIFY(!spectrum.isVisible());
    Child<QPushButton>(mixer, "SpectrumButton")->click();
    QVERIFY(spectrum.isVisible());
    QCOMPARE(spectrum.windowTitle(), QStringLiteral("Spectrum: voice.wav [L]"));
    QVERIFY(spectrum.SpectrumBitmap().has_value());
    // 4,000 values: (2 x 7 - 1) div 2 time steps.
    QCOMPARE(spectrum.SpectrumBitmap()->width(), 6);

    // The stored samples must still be the unscaled ones. If the full-scale version were written
    // back, this slot would grow louder in the mix by looking at its spectrum.
    for (int i = 0; i < 2000; ++i)
        QCOMPARE(mixer.Mixer.Slots[0].m_Left[i], left[i]);
    ChooseTab(mixer, TMixer::SumIndex);
    QCOMPARE(spectrum.windowTitle(), QStringLiteral("Spectrum: Sum"));
    const TSampleBuffer after = mixer.Mixer.RenderSum();
    QCOMPARE(after.iCount, before.iCount);
    for (int i = 0; i < before.iCount; ++i)
        QCOMPARE(after.pData[i], before.pData[i]);

    // With the window open an empty slot hides it; a full one shows its own spectrum.
    ChooseTab(mixer, 3);
    QVERIFY(!spectrum.isVisible());
    QCOMPARE(spectrum.windowTitle(), QStringLiteral("Spectrum"));
    // The empty slot closed the window, so it is opened again here. The change of tab acts on the
    // spectrum only when it finds the window visible.
    spectrum.show();
    ChooseTab(mixer, 1);
    QVERIFY(spectrum.isVisible());
    QCOMPARE(spectrum.windowTitle(), QStringLiteral("Spectrum: other.wav [L]"));
    spectrum.hide();
    // Closed, it stays closed.
    ChooseTab(mixer, 0);
    QVERIFY(!spectrum.isVisible());
}

// There are two ways to get silence: no frames at all, and frames whose peak is 0, which leaves
// nothing to scale to full level.
void TMixerWindowTest::SilentSumDoesNothing_data()
{
    QTest::addColumn<int>("frames");
    QTest::newRow("every slot empty") << 0;
    QTest::newRow("a slot of zeros") << 1000;
}

void TMixerWindowTest::SilentSumDoesNothing()
{
    QFETCH(int, frames);
    TWindows w;
    TMixerForm& mixer = *w.pMixer;
    if (frames > 0)
        mixer.AddToSlot(0, QStringLiteral("quiet"), 22050, Block(frames), Block(frames));
    // Play is enabled only on this tab, and click() on a disabled button does nothing. Without
    // this step the test would pass without reaching the code for a silent sum.
    ChooseTab(mixer, TMixer::SumIndex);
    TModalAnswerer answerer;

    Child<QPushButton>(mixer, "PlayButton")->click();
    QVERIFY(!w.services.PlayingBuffer);
    QCOMPARE(Child<QPushButton>(mixer, "PlayButton")->text(), QStringLiteral("&Play"));

    // Each row uses a file name of its own, so a file left by one row could not affect the other.
    const QString name = File(QStringLiteral("silent%1.wav").arg(frames));
    mixer.SaveTo(name);
    QVERIFY(!QFile::exists(name));

    // Puts the window in the state of an earlier spectrum, open and titled, so that both the
    // hiding and the reset of the title can be seen.
    w.pSpectrum->setWindowTitle(QStringLiteral("Spectrum: earlier"));
    w.pSpectrum->show();
    Child<QPushButton>(mixer, "SpectrumButton")->click();
    QVERIFY(!w.pSpectrum->isVisible());
    QCOMPARE(w.pSpectrum->windowTitle(), QStringLiteral("Spectrum"));
    // Play, save and spectrum give up quietly: no message box appeared for any of the three.
    QCOMPARE(answerer.Seen().size(), std::size_t(0));
}

void TMixerWindowTest::EmptyAndOneFrameResultsPreviewSilver_data()
{
    QTest::addColumn<int>("frames");
    QTest::newRow("a source of no samples") << 0;
    QTest::newRow("one frame") << 1;
}

void TMixerWindowTest::EmptyAndOneFrameResultsPreviewSilver()
{
    QFETCH(int, frames);
    TWindows w;
    TMixerForm& mixer = *w.pMixer;
    // The slot had something before; the new result replaces it.
    mixer.AddToSlot(2, QStringLiteral("before"), 22050, NoiseBlock(500, 900, 1),
                    NoiseBlock(500, 900, 2));
    // Shows that the preview was drawn before, so the silver found later is the work of the second
    // AddToSlot and not the initial state.
    QVERIFY(!IsSilver(Child<TImageView>(mixer, "Image1")));
    const Block left = MakeBlock(frames, [](int) { return 1200.0; });
    const Block right = MakeBlock(frames, [](int) { return -300.0; });
    mixer.AddToSlot(2, QStringLiteral("tiny.wav [L]"), 22050, left, right);
    QCOMPARE(Child<TTabControl>(mixer, "TabControl1")->TabCaption(2),
             QStringLiteral("tiny.wav [L]"));
    // The new length is 0 or 1 and not 500 more than that: the result replaces the old samples and
    // is not appended to them.
    QCOMPARE(mixer.Mixer.Slots[2].m_Left.GetSize(), frames);
    QCOMPARE(mixer.Mixer.Slots[2].m_Right.GetSize(), frames);
    QVERIFY(IsSilver(Child<TImageView>(mixer, "Image1")));
    QCOMPARE(Child<TStatusBar>(mixer, "StatusBar1")->PanelText(0),
             QString::fromStdString(DurationText(frames, 22050)));
}

void TMixerWindowTest::LongSlotNamesKeepEveryTabInView()
{
    TWindows w;
    TMixerForm& mixer = *w.pMixer;
    mixer.show();
    // The tab rectangles depend on the final width of the strip, so the window has to be laid out
    // and on the screen before they are measured.
    QVERIFY(QTest::qWaitForWindowExposed(&mixer));
    for (int i = 0; i < 5; ++i)
        mixer.AddToSlot(i, QStringLiteral("a rather long recording %1.wav [LR]").arg(i + 1), 22050,
                        NoiseBlock(600, 4000, i), NoiseBlock(600, 4000, i + 9));
    QTabBar* pTabs = Child<TTabControl>(mixer, "TabControl1")->Tabs();
    // Five slots and the sum. In the loop below right() is the last pixel inside a tab, so it must
    // be less than the width, not equal to it.
    QCOMPARE(pTabs->count(), 6);
    // Side by side within the strip's width, none scrolled out of it.
    for (int i = 0; i < 6; ++i)
        QVERIFY2(pTabs->tabRect(i).left() >= 0 && pTabs->tabRect(i).right() < pTabs->width(),
                 qPrintable(pTabs->tabText(i)));
    QCOMPARE(pTabs->tabText(TMixer::SumIndex), QStringLiteral("Sum"));
    // The tool tip keeps the full name, which the tab itself may have to shorten to fit.
    QCOMPARE(pTabs->tabToolTip(3), QStringLiteral("a rather long recording 4.wav [LR]"));
}

void TMixerWindowTest::PromptOffersTheFirstFreeSlot()
{
    TWindows w;
    TPromptForm& prompt = *w.pPrompt;
    QCOMPARE(prompt.EmptyCaption(), QStringLiteral("[                    ]"));
    QCOMPARE(prompt.windowTitle(), QStringLiteral("Choose the Mixer Slot"));
    // The free slot is chosen when the prompt is shown, which is why it is hidden and shown again
    // after each change of the names.
    prompt.show();
    QCOMPARE(SelectedSlot(prompt), 0);
    prompt.hide();
    QCOMPARE(prompt.PutName(QStringLiteral("first")), 0);
    QCOMPARE(Child<QRadioButton>(prompt, "RadioButton1")->text(), QStringLiteral("first"));

    prompt.show();
    QCOMPARE(SelectedSlot(prompt), 1);
    // The user takes slot 4 although slot 2 is free; slot 2 is offered again next time.
    Child<QRadioButton>(prompt, "RadioButton4")->click();
    prompt.hide();
    // PutName works after the prompt is hidden, because the checked button keeps its state. The
    // main window relies on the same order when it labels a slot after the dialog closes.
    QCOMPARE(prompt.PutName(QStringLiteral("fourth")), 3);
    prompt.show();
    QCOMPARE(SelectedSlot(prompt), 1);
    prompt.hide();
    QCOMPARE(Child<QRadioButton>(prompt, "RadioButton2")->text(), prompt.EmptyCaption());
    QCOMPARE(Child<QRadioButton>(prompt, "RadioButton4")->text(), QStringLiteral("fourth"));
}

void TMixerWindowTest::PromptWithAllSlotsTakenKeepsTheLastSelection()
{
    TWindows w;
    TPromptForm& prompt = *w.pPrompt;
    for (int i = 0; i < 5; ++i)
    {
        SlotButton(prompt, i)->setChecked(true);
        prompt.PutName(QStringLiteral("take %1").arg(i + 1));
    }
    prompt.show();
    Child<QRadioButton>(prompt, "RadioButton3")->click();
    prompt.hide();
    prompt.show();
    // With no free slot to offer, showing the prompt leaves the selection alone, so the third
    // button is still the checked one.
    QCOMPARE(SelectedSlot(prompt), 2);
    prompt.hide();
    // The new result replaces the name of the slot chosen.
    QCOMPARE(prompt.PutName(QStringLiteral("again")), 2);
    QCOMPARE(Child<QRadioButton>(prompt, "RadioButton3")->text(), QStringLiteral("again"));
    // Once a slot is free again, the prompt prefers it to the last selection and moves from index
    // 2 to 0.
    prompt.MarkEmpty(0);
    prompt.show();
    QCOMPARE(SelectedSlot(prompt), 0);
    prompt.hide();
}

void TMixerWindowTest::TwoAddsFillSlotsOneAndTwo()
{
    TWindows w;
    TForm1& main = *w.pMain;
    // On the Manual page with the flat initial curve the result is the source itself.
    Child<TPageControl>(main, "MainPageControl")
        ->SetActivePage(Child<QWidget>(main, "ManualTabSheet"));
    main.BrowseFile(File("mono.wav"));
    TModalAnswerer answerer;
    // The answer has to be queued before the click, because the click does not return until the
    // modal prompt has been closed.
    answerer.Then(PressOk());
    Child<QPushButton>(main, "AddButton")->click();
    answerer.Then(PressOk());
    Child<QPushButton>(main, "AddButton")->click();
    QCOMPARE(answerer.Seen().size(), std::size_t(2));
    QCOMPARE(answerer.Seen().front().title, QStringLiteral("Choose the Mixer Slot"));

    TMixerForm& mixer = *w.pMixer;
    QVERIFY(mixer.isVisible());
    QVERIFY(!mixer.isModal());
    // The second prompt offered slot 2 because the first Add had labelled slot 1. The mixer then
    // shows the slot filled last.
    QCOMPARE(Child<TTabControl>(mixer, "TabControl1")->TabIndex(), 1);
    QCOMPARE(mixer.Mixer.MixRate, 22050);
    for (int i = 0; i < 2; ++i)
    {
        QCOMPARE(Child<TTabControl>(mixer, "TabControl1")->TabCaption(i),
                 QStringLiteral("mono.wav [L]"));
        QCOMPARE(SlotButton(*w.pPrompt, i)->text(), QStringLiteral("mono.wav [L]"));
        const TMixable& slot = mixer.Mixer.Slots[i];
        QCOMPARE(slot.m_Left.GetSize(), 1000);
        // The slot keeps the values of the source, not a version scaled to full level.
        for (int k = 0; k < 1000; ++k)
            QCOMPARE(slot.m_Left[k], static_cast<double>(m_Source[static_cast<std::size_t>(k)]));
    }
    QCOMPARE(SlotButton(*w.pPrompt, 2)->text(), w.pPrompt->EmptyCaption());
    QCOMPARE(Child<TTabControl>(mixer, "TabControl1")->TabCaption(2), QStringLiteral("[3]"));
}

void TMixerWindowTest::AddCancelledRendersNothing()
{
    TWindows w;
    TForm1& main = *w.pMain;
    main.BrowseFile(File("mono.wav"));
    TModalAnswerer answerer;
    answerer.Then(
        [](QWidget* pModal)
        {
            auto* pPrompt = qobject_cast<TPromptForm*>(pModal);
            QVERIFY(pPrompt != nullptr);
            // Picks a slot before cancelling, so that a choice which is then cancelled is seen to
            // leave no trace in the prompt's labels or the mixer.
            Child<QRadioButton>(*pPrompt, "RadioButton3")->click();
            Child<QPushButton>(*pPrompt, "CancelButton")->click();
        });
    Child<QPushButton>(main, "AddButton")->click();
    QCOMPARE(answerer.Seen().size(), std::size_t(1));
    // The prompt comes before the rendering, so a cancelled Add leaves even the main window's own
    // result empty.
    QCOMPARE(Access::LeftBlock(main).GetSize(), 0);
    QCOMPARE(Child<TStatusBar>(main, "StatusBar1")->PanelText(2), QString());
    QVERIFY(!w.pMixer->isVisible());
    QCOMPARE(w.pMixer->Mixer.MixRate, 0);
    for (int i = 0; i < 5; ++i)
    {
        QVERIFY(w.pMixer->Mixer.Slots[i].IsEmpty());
        QCOMPARE(SlotButton(*w.pPrompt, i)->text(), w.pPrompt->EmptyCaption());
        QCOMPARE(Child<TTabControl>(*w.pMixer, "TabControl1")->TabCaption(i),
                 QStringLiteral("[%1]").arg(i + 1));
    }
}

void TMixerWindowTest::AddWithABadEditAddsNothing()
{
    TWindows w;
    TForm1& main = *w.pMain;
    main.BrowseFile(File("mono.wav"));
    Child<TPaintBox>(main, "PaintBox1")->hide();
    Child<QLineEdit>(main, "BaseEdit")->setText(QStringLiteral("abc"));
    TModalAnswerer answerer;
    answerer.Then(PressOk());
    Child<QPushButton>(main, "AddButton")->click();
    // First the slot prompt, then the message about the edit: the text is converted only after a
    // slot was accepted.
    QCOMPARE(answerer.Seen().size(), std::size_t(2));
    QCOMPARE(answerer.Seen().back().title, QStringLiteral("Kirvane"));
    QCOMPARE(answerer.Seen().back().text,
             QStringLiteral("'abc' is not a valid floating point value."));
    // The slot was chosen but never labelled.
    QCOMPARE(Child<QRadioButton>(*w.pPrompt, "RadioButton1")->text(), w.pPrompt->EmptyCaption());
    QVERIFY(w.pMixer->Mixer.Slots[0].IsEmpty());
    QVERIFY(!w.pMixer->isVisible());
}

// The name starts after the last slash or backslash, whichever comes later, and keeps the channel
// mark in brackets. Without a separator the whole caption is the name.
void TMixerWindowTest::SlotNameIsCutFromTheCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("name");
    QTest::newRow("a Linux path") << "Kirvane - /home/ann/sounds/voice.wav [L]"
                                  << "voice.wav [L]";
    QTest::newRow("backslashes") << "Kirvane - C:\\Sounds\\voice.wav [R]"
                                 << "voice.wav [R]";
    QTest::newRow("the later separator wins, a backslash") << "Kirvane - /mnt/c/x\\voice.wav [L]"
                                                           << "voice.wav [L]";
    QTest::newRow("the later separator wins, a slash") << "Kirvane - C:\\Sounds/voice.wav [LR]"
                                                       << "voice.wav [LR]";
    // A shortened path keeps its first 7 characters: the name starts after the last
    // separator among them, " ... " included.
    QTest::newRow("a shortened path") << "Kirvane - /tmp/ab ... a-rather-long-name.wav [L]"
                                      << "ab ... a-rather-long-name.wav [L]";
    QTest::newRow("no separator") << "Kirvane - 1.0"
                                  << "Kirvane - 1.0";
}

void TMixerWindowTest::SlotNameIsCutFromTheCaption()
{
    QFETCH(QString, caption);
    QFETCH(QString, name);
    QCOMPARE(TForm1::SlotNameOf(caption), name);
}

void TMixerWindowTest::MixerButtonShowsModallyOrRaisesTheVisibleMixer()
{
    TWindows w;
    TForm1& main = *w.pMain;
    main.BrowseFile(File("mono.wav"));
    TModalAnswerer answerer;
    bool bWasModal = false;
    answerer.Then(
        [&](QWidget* pModal)
        {
            // The result is stored in a flag and checked after the click, since a failing QVERIFY
            // in here would leave only the lambda and not the test.
            bWasModal = pModal == w.pMixer.get() && pModal->isModal();
            // Closing the mixer ends its modal loop. Without this the click on "Mixer" below would
            // not return.
            Child<QPushButton>(*w.pMixer, "CloseButton")->click();
        });
    Child<QPushButton>(main, "MixButton")->click();
    QCOMPARE(answerer.Seen().size(), std::size_t(1));
    QCOMPARE(answerer.Seen().front().title, QStringLiteral("Mixer"));
    QVERIFY(bWasModal);
    QVERIFY(!w.pMixer->isVisible());

    // After an Add the mixer shows beside the main window; "Mixer" then only raises it.
    answerer.Then(PressOk());
    Child<QPushButton>(main, "AddButton")->click();
    QVERIFY(w.pMixer->isVisible());
    Child<QPushButton>(main, "MixButton")->click();
    // One modal mixer and one slot prompt so far. The second click on "Mixer" added none, because
    // the window was already visible.
    QCOMPARE(answerer.Seen().size(), std::size_t(2));
    QVERIFY(w.pMixer->isVisible());
    QVERIFY(!w.pMixer->isModal());
}

QTEST_MAIN(TMixerWindowTest)
#include "MixerWindowTest.moc"
