#include "sound/Player.h"

#include "base/SharedLibrary.h"
#include "sound/PlaybackFeed.h"
#include "sound/SoundLibraries.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include <alsa/asoundlib.h>
#ifdef KV_HAVE_JACK
#include <jack/jack.h>
#endif
#include <portaudio.h>

namespace
{

// The PortAudio functions the player calls, from the library opened on the first start.
KV_LIBRARY_TABLE(TPortAudioTable, kPortAudioSoname, KV_PORTAUDIO_FUNCTIONS);

// The hooks for ALSA's and JACK's messages. Opened only after PortAudio, which links both, so
// they are the copies PortAudio uses; either may be missing, and then nothing is silenced.
KV_LIBRARY_TABLE(TAlsaTable, kAlsaSoname, KV_ALSA_FUNCTIONS);
#ifdef KV_HAVE_JACK
KV_LIBRARY_TABLE(TJackTable, kJackSoname, KV_JACK_FUNCTIONS);
#endif

// ALSA and JACK report missing cards and servers on stderr while PortAudio probes them; on a
// machine without sound that is the normal case, and the player answers it with false.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
#ifdef KV_HAVE_JACK
void IgnoreJackMessage(const char*) {}
#endif

void SilenceBackEnds()
{
    const TAlsaTable& alsa = LoadOnce<TAlsaTable>();
    if (alsa.m_Library.IsComplete())
        alsa.snd_lib_error_set_handler(&IgnoreAlsaMessage);
#ifdef KV_HAVE_JACK
    const TJackTable& jack = LoadOnce<TJackTable>();
    if (jack.m_Library.IsComplete())
    {
        jack.jack_set_error_function(&IgnoreJackMessage);
        jack.jack_set_info_function(&IgnoreJackMessage);
    }
#endif
}

// Owns PortAudio for the whole run. PortAudio reads the list of devices when it is initialised,
// so every start with no stream open initialises it afresh: a device that appeared since the
// last start (headphones plugged in, a sound server started) is the one the next start finds.
// Terminated when the program ends. The library itself is opened by the first start; when it is
// missing, every start fails as it does without an output device. Holds at most one stream, which
// plays one caller-owned buffer once through a callback.
class TPortAudioPlayer
{
public:
    TPortAudioPlayer() = default;
    TPortAudioPlayer(const TPortAudioPlayer&) = delete;
    TPortAudioPlayer& operator=(const TPortAudioPlayer&) = delete;
    ~TPortAudioPlayer();

    bool Start(const std::int16_t* p, int n, int iChannels, int iRate, std::function<void()> onDone,
               bool bLoop, std::string& problem);
    std::uint64_t Swap(const std::int16_t* p, int n);
    std::uint64_t OldestInUse();
    void SetLooping(bool bLoop);
    std::uint64_t FramesFed();
    void Stop();
    bool IsPlaying() const { return m_bPlaying.load(); }

private:
    bool Initialise(std::string& problem);
    std::string ErrorText(PaError iError) const;
    void Forget();
    static int FillOutput(const void* pInput, void* pOutput, unsigned long iFrames,
                          const PaStreamCallbackTimeInfo* pTime, PaStreamCallbackFlags iFlags,
                          void* pUserData);
    static void StreamFinished(void* pUserData);

    // Serialises the calls of the public operations. The audio thread never takes it, so
    // closing the stream under it cannot wait on a callback that waits for it.
    std::mutex m_Mutex;
    // Set by the first start: PortAudio's functions, loaded or not.
    const TPortAudioTable* m_pPa = nullptr;
    bool m_bInitialised = false;
    PaStream* m_pStream = nullptr;
    std::atomic<bool> m_bPlaying{false};

