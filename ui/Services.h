#pragma once

#include "base/Progress.h"
#include "sound/SampleBuffer.h"
#include "ui/GuiPrompts.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QAbstractButton;
class QLineEdit;
class QWidget;
class TStatusBar;

// What the windows share, made once in main() and handed to each window when it is made: the
// Play command with the one buffer the whole program plays and the Play captions that follow
// it, the open and save dialogs with the last opened file, the number rule, the sound
// reader's prompts and the main window's progress panel. Owns PlayingBuffer; everything runs
// on the GUI thread, the player's report of an end included (queued here).
class TServices : public QObject
{
    Q_OBJECT

public:
    TServices();
    // Stops a sound that still plays: the device must be done with the buffer first.
    ~TServices() override;
    TServices(const TServices&) = delete;
    TServices& operator=(const TServices&) = delete;

    // The buffer being played; empty when idle.
    TSampleBuffer PlayingBuffer;

    // The Play command of every window: stops whatever plays, or renders through fnRender and
    // plays the result, turning every registered Play caption to "Sto&p". The captions and
    // the buffer go back when the player reports the end. pOwner names the window whose result
    // plays; with bLoop it goes round until SetLooping(false) or the next Play.
    void PlayCommand(const std::function<TSampleBuffer()>& fnRender,
                     const QObject* pOwner = nullptr, bool bLoop = false);
    // True while a result that pOwner's Play started is playing.
    bool PlayingFor(const QObject* pOwner) const
    {
        return PlayingBuffer && m_pPlayingOwner == pOwner;
    }
    // Whether the playing sound goes round at its end; off, it plays to its end and completes.
    void SetLooping(bool bLoop);
    // Puts buffer in PlayingBuffer's place while it plays: the sound goes on from the same
    // position in it. The replaced buffer is released here, on the GUI thread, once the player
    // no longer reads it. A buffer of other channels or another rate cannot follow in the same
    // stream: the sound starts again with it, from its start, looping as before. False when
    // nothing plays (nothing changes), or when the new stream does not start (then nothing
    // plays and the Play captions go back).
    bool SwapPlaying(TSampleBuffer buffer);
    // Replaced buffers not yet released (the player may still read them).
    std::size_t RetiredBuffers() const { return m_Retired.size(); }
    // A Play button whose caption follows the playback.
    void RegisterPlayButton(QAbstractButton* pButton);
    void SetPlayCaptions(const QString& caption);

    // The open dialog: the chosen file name, or empty when cancelled.
    QString AskOpenName(QWidget* pOwner);
    // The save dialog: the chosen file name, or empty when cancelled.
    QString AskSaveName(QWidget* pOwner);
    // The file last chosen for loading (by Browse or the start-up argument).
    QString OpenFileName() const { return m_OpenFileName; }
    void SetOpenFileName(const QString& fileName) { m_OpenFileName = fileName; }

    // The number rule applied to an edit's text; throws EConvertError.
    static double ReadNumber(const QLineEdit* pEdit);

    TGuiPrompts& Prompts() { return m_Prompts; }

    // Where a long pass of the main window shows its progress.
    void SetProgressPanel(TStatusBar* pStatusBar, int iPanel);
    // Writes "index of total" into the panel and paints it at once; the end call clears it.
    void WriteProgress(std::int32_t iIndex, std::int32_t iTotal);
    TProgress ProgressWriter();

signals:
    // A buffer has been handed to the playing sound by SwapPlaying.
    void Swapped();

private:
    // Starts PlayingBuffer on the device; false (and the buffer released) when it does not start.
    bool StartPlaying();
    bool RestartPlaying(TSampleBuffer buffer);
    void PlaybackDone(std::uint64_t iSerial);
    // Releases the replaced buffers the player is done with; looks again shortly while some
    // are left.
    void ReleaseRetired();

    // A replaced buffer and the serial the player gave it.
    struct TRetired
    {
        std::uint64_t iSerial = 0;
        TSampleBuffer buffer;
    };
    std::vector<TRetired> m_Retired;
    std::uint64_t m_iBufferSerial = 0;
    bool m_bReleaseQueued = false;
    const QObject* m_pPlayingOwner = nullptr;
    bool m_bLooping = false;

    TGuiPrompts m_Prompts;
    QString m_OpenFileName;
    std::vector<QPointer<QAbstractButton>> m_PlayButtons;
    std::uint64_t m_iPlaySerial = 0;
    QPointer<TStatusBar> m_pProgressBar;
    int m_iProgressPanel = 0;
};
