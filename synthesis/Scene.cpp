#include "synthesis/Scene.h"

#include "base/RegularFile.h"
#include "sound/Prompts.h"
#include "sound/WaveReader.h"
#include "synthesis/RenderInput.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace
{
std::string SceneErrorText(int iSource, const std::string& sourceName, const std::string& field,
                           const std::string& detail, const std::string& file)
{
    std::string text = file.empty() ? std::string() : file + ": ";
    if (iSource >= 0)
    {
        text += "source " + std::to_string(iSource + 1);
        if (!sourceName.empty())
            text += " (\"" + sourceName + "\")";
        text += ": ";
    }
    if (!field.empty())
        text += field + ": ";
    return text + detail;
}

[[noreturn]] void FailSource(const TScene& scene, int iSource, const std::string& field,
                             const std::string& detail,
                             TSceneError::TKind eKind = TSceneError::skValue)
{
    throw TSceneError(eKind, iSource, scene.sources[static_cast<std::size_t>(iSource)].name, field,
                      detail);
}

// The route's motion as the document names it, for messages.
const char* MotionName(const TSceneSource& source)
{
    if (source.bManual)
        return "manual";
    switch (source.route.ePage)
    {
    case rpLine:
        return "line";
    case rpCircle:
        return "circle";
    case rpPath:
        return "path";
    default:
        return "none";
    }
}

bool AllFinite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double d) { return std::isfinite(d); });
}

// Collects what the reader says about a sound file instead of showing it, so that the message
// can name the scene's source. The channel is always given, so nothing is asked.
class TCollectingPrompts : public TSoundPrompts
{
public:
    void ShowError(const std::string& text, const std::string& caption) override
    {
        (void)caption;
        Note(text, 0);
    }
    void ShowFileError(const std::string& text, const std::string& caption, int iError) override
    {
        (void)caption;
        Note(text, iError);
    }
    void AskChannel(const std::string& fileName, int* piChannel) override
    {
        (void)fileName;
        (void)piChannel;
    }
    void ShowOutOfMemory(const std::string& fileName) override
    {
        (void)fileName;
        m_bOutOfMemory = true;
    }

    std::string m_Message;
    bool m_bOutOfMemory = false;

private:
    void Note(const std::string& text, int iError)
    {
        // The first message says what went wrong; later ones follow from it.
        if (!m_Message.empty())
            return;
        m_Message = text;
        if (iError != 0)
            m_Message += std::string(": ") + std::strerror(iError);
    }
};

// One channel of a loaded sound as a sound of its own, for a renderer that reads the first.
std::shared_ptr<const TWaveSound> ChannelOf(const TWaveSound& sound, bool bSecond)
{
    auto pResult = std::make_shared<TWaveSound>();
    const std::int16_t* pFrom = bSecond ? sound.m_pSecond.get() : sound.m_pFirst.get();
    pResult->m_pFirst = std::make_unique<std::int16_t[]>(static_cast<std::size_t>(sound.m_iCount));
    std::copy(pFrom, pFrom + sound.m_iCount, pResult->m_pFirst.get());
    pResult->m_iCount = sound.m_iCount;
    pResult->m_iRate = sound.m_iRate;
    pResult->m_iChannel = bSecond ? 1 : 0;
    return pResult;
}

// A route renders one channel; the manual delays the sound as it is unless one channel is named.
bool TakesBothChannels(const TSceneSource& source)
{
    return source.bManual && (source.eChannel == scDefault || source.eChannel == scBoth);
}

std::shared_ptr<const TWaveSound> LoadedChannels(const TScene& scene, int iSource)
{
    const TSceneSource& source = scene.sources[static_cast<std::size_t>(iSource)];
    const TWaveSound& sound = *source.pSound;
    if (!sound.m_pFirst)
        FailSource(scene, iSource, "sound", "holds no samples");
    const bool bRight = source.eChannel == scRight;
    if (bRight && !sound.IsStereo())
        FailSource(scene, iSource, "channel", "the sound has no right channel");
    if (TakesBothChannels(source))
        return source.pSound;
    // A route reads the first channel alone.
    if (!bRight && (!source.bManual || !sound.IsStereo()))
        return source.pSound;
    return ChannelOf(sound, bRight);
}