    // What the callback plays; begun before the stream starts.
    TPlaybackFeed m_Feed;
    int m_iChannels = 0;
    std::function<void()> m_OnDone;
    // Whoever sets it first, the end of the stream or StopPlayback, calls m_OnDone.
    std::atomic<bool> m_bDoneReported{true};
};

TPortAudioPlayer::~TPortAudioPlayer()
{
    // At the end of the program the caller that would hear of the end may be gone already.
    if (m_pStream != nullptr)
    {
        m_bDoneReported = true;
        m_pPa->Pa_AbortStream(m_pStream);
        m_pPa->Pa_CloseStream(m_pStream);
    }
    if (m_bInitialised)
        m_pPa->Pa_Terminate();
}

bool TPortAudioPlayer::Initialise(std::string& problem)
{
    if (m_pPa == nullptr)
    {
        m_pPa = &LoadOnce<TPortAudioTable>();
        if (m_pPa->m_Library.IsComplete())
            SilenceBackEnds();
    }
    if (!m_pPa->m_Library.IsComplete())
    {
        problem = m_pPa->m_Library.Problem();
        return false;
    }
    // Only called with no stream open, so nothing of the old device list is still in use.
    if (m_bInitialised)
        m_pPa->Pa_Terminate();
    const PaError iError = m_pPa->Pa_Initialize();
    m_bInitialised = iError == paNoError;
    if (!m_bInitialised)
        problem = ErrorText(iError);
    return m_bInitialised;
}

// PortAudio's words for iError, with the sound system's own when PortAudio passes one on.
std::string TPortAudioPlayer::ErrorText(PaError iError) const
{
    std::string text = m_pPa->Pa_GetErrorText(iError);
    if (iError == paUnanticipatedHostError)
    {
        const PaHostErrorInfo* pHost = m_pPa->Pa_GetLastHostErrorInfo();
        if (pHost != nullptr && pHost->errorText != nullptr && *pHost->errorText != '\0')
            text += std::string(": ") + pHost->errorText;
    }
    return text;
}

void TPortAudioPlayer::Forget()
{
    m_Feed.Begin(nullptr, 0, 2, 0, false);
    m_iChannels = 0;
    m_OnDone = nullptr;
}

bool TPortAudioPlayer::Start(const std::int16_t* p, int n, int iChannels, int iRate,
                             std::function<void()> onDone, bool bLoop, std::string& problem)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pStream != nullptr)
        return true;
    if (p == nullptr || n <= 0 || iChannels < 1 || iChannels > 2 || iRate <= 0 || n < iChannels)
    {
        problem = "not a buffer of one or two channels to play";
        return false;
    }
    if (!Initialise(problem))
        return false;
    const TPortAudioTable& pa = *m_pPa;
    const PaDeviceIndex iDevice = pa.Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* pInfo = iDevice == paNoDevice ? nullptr : pa.Pa_GetDeviceInfo(iDevice);
    if (pInfo == nullptr)
    {
        // What PortAudio answers itself when asked to open a default device it has not got.
        problem = ErrorText(paDeviceUnavailable);
        return false;
    }

    PaStreamParameters output{};
    output.device = iDevice;
    output.channelCount = iChannels;
    output.sampleFormat = paInt16;
    output.suggestedLatency = pInfo->defaultHighOutputLatency;
    output.hostApiSpecificStreamInfo = nullptr;

    m_Feed.Begin(p, static_cast<unsigned long>(n / iChannels), iChannels, iRate, bLoop);
    m_iChannels = iChannels;
    m_OnDone = std::move(onDone);
    m_bDoneReported = false;

    PaStream* pStream = nullptr;
    PaError iError = pa.Pa_OpenStream(&pStream, nullptr, &output, iRate,
                                      paFramesPerBufferUnspecified, paNoFlag, &FillOutput, this);
    if (iError != paNoError)
    {
        problem = ErrorText(iError);
        m_bDoneReported = true;
        Forget();
        return false;
    }
    iError = pa.Pa_SetStreamFinishedCallback(pStream, &StreamFinished);
    if (iError == paNoError)
        iError = pa.Pa_StartStream(pStream);
    if (iError != paNoError)
    {
        problem = ErrorText(iError);
        // Not a start, so nobody hears of an end.
        m_bDoneReported = true;
        pa.Pa_CloseStream(pStream);
        Forget();
        return false;
    }
    m_pStream = pStream;
    m_bPlaying = true;
    return true;
}

