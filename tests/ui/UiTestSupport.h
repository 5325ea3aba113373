#pragma once

// Helpers of the window tests: WAV fixtures written byte by byte, and an answerer that closes
// the modal boxes and dialogs a command opens, recording what they said.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// A PCM WAV file of 16-bit samples, frames interleaved; dataBytes overrides the data chunk's
// announced size (and the bytes written) when it is not negative.
inline void WriteTestWave(const std::string& fileName, int iChannels, int iRate,
                          const std::vector<std::int16_t>& values, int iDataBytes = -1)
{
    const auto le16 = [](std::ofstream& out, std::uint32_t v)
    {
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>((v >> 8) & 0xFF));
    };
    const auto le32 = [&](std::ofstream& out, std::uint32_t v)
    {
        le16(out, v & 0xFFFF);
        le16(out, v >> 16);
    };
    const std::uint32_t iBytes = iDataBytes >= 0 ? static_cast<std::uint32_t>(iDataBytes)
                                                 : static_cast<std::uint32_t>(values.size() * 2);
    std::ofstream out(fileName, std::ios::binary);
    out.write("RIFF", 4);
    le32(out, 36 + iBytes);
    out.write("WAVEfmt ", 8);
    le32(out, 16);
    le16(out, 1);
    le16(out, static_cast<std::uint32_t>(iChannels));
    le32(out, static_cast<std::uint32_t>(iRate));
    le32(out, static_cast<std::uint32_t>(iRate * iChannels * 2));
    le16(out, static_cast<std::uint32_t>(iChannels * 2));
    le16(out, 16);
    out.write("data", 4);
    le32(out, iBytes);
    std::uint32_t iWritten = 0;
    for (std::int16_t v : values)
    {
        if (iWritten + 2 > iBytes)
            break;
        le16(out, static_cast<std::uint16_t>(v));
        iWritten += 2;
    }
    if (iWritten < iBytes)
        out.put(0);
}

// A 16-bit mono header announcing iDataBytes, four samples, and a hole up to that length.
inline void WriteSparseTestWave(const std::string& fileName, int iBits, std::uint32_t iDataBytes)
{
    WriteTestWave(fileName, 1, 22050, {1000, 2000, 3000, 4000}, 8);
    std::fstream file(fileName, std::ios::in | std::ios::out | std::ios::binary);
    // Bits per sample, block align, byte rate and the data size, for the wanted layout.
    const auto Put = [&](std::streamoff iAt, std::uint32_t iValue, int iBytes)
    {
        file.seekp(iAt);
        for (int k = 0; k < iBytes; ++k)
            file.put(static_cast<char>((iValue >> (8 * k)) & 0xFF));
    };
    const auto iAlign = static_cast<std::uint32_t>(iBits / 8);
    Put(28, 22050 * iAlign, 4);
    Put(32, iAlign, 2);
    Put(34, static_cast<std::uint32_t>(iBits), 2);
    Put(40, iDataBytes, 4);
    file.close();
    std::filesystem::resize_file(fileName, 44 + std::uintmax_t{iDataBytes});
}

// What a closed modal window showed.
struct TSeenModal
{
    QString title;
    QString text;
    QMessageBox::Icon eIcon = QMessageBox::NoIcon;
    QWidget* pWidget = nullptr;
};

// Answers the modal windows a command opens. Every dialog or message box that is shown is
// recorded and, once its own event loop runs, handed to the next answer in the queue; with no
// answer left, a message box gets OK (or No) and a dialog is rejected, so a stray modal window
// never hangs a test.
class TModalAnswerer : public QObject
{
public:
    using TAnswer = std::function<void(QWidget* pModal)>;

    TModalAnswerer() { qApp->installEventFilter(this); }
    ~TModalAnswerer() override { qApp->removeEventFilter(this); }

    void Then(TAnswer answer) { m_Answers.push_back(std::move(answer)); }

    // An answer that presses a message box's standard button.
    static TAnswer Press(QMessageBox::StandardButton eButton)
    {
        return [eButton](QWidget* pModal)
        {
            if (auto* pBox = qobject_cast<QMessageBox*>(pModal))
                if (QAbstractButton* pButton = pBox->button(eButton))
                    pButton->click();
        };
    }

    const std::vector<TSeenModal>& Seen() const { return m_Seen; }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Show)
            if (auto* pDialog = qobject_cast<QDialog*>(pWatched); pDialog && pDialog->isModal())
                Record(pDialog);
        return false;
    }