std::shared_ptr<const TWaveSound> LoadedFile(const TScene& scene, int iSource)
{
    const TSceneSource& source = scene.sources[static_cast<std::size_t>(iSource)];
    TCollectingPrompts prompts;
    auto pSound = std::make_shared<TWaveSound>();
    bool bLoaded = false;
    if (TakesBothChannels(source))
        bLoaded = LoadTwoChannels(*pSound, source.file, prompts);
    else
    {
        pSound->m_iChannel = source.eChannel == scRight ? 1 : 0;
        pSound->m_pFirst =
            ReadWave(source.file, pSound->m_iCount, pSound->m_iRate, pSound->m_iChannel, prompts);
        bLoaded = pSound->m_pFirst != nullptr;
    }
    if (prompts.m_bOutOfMemory)
        throw std::bad_alloc();
    if (!bLoaded && prompts.m_Message.empty())
        FailSource(scene, iSource, "channel",
                   source.file + " has no " + (source.eChannel == scRight ? "right" : "left") +
                       " channel",
                   TSceneError::skFile);
    if (!bLoaded)
        FailSource(scene, iSource, "sound", prompts.m_Message, TSceneError::skFile);
    return pSound;
}

// The progress of one of iParts equal parts of the work, as a share of the whole.
TProgress PartProgress(const TProgress& progress, int iPart, int iParts)
{
    if (!progress)
        return {};
    return [progress, iPart, iParts](std::int32_t iIndex, std::int32_t iTotal)
    {
        constexpr double Whole = 1 << 20;
        const double dDone = iTotal > 0 ? static_cast<double>(iIndex) / iTotal : 1.0;
        // Only the last part's end clears the display.
        const auto iAt = static_cast<std::int32_t>((iPart + dDone) / iParts * Whole);
        progress(std::min(iAt, static_cast<std::int32_t>(Whole) - 1),
                 static_cast<std::int32_t>(Whole));
    };
}

// The sound source iSource renders: its loaded sound, or its file loaded, reduced to the
// channels its motion takes (one for a route). Throws TSceneError (skFile) naming the source and
// its file when the file cannot be read or lacks the channel, and std::bad_alloc when the
// sound does not fit in memory.
std::shared_ptr<const TWaveSound> SceneSourceSound(const TScene& scene, int iSource)
{
    const TSceneSource& source = scene.sources[static_cast<std::size_t>(iSource)];
    return source.pSound ? LoadedChannels(scene, iSource) : LoadedFile(scene, iSource);
}

// The source's result as the main window gives it: its TRenderInput rendered into the Blocks,
// with the same values as the window's Add hands the mixer. The buffer is the caller's.
TSampleBuffer RenderSceneSource(const TSceneSource& source,
                                const std::shared_ptr<const TWaveSound>& pSound, Block& left,
                                Block& right, const TProgress& progress, int iThreads)
{
    TRenderInput input;
    input.pSound = pSound;
    input.bManual = source.bManual;
    input.route = source.route;
    input.settings = source.settings;
    input.delays = Block(ManualPointCount);
    if (source.bManual)
        for (std::int32_t k = 0; k < ManualPointCount; ++k)
            input.delays[k] = source.delays[static_cast<std::size_t>(k)];
    // The route writes its delay curve here; a scene has no use for it.
    Block delays;
    return RenderInput(input, left, right, delays, progress, iThreads);
}
} // namespace

TSceneError::TSceneError(TKind eKind, int iSource, std::string sourceName, std::string field,
                         const std::string& detail, std::string file)
    : std::runtime_error(SceneErrorText(iSource, sourceName, field, detail, file)), m_eKind(eKind),
      m_iSource(iSource), m_SourceName(std::move(sourceName)), m_Field(std::move(field)),
      m_Detail(detail), m_File(std::move(file))
{
}

std::string ReadSceneText(const std::string& fileName)
{
    std::string text;
    int iError = 0;
    if (!ReadRegularFileText(fileName, text, iError))
        throw TSceneError(TSceneError::skFile, -1, {}, {},
                          "Can not read " + fileName +
                              (iError != 0 ? std::string(": ") + std::strerror(iError) : ""));
    return text;
}