void TPortAudioPlayer::Stop()
{
    std::function<void()> onDone;
    bool bReport = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_pStream == nullptr)
            return;
        // Abort rather than stop: the sound ends now instead of after the queued buffers. Once
        // the stream is closed its thread has finished, the end callback included.
        m_pPa->Pa_AbortStream(m_pStream);
        m_pPa->Pa_CloseStream(m_pStream);
        m_pStream = nullptr;
        m_bPlaying = false;
        bReport = !m_bDoneReported.exchange(true);
        onDone = std::move(m_OnDone);
        Forget();
    }
    if (bReport && onDone)
        onDone();
}

int TPortAudioPlayer::FillOutput(const void*, void* pOutput, unsigned long iFrames,
                                 const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
                                 void* pUserData)
{
    auto* pPlayer = static_cast<TPortAudioPlayer*>(pUserData);
    return pPlayer->m_Feed.Fill(static_cast<std::int16_t*>(pOutput), iFrames) ? paContinue
                                                                              : paComplete;
}

std::uint64_t TPortAudioPlayer::Swap(const std::int16_t* p, int n)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pStream == nullptr || p == nullptr || n < m_iChannels || n % m_iChannels != 0)
        return 0;
    return m_Feed.Hand(p, static_cast<unsigned long>(n / m_iChannels));
}

std::uint64_t TPortAudioPlayer::OldestInUse()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Feed.OldestInUse();
}

void TPortAudioPlayer::SetLooping(bool bLoop)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pStream != nullptr)
        m_Feed.SetLooping(bLoop);
}

std::uint64_t TPortAudioPlayer::FramesFed()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Feed.FramesFilled();
}

void TPortAudioPlayer::StreamFinished(void* pUserData)
{
    auto* pPlayer = static_cast<TPortAudioPlayer*>(pUserData);
    if (!pPlayer->m_bDoneReported.exchange(true) && pPlayer->m_OnDone)
        pPlayer->m_OnDone();
}

TPortAudioPlayer& ThePlayer()
{
    static TPortAudioPlayer player;
    return player;
}

} // namespace

bool StartPlayback(const std::int16_t* p, int n, int iChannels, int iRate,
                   std::function<void()> onDone, bool bLoop, std::string* pProblem)
{
    std::string problem;
    const bool bStarted =
        ThePlayer().Start(p, n, iChannels, iRate, std::move(onDone), bLoop, problem);
    if (pProblem != nullptr)
        *pProblem = bStarted ? std::string() : problem;
    return bStarted;
}

std::uint64_t SwapPlayback(const std::int16_t* p, int n)
{
    return ThePlayer().Swap(p, n);
}

std::uint64_t PlaybackOldestInUse()
{
    return ThePlayer().OldestInUse();
}

void SetPlaybackLooping(bool bLoop)
{
    ThePlayer().SetLooping(bLoop);
}

std::uint64_t PlaybackFramesFed()
{
    return ThePlayer().FramesFed();
}

void StopPlayback()
{
    ThePlayer().Stop();
}

bool IsPlaying()
{
    return ThePlayer().IsPlaying();
}

struct TWaitedPlayback::TState
{
    std::mutex mutex;
    std::condition_variable signal;
    bool bDone = false;
};

bool TWaitedPlayback::Start(const std::int16_t* p, int n, int iChannels, int iRate,
                            std::string& problem)
{
    const auto state = m_pState = std::make_shared<TState>();
    return StartPlayback(
        p, n, iChannels, iRate,
        [state]
        {
            const std::lock_guard lock(state->mutex);
            state->bDone = true;
            state->signal.notify_all();
        },
        false, &problem);
}

bool TWaitedPlayback::WaitForEnd(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_pState->mutex);
    return m_pState->signal.wait_for(lock, timeout, [this] { return m_pState->bDone; });
}

void TWaitedPlayback::WaitForEnd()
{
    std::unique_lock lock(m_pState->mutex);
    m_pState->signal.wait(lock, [this] { return m_pState->bDone; });
}
