// Sources in the formats beyond 16-bit WAV, through the main window: the open dialog offers
// them, Browse loads a FLAC and a float WAV file, and Play, Save, Add and the mixer's spectrum
// work from what was loaded. Play goes to the capturing device of UiTestSupport.h.

#include "SecondaryWindows.h"
#include "SoundFileFixtures.h"

#include "sound/WaveReader.h"

#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <vector>

namespace
{

constexpr int Frames = 4410;
constexpr int Rate = 22050;

class TQuietPrompts : public TSoundPrompts
{
public:
    void ShowError(const std::string& text, const std::string&) override { errors.push_back(text); }
    void AskChannel(const std::string&, int* piChannel) override { *piChannel = 0; }
    std::vector<std::string> errors;
};

} // namespace

class TSoundFormatsWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void OpenDialogOffersTheReadableFormatsBesideWav();
    void BrowsedSourceIsPlayedSavedAddedAndAnalysed_data();
    void BrowsedSourceIsPlayedSavedAddedAndAnalysed();

private:
    QString File(const QString& name) const { return m_Dir.filePath(name); }

    QTemporaryDir m_Dir;
    // The 16-bit samples each file holds by the conversion rule.
    std::vector<std::int16_t> m_Left = std::vector<std::int16_t>(Frames);
    std::vector<std::int16_t> m_Right = std::vector<std::int16_t>(Frames);
};

void TSoundFormatsWindowTest::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    std::vector<int> flac;
    std::vector<double> floats;
    for (int i = 0; i < Frames; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        m_Left[k] = static_cast<std::int16_t>(9000 * std::sin(i * 0.05));
        m_Right[k] = static_cast<std::int16_t>(5000 * std::sin(i * 0.013));
        flac.push_back(m_Left[k] * 65536);
        flac.push_back(m_Right[k] * 65536);
        // Each float reads back, by rounding to nearest, as the sample it was made from.
        floats.push_back(m_Left[k] / 32767.0);
    }
    QVERIFY(kvtest::WriteSoundFile(File("stereo.flac").toStdString(),
                                   SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, Rate, flac));
    QVERIFY(kvtest::WriteFloatSoundFile(File("mono-float.wav").toStdString(),
                                        SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, Rate, floats));
}

void TSoundFormatsWindowTest::OpenDialogOffersTheReadableFormatsBesideWav()
{
    auto pForm = ShowMainWindow();
    QStringList filters;
    TModalAnswerer answerer;
    answerer.Then(
        [&](QWidget* pModal)
        {
            auto* pDialog = qobject_cast<QFileDialog*>(pModal);
            QVERIFY(pDialog != nullptr);
            filters = pDialog->nameFilters();
            pDialog->reject();
        });
    Child<QPushButton>(*pForm, "BrowseButton")->click();
    QCOMPARE(answerer.Seen().size(), std::size_t(1));
    QCOMPARE(filters.size(), 2);
    QCOMPARE(filters[0], QStringLiteral("Sound files (*.wav)"));
    for (const char* pszPattern : {"*.flac", "*.aiff", "*.ogg", "*.opus", "*.mp3", "*.wav"})
        QVERIFY2(filters[1].contains(QLatin1String(pszPattern)), pszPattern);
}

void TSoundFormatsWindowTest::BrowsedSourceIsPlayedSavedAddedAndAnalysed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("stereo");
    QTest::newRow("flac") << QStringLiteral("stereo.flac") << true;
    QTest::newRow("float wav") << QStringLiteral("mono-float.wav") << false;
}

void TSoundFormatsWindowTest::BrowsedSourceIsPlayedSavedAddedAndAnalysed()
{
    QFETCH(QString, name);
    QFETCH(bool, stereo);
    TWindows w;
    TForm1& main = *w.pMain;
    // On the Manual page with the flat initial curve the result is the source itself, and both
    // channels of a two-channel file are loaded without a question.
    Child<TPageControl>(main, "MainPageControl")
        ->SetActivePage(Child<QWidget>(main, "ManualTabSheet"));
    {
        TModalAnswerer answerer;
        main.BrowseFile(File(name));
        QCOMPARE(answerer.Seen().size(), std::size_t(0));
    }
    QVERIFY(main.windowTitle().endsWith(stereo ? QStringLiteral(" [LR]") : QStringLiteral(" [L]")));
    QVERIFY(Child<QPushButton>(main, "PlayButton")->isEnabled());

    // Save: the 16-bit result is the decoded source.
    main.SaveTo(File("saved.wav"));
    TWaveSound saved;
    TQuietPrompts prompts;
    QVERIFY(LoadTwoChannels(saved, File("saved.wav").toStdString(), prompts));
    QCOMPARE(saved.m_iCount, Frames);
    QCOMPARE(saved.m_iRate, Rate);
    for (int i = 0; i < Frames; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        QCOMPARE(saved.m_pFirst[i], m_Left[k]);
        if (stereo)
            QVERIFY(std::abs(saved.m_pSecond[i] - m_Right[k]) <= 1);
    }

    // Play: the result goes to the device and the end comes back.
    if (AudioHome != nullptr)
    {
        Child<QPushButton>(main, "PlayButton")->click();
        QVERIFY(main.Services().PlayingBuffer);
        QCOMPARE(main.Services().PlayingBuffer.iCount, 2 * Frames);
        QTRY_VERIFY_WITH_TIMEOUT(!main.Services().PlayingBuffer, 30000);
        // The device got the samples that were saved (silence may come before and after).
        QFile savedFile(File("saved.wav"));
        QFile captured(CaptureFile());
        QVERIFY(savedFile.open(QIODevice::ReadOnly) && captured.open(QIODevice::ReadOnly));
        const QByteArray played = savedFile.readAll().mid(44 + 4000, 400);
        QCOMPARE(played.size(), 400);
        QVERIFY(captured.readAll().contains(played));
    }

    // Add into the first slot, then the mixer's spectrum of it.
    TModalAnswerer answerer;
    answerer.Then(PressOk());
    Child<QPushButton>(main, "AddButton")->click();
    const TMixable& slot = w.pMixer->Mixer.Slots[0];
    QCOMPARE(slot.m_Left.GetSize(), Frames);
    for (int i = 0; i < Frames; ++i)
        QCOMPARE(slot.m_Left[i], static_cast<double>(m_Left[static_cast<std::size_t>(i)]));
    QCOMPARE(w.pMixer->Mixer.MixRate, Rate);

    Child<TTabControl>(*w.pMixer, "TabControl1")->Tabs()->setCurrentIndex(0);
    Child<QPushButton>(*w.pMixer, "SpectrumButton")->click();
    QVERIFY(w.pSpectrum->isVisible());
    QVERIFY(w.pSpectrum->SpectrumBitmap.has_value());
    QVERIFY(w.pSpectrum->SpectrumBitmap->width() > 0);
    QVERIFY(w.pSpectrum->windowTitle().startsWith(QStringLiteral("Spectrum: ") + name));
}

int main(int argc, char** argv)
{
    const bool bDevice = UseCapturingDevice();
    QApplication app(argc, argv);
    if (!bDevice)
        AudioHome = nullptr;
    TSoundFormatsWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SoundFormatsWindowTest.moc"