void CheckScene(const TScene& scene)
{
    const std::size_t iCount = scene.sources.size();
    if (iCount == 0)
        throw TSceneError(TSceneError::skValue, -1, {}, "sources", "a scene needs a source");
    if (iCount > static_cast<std::size_t>(TMixer::SlotCount))
        throw TSceneError(TSceneError::skValue, -1, {}, "sources",
                          "at most " + std::to_string(TMixer::SlotCount) +
                              " sources, one per mixer slot");
    for (std::size_t i = 0; i < iCount; ++i)
    {
        const int iSource = static_cast<int>(i);
        const TSceneSource& source = scene.sources[i];
        if (!source.pSound && source.file.empty())
            FailSource(scene, iSource, "sound", "names no sound");
        if (source.iGainDb < -TMixer::MaxPosition || source.iGainDb > 0)
            FailSource(scene, iSource, "gain_db",
                       "a whole number of dB from -" + std::to_string(TMixer::MaxPosition) +
                           " to 0");
        if (source.bManual)
        {
            if (source.delays.size() != static_cast<std::size_t>(ManualPointCount))
                FailSource(scene, iSource, "motion.delays",
                           "expects " + std::to_string(ManualPointCount) + " numbers");
            if (!std::all_of(source.delays.begin(), source.delays.end(),
                             [](double d) { return std::isfinite(d); }))
                FailSource(scene, iSource, "motion.delays", "holds a value that is not finite");
            continue;
        }
        if (source.eChannel == scBoth)
            FailSource(scene, iSource, "channel",
                       std::string("both channels are for the manual motion; a ") +
                           MotionName(source) + " renders left or right");
        const TRouteSettings& route = source.route;
        switch (route.ePage)
        {
        case rpLine:
            if (!AllFinite({route.dFromX, route.dFromY, route.dToX, route.dToY}))
                FailSource(scene, iSource, "motion", "a point of the line is not finite");
            break;
        case rpCircle:
            if (!AllFinite({route.dCentreX, route.dCentreY, route.dStartX, route.dStartY}))
                FailSource(scene, iSource, "motion", "a point of the circle is not finite");
            if (!std::isfinite(route.dRpm))
                FailSource(scene, iSource, "motion.rpm", "is not finite");
            break;
        case rpPath:
        {
            const std::string fault = CheckPath(route.path);
            if (!fault.empty())
                FailSource(scene, iSource, "motion.points", fault);
            break;
        }
        default:
            FailSource(scene, iSource, "motion", "makes no route");
        }
        const TRoutedSettings& settings = source.settings;
        if (!std::isfinite(settings.dBaseCm))
            FailSource(scene, iSource, "base", "is not finite");
        if (!std::isfinite(settings.dAngleDeg))
            FailSource(scene, iSource, "angle", "is not finite");
        if (!(settings.dMinDistCm > 0) || !std::isfinite(settings.dMinDistCm))
            FailSource(scene, iSource, "min_dist", "a number of cm above 0");
    }
}

TSceneResult RenderScene(const TScene& scene, const TProgress& progress, int iThreads)
{
    CheckScene(scene);
    const int iSources = static_cast<int>(scene.sources.size());
    TMixer mixer;
    mixer.Threads = iThreads;
    std::int32_t iRate = 0;
    for (int i = 0; i < iSources; ++i)
    {
        const TSceneSource& source = scene.sources[static_cast<std::size_t>(i)];
        Block left;
        Block right;
        TSampleBuffer buffer;
        {
            // The sound goes once its result is in the Blocks.
            const std::shared_ptr<const TWaveSound> pSound = SceneSourceSound(scene, i);
            if (pSound->m_iCount <= 0)
                FailSource(scene, i, "sound", "holds no samples");
            if (i > 0 && pSound->m_iRate != iRate)
                FailSource(scene, i, "sound",
                           "its rate of " + std::to_string(pSound->m_iRate) +
                               " samples per second differs from the first source's " +
                               std::to_string(iRate));
            iRate = pSound->m_iRate;
            buffer = RenderSceneSource(source, pSound, left, right,
                                       PartProgress(progress, i, iSources + 1), iThreads);
        }
        // As the main window's Add: the slot takes the rate the renderer gives and its Blocks.
        mixer.AddToSlot(i, buffer.iRate, std::move(left), std::move(right));
        mixer.SetGain(i, -source.iGainDb);
        mixer.SetInvert(i, source.bInvert);
    }
    TSceneResult result;
    const TProgress sumProgress = PartProgress(progress, iSources, iSources + 1);
    double dPeak = 0.0;
    result.buffer = mixer.TakeSum(
        [&](std::int32_t iIndex, std::int32_t iTotal)
        {
            if (sumProgress && iIndex < iTotal)
                sumProgress(iIndex, iTotal);
        },
        &dPeak);
    TMixable& sum = mixer.Slots[TMixer::SumIndex];
    result.dFactor = dPeak > 0 ? 32767.0 / dPeak : 1.0;
    result.left = std::move(sum.m_Left);
    result.right = std::move(sum.m_Right);
    ReportProgressEnd(progress, 1 << 20);
    return result;
}
