#include "ui/Services.h"

#include "sound/Player.h"
#include "ui/Controls.h"
#include "ui/TextRules.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

namespace
{
const QString PlayCaption = QStringLiteral("&Play");
const QString StopCaption = QStringLiteral("Sto&p");

// The file dialogs are Qt's own widgets: they take the desktop's font, not the condensed one
// the windows use for their design geometry.
void UseDesktopFont(QWidget* pDialog)
{
    pDialog->setFont(QApplication::font());
}
} // namespace

// Decoding a long compressed source shows its progress where rendering does.
TServices::TServices()
{
    m_Prompts.m_Progress = ProgressWriter();
}

TServices::~TServices()
{
    if (PlayingBuffer)
        StopPlayback();
}

void TServices::RegisterPlayButton(QAbstractButton* pButton)
{
    m_PlayButtons.emplace_back(pButton);
}

void TServices::SetPlayCaptions(const QString& caption)
{
    for (const QPointer<QAbstractButton>& pButton : m_PlayButtons)
        if (pButton)
            pButton->setText(caption);
}

void TServices::PlayCommand(const std::function<TSampleBuffer()>& fnRender, const QObject* pOwner,
                            bool bLoop)
{
    if (PlayingBuffer)
    {
        // The captions and the buffer follow when the player reports the stop.
        StopPlayback();
        return;
    }
    TSampleBuffer buffer = fnRender();
    if (!buffer || buffer.iCount == 0 || buffer.iRate == 0)
        return;
    PlayingBuffer = std::move(buffer);
    m_iBufferSerial = 0;
    m_pPlayingOwner = pOwner;
    m_bLooping = bLoop;
    if (StartPlaying())
        SetPlayCaptions(StopCaption);
}

bool TServices::StartPlaying()
{
    const std::uint64_t iSerial = ++m_iPlaySerial;
    // The player may report from its own thread: the report becomes a queued call here.
    const bool bStarted = StartPlayback(
        PlayingBuffer.pData.get(), PlayingBuffer.iCount, PlayingBuffer.iChannels,
        PlayingBuffer.iRate,
        [this, iSerial]
        {
            QMetaObject::invokeMethod(
                this, [this, iSerial] { PlaybackDone(iSerial); }, Qt::QueuedConnection);
        },
        m_bLooping);
    if (!bStarted)
    {
        PlayingBuffer = TSampleBuffer();
        m_pPlayingOwner = nullptr;
    }
    return bStarted;
}

bool TServices::RestartPlaying(TSampleBuffer buffer)
{
    // The stopped stream's report comes with the old serial and changes nothing.
    StopPlayback();
    m_Retired.clear();
    PlayingBuffer = std::move(buffer);
    m_iBufferSerial = 0;
    if (!StartPlaying())
    {
        SetPlayCaptions(PlayCaption);
        return false;
    }
    emit Swapped();
    return true;
}

void TServices::PlaybackDone(std::uint64_t iSerial)
{
    // A report for a playback that has already been handled changes nothing.
    if (iSerial != m_iPlaySerial || !PlayingBuffer)
        return;
    StopPlayback();
    // The stream is closed: nothing reads any of the buffers any more.
    m_Retired.clear();
    PlayingBuffer = TSampleBuffer();
    m_pPlayingOwner = nullptr;
    SetPlayCaptions(PlayCaption);
}

void TServices::SetLooping(bool bLoop)
{
    if (!PlayingBuffer)
        return;
    m_bLooping = bLoop;
    SetPlaybackLooping(bLoop);
}

bool TServices::SwapPlaying(TSampleBuffer buffer)
{
    if (!PlayingBuffer || !buffer || buffer.iCount == 0 || buffer.iRate == 0)
        return false;
    if (buffer.iChannels != PlayingBuffer.iChannels || buffer.iRate != PlayingBuffer.iRate)
        return RestartPlaying(std::move(buffer));
    // Room for the old buffer first, so that running out of memory here changes nothing.
    m_Retired.reserve(m_Retired.size() + 1);
    const std::uint64_t iSerial = SwapPlayback(buffer.pData.get(), buffer.iCount);
    if (iSerial == 0)
        return false;
    m_Retired.push_back(TRetired{m_iBufferSerial, std::move(PlayingBuffer)});
    PlayingBuffer = std::move(buffer);
    m_iBufferSerial = iSerial;
    ReleaseRetired();
    emit Swapped();
    return true;
}

void TServices::ReleaseRetired()
{
    const std::uint64_t iInUse = PlaybackOldestInUse();
    std::erase_if(m_Retired,
                  [iInUse](const TRetired& retired) { return retired.iSerial < iInUse; });
    if (m_Retired.empty() || m_bReleaseQueued)
        return;
    // The fade lasts a hundredth of a second once the device asks for the next frames.
    m_bReleaseQueued = true;
    QTimer::singleShot(10, this,
                       [this]
                       {
                           m_bReleaseQueued = false;
                           ReleaseRetired();
                       });
}

QString TServices::AskOpenName(QWidget* pOwner)
{
    QFileDialog dialog(pOwner);
    UseDesktopFont(&dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The WAV filter first, the design's own; then every extension the reader decodes.
    dialog.setNameFilters(
        {QStringLiteral("Sound files (*.wav)"),
         QStringLiteral("All readable sound files (*.wav *.wave *.rf64 *.w64 *.flac *.aif "
                        "*.aiff *.aifc *.ogg *.oga *.opus *.mp3 *.caf *.au *.snd)")});
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    if (!m_OpenFileName.isEmpty())
        dialog.selectFile(m_OpenFileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

QString TServices::AskSaveName(QWidget* pOwner)
{
    QFileDialog dialog(pOwner, QStringLiteral("Save the Moving Sound"));
    UseDesktopFont(&dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Wave files (*.wav)"));
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.selectFile(QStringLiteral("MovingStereo"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

double TServices::ReadNumber(const QLineEdit* pEdit)
{
    return ReadNumberText(pEdit->text());
}

void TServices::SetProgressPanel(TStatusBar* pStatusBar, int iPanel)
{
    m_pProgressBar = pStatusBar;
    m_iProgressPanel = iPanel;
}

void TServices::WriteProgress(std::int32_t iIndex, std::int32_t iTotal)
{
    if (!m_pProgressBar)
        return;
    m_pProgressBar->ShowProgressNow(m_iProgressPanel, iIndex, iTotal);
}

TProgress TServices::ProgressWriter()
{
    return [this](std::int32_t iIndex, std::int32_t iTotal) { WriteProgress(iIndex, iTotal); };
}