private:
    void Record(QDialog* pDialog)
    {
        TSeenModal seen;
        seen.title = pDialog->windowTitle();
        seen.pWidget = pDialog;
        if (auto* pBox = qobject_cast<QMessageBox*>(pDialog))
        {
            seen.text = pBox->text();
            seen.eIcon = pBox->icon();
        }
        m_Seen.push_back(seen);
        TAnswer answer;
        if (!m_Answers.empty())
        {
            answer = std::move(m_Answers.front());
            m_Answers.erase(m_Answers.begin());
        }
        // Answered from inside the dialog's own event loop, once exec() has started it.
        QTimer::singleShot(0, pDialog,
                           [pDialog, answer]
                           {
                               if (answer)
                                   answer(pDialog);
                               else if (auto* pBox = qobject_cast<QMessageBox*>(pDialog))
                               {
                                   QAbstractButton* pButton = pBox->button(QMessageBox::Ok);
                                   if (pButton == nullptr)
                                       pButton = pBox->button(QMessageBox::No);
                                   if (pButton != nullptr)
                                       pButton->click();
                               }
                               else
                                   pDialog->done(QDialog::Rejected);
                           });
    }

    std::vector<TAnswer> m_Answers;
    std::vector<TSeenModal> m_Seen;
};

#include "MainWindowAccess.h"
#include "ui/Channel.h"
#include "ui/Services.h"
#include "ui/WindowLinks.h"
#include "ui/kvMain.h"

#include <QTest>
#include <memory>

// What a main window of the tests is handed, made before the window and released after it, as
// main() does: the services (a sound the test left playing stops with them), the channel
// dialog the reader asks through, and links to no other window.
struct TMainWindowParts
{
    TServices services;
    TWindowLinks windows;
    TChannelForm channelForm;

    TMainWindowParts() { services.Prompts().SetChannelDialog(&channelForm); }
};

class TTestMainWindow : private TMainWindowParts, public TForm1
{
public:
    TTestMainWindow() : TForm1(services, windows) {}
};

// The main window as start-up makes it, with services and a channel dialog of its own, shown
// on the offscreen screen.
inline std::unique_ptr<TForm1> ShowMainWindow()
{
    std::unique_ptr<TForm1> pForm = std::make_unique<TTestMainWindow>();
    pForm->show();
    if (!QTest::qWaitForWindowExposed(pForm.get()))
        qWarning("the main window was not exposed");
    return pForm;
}

// The main window shown with a sound file loaded, as after Browse.
inline std::unique_ptr<TForm1> ShowMainWindowWith(const QString& fileName)
{
    auto pForm = ShowMainWindow();
    pForm->BrowseFile(fileName);
    return pForm;
}

// A Block's elements, for comparing two of them with QCOMPARE.
inline std::vector<double> Elements(const Block& block)
{
    std::vector<double> values;
    for (std::int32_t i = 0; i < block.m_iSize; ++i)
        values.push_back(block[i]);
    return values;
}

// A control of a window, found by its object name; a name the window does not have ends the
// test program at once, naming it.
template <class T> T* Child(const QObject& window, const char* pszName)
{
    T* pChild = window.findChild<T*>(QString::fromLatin1(pszName));
    if (pChild == nullptr)
        qFatal("%s has no control %s of the expected kind", qPrintable(window.objectName()),
               pszName);
    return pChild;
}

// The colour of a pixel of a widget's current picture, as 0xRRGGBB.
inline std::uint32_t PixelOf(const QImage& image, int iX, int iY)
{
    return image.pixel(iX, iY) & 0xFFFFFF;
}

// Playback tests run against a real output device: ALSA's file plugin over the null device,
// which plays at once and keeps what it was given. HOME points at a temporary folder whose
// .asoundrc makes that device the default; call UseCapturingDevice in main(), before the player
// first opens PortAudio. False when it cannot be set up.
inline QTemporaryDir* AudioHome = nullptr;

inline QString CaptureFile()
{
    return AudioHome->filePath(QStringLiteral("capture.raw"));
}

inline bool UseCapturingDevice()
{
    static QTemporaryDir home;
    if (!home.isValid())
        return false;
    AudioHome = &home;
    std::ofstream rc(home.filePath(QStringLiteral(".asoundrc")).toStdString());
    rc << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \""
       << CaptureFile().toStdString() << "\"\n  format \"raw\"\n}\n";
    rc.close();
    const QByteArray path = home.path().toLocal8Bit();
    return ::setenv("HOME", path.constData(), 1) == 0 &&
           ::setenv("XDG_CONFIG_HOME", path.constData(), 1) == 0;
}
