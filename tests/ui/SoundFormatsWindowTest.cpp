// Sources in the formats beyond 16-bit WAV, through the main window: the open dialog offers
// them, Browse loads FLAC, 24-bit and float WAV, AIFF, Ogg and MP3 files, and Play, Save, Add
// and the mixer's spectrum work from what was loaded. Play goes to the capturing device of
// UiTestSupport.h.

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

using Access = TMainWindowAccess;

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
    std::vector<int> ints;
    std::vector<double> monoFloats;
    for (int i = 0; i < Frames; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        m_Left[k] = static_cast<std::int16_t>(9000 * std::sin(i * 0.05));
        m_Right[k] = static_cast<std::int16_t>(5000 * std::sin(i * 0.013));
        ints.push_back(m_Left[k] * 65536);
        ints.push_back(m_Right[k] * 65536);
        // Each float reads back, by rounding to nearest, as the sample it was made from.
        monoFloats.push_back(m_Left[k] / 32767.0);
    }
    const auto Path = [this](const char* pszName) { return File(pszName).toStdString(); };
    QVERIFY(kvtest::WriteSoundFile(Path("stereo.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, Rate,
                                   ints));
    QVERIFY(kvtest::WriteSoundFile(Path("stereo24.wav"), SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2,
                                   Rate, ints));
    QVERIFY(kvtest::WriteSoundFile(Path("stereo.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, Rate,
                                   ints));
    QVERIFY(kvtest::WriteFloatSoundFile(Path("mono-float.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1,
                                        Rate, monoFloats));
    QVERIFY(kvtest::WriteFloatSoundFile(Path("mono.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, Rate,
                                        monoFloats));
    QVERIFY(kvtest::WriteFloatSoundFile(Path("mono.mp3"), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                                        1, Rate, monoFloats));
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
    // Lossless files hold exactly the samples of initTestCase; lossy ones only a likeness.
    QTest::addColumn<bool>("lossless");
    QTest::newRow("flac") << QStringLiteral("stereo.flac") << true << true;
    QTest::newRow("24-bit extensible wav") << QStringLiteral("stereo24.wav") << true << true;
    QTest::newRow("aiff") << QStringLiteral("stereo.aiff") << true << true;
    QTest::newRow("float wav") << QStringLiteral("mono-float.wav") << false << true;
    QTest::newRow("ogg vorbis") << QStringLiteral("mono.ogg") << false << false;
    QTest::newRow("mp3") << QStringLiteral("mono.mp3") << false << false;
}

void TSoundFormatsWindowTest::BrowsedSourceIsPlayedSavedAddedAndAnalysed()
{
    QFETCH(QString, name);
    QFETCH(bool, stereo);
    QFETCH(bool, lossless);
    // What the reader gives for the file, outside the window.
    TWaveSound decoded;
    TQuietPrompts prompts;
    QVERIFY(LoadTwoChannels(decoded, File(name).toStdString(), prompts));
    const std::int32_t iCount = decoded.m_iCount;
    if (lossless)
    {
        QCOMPARE(iCount, Frames);
        for (int i = 0; i < Frames; ++i)
            QCOMPARE(decoded.m_pFirst[i], m_Left[static_cast<std::size_t>(i)]);
    }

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
    QVERIFY(LoadTwoChannels(saved, File("saved.wav").toStdString(), prompts));
    QCOMPARE(saved.m_iCount, iCount);
    QCOMPARE(saved.m_iRate, Rate);
    for (int i = 0; i < iCount; ++i)
    {
        QCOMPARE(saved.m_pFirst[i], decoded.m_pFirst[i]);
        if (stereo)
            QVERIFY(std::abs(saved.m_pSecond[i] - decoded.m_pSecond[i]) <= 1);
    }

    // Play: the result goes to the device and the end comes back.
    if (AudioHome != nullptr)
    {
        Child<QPushButton>(main, "PlayButton")->click();
        QVERIFY(Access::Services(main).PlayingBuffer);
        QCOMPARE(Access::Services(main).PlayingBuffer.iCount, 2 * iCount);
        QTRY_VERIFY_WITH_TIMEOUT(!Access::Services(main).PlayingBuffer, 30000);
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
    QCOMPARE(slot.m_Left.GetSize(), iCount);
    for (int i = 0; i < iCount; ++i)
        QCOMPARE(slot.m_Left[i], static_cast<double>(decoded.m_pFirst[i]));
    QCOMPARE(w.pMixer->Mixer.MixRate, Rate);

    Child<TTabControl>(*w.pMixer, "TabControl1")->Tabs()->setCurrentIndex(0);
    Child<QPushButton>(*w.pMixer, "SpectrumButton")->click();
    QVERIFY(w.pSpectrum->isVisible());
    QVERIFY(w.pSpectrum->SpectrumBitmap().has_value());
    QVERIFY(w.pSpectrum->SpectrumBitmap()->width() > 0);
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
