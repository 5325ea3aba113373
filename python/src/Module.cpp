// kirvane._kirvane: the core's passes, readers and writers for Python. The package's Python
// (python/kirvane/) gives them their keywords, defaults and documentation; this module turns
// NumPy arrays and file names into the core's sounds and the core's results back into arrays,
// releases the GIL while a pass runs, and turns the core's messages into exceptions.
#include "signal/Block.h"
#include "signal/PngFile.h"
#include "signal/Sonogram.h"
#include "sound/Player.h"
#include "sound/ResultFile.h"
#include "sound/SoundFile.h"
#include "sound/StderrPrompts.h"
#include "sound/WaveReader.h"
#include "sound/WaveSound.h"
#include "synthesis/Mixer.h"
#include "synthesis/RenderManual.h"
#include "synthesis/RenderRouted.h"
#include "synthesis/Scene.h"
#include "synthesis/UpDown.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace
{
// A failure of the kind the command line calls a usage error: ValueError in Python.
struct TUsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
// A file that could not be read or written: OSError in Python.
struct TFileError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
// The user's interrupt, seen by a progress report; the Python error is pending in the thread.
struct TInterrupted
{
};

// The reader's and writer's messages, kept to be raised: each line as the command line prints
// it without its "Error: ", naming the file in hand when the text does not.
class TPythonPrompts : public TStderrPrompts
{
public:
    explicit TPythonPrompts(int iChannel = 0) : TStderrPrompts(iChannel) {}

    void ShowError(const std::string& text, const std::string& caption) override
    {
        (void)caption;
        m_bShown = true;
        const std::string line =
            m_File.empty() || text.find(m_File) != std::string::npos ? text : m_File + ": " + text;
        if (line == m_LastLine)
            return;
        m_LastLine = line;
        m_Text += (m_Text.empty() ? "" : "\n") + line;
    }
    void ShowOutOfMemory(const std::string& fileName) override
    {
        ShowError("not enough memory to load " + fileName, "Error");
    }

    void About(const std::string& file) { m_File = file; }
    // Raises what was shown as an OSError, or text when nothing was.
    [[noreturn]] void Fail(const std::string& text) const
    {
        throw TFileError(m_Text.empty() ? text : m_Text);
    }

private:
    std::string m_File;
    std::string m_LastLine;
    std::string m_Text;
};

// The interpreter's main thread, which alone runs the signal handlers.
unsigned long MainThreadId = 0;

// The progress that a pass reports on the calling thread: the user's callback, if any, and a
// look for a pending signal (Ctrl-C), each with the GIL taken for a moment. A signal's Python
// error stops the pass (base/Parallel.h) and is raised once the pass is back.
TProgress MakePythonProgress(const py::object& callback)
{
    // Signals reach Python's main thread alone: elsewhere (a Dask worker's task) a pass without
    // a callback has nothing to ask, and takes no GIL, which another thread may hold.
    if (callback.is_none() && PyThread_get_thread_ident() != MainThreadId)
        return {};
    return [callback](std::int32_t iIndex, std::int32_t iTotal)
    {
        const py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0)
            throw TInterrupted();
        if (!callback.is_none())
        {
            try
            {
                callback(iIndex, iTotal);
            }
            catch (py::error_already_set& error)
            {
                error.restore();
                throw TInterrupted();
            }
        }
    };
}

// Runs a pass with the GIL released, turning what it throws into Python's exceptions.
template <class F> auto RunReleased(F&& fnPass)
{
    try
    {
        const py::gil_scoped_release release;
        return fnPass();
    }
    catch (const TInterrupted&)
    {
        throw py::error_already_set();
    }
}

// A sound for a pass: the samples of a file, or of NumPy arrays, which the sound reads in
// place (it does not own them then) when their channel lies contiguous in memory.
class TSource
{
public:
    TSource() = default;
    TSource(const TSource&) = delete;
    TSource& operator=(const TSource&) = delete;
    ~TSource()
    {
        // Borrowed storage is NumPy's.
        if (m_bFirstBorrowed)
            (void)sound.m_pFirst.release();
        if (m_bSecondBorrowed)
            (void)sound.m_pSecond.release();
    }

    // A channel of the array: borrowed when contiguous, otherwise copied.
    void SetChannel(const py::array_t<std::int16_t>& array, py::ssize_t iColumn, bool bSecond)
    {
        const py::ssize_t iFrames = array.shape(0);
        const py::ssize_t iStride = array.strides(0);
        const auto* pBase = reinterpret_cast<const char*>(array.data()) +
                            (array.ndim() == 2 ? iColumn * array.strides(1) : 0);
        std::unique_ptr<std::int16_t[]>& pTarget = bSecond ? sound.m_pSecond : sound.m_pFirst;
        bool& bBorrowed = bSecond ? m_bSecondBorrowed : m_bFirstBorrowed;
        if (iStride == static_cast<py::ssize_t>(sizeof(std::int16_t)) || iFrames <= 1)
        {
            pTarget.reset(const_cast<std::int16_t*>(reinterpret_cast<const std::int16_t*>(pBase)));
            bBorrowed = true;
        }
        else
        {
            // The core reads each channel as an array of its own: interleaved frames are
            // separated, which is the one copy left.
            auto pCopy =
                std::make_unique_for_overwrite<std::int16_t[]>(static_cast<std::size_t>(iFrames));
            for (py::ssize_t i = 0; i < iFrames; ++i)
                std::memcpy(&pCopy[static_cast<std::size_t>(i)], pBase + i * iStride,
                            sizeof(std::int16_t));
            pTarget = std::move(pCopy);
        }
        m_Keep.push_back(array);
    }

    TWaveSound sound;
    // What messages call the source.
    std::string name;

private:
    bool m_bFirstBorrowed = false;
    bool m_bSecondBorrowed = false;
    std::vector<py::object> m_Keep;
};

// The int16 samples of an array: one channel (shape (n,)) or frames of one or two (shape
// (n, 1) or (n, 2)).
py::array_t<std::int16_t> SampleArray(const py::object& object, const char* pszWhat)
{
    const py::array array = py::array::ensure(object);
    if (!array || !py::isinstance<py::array_t<std::int16_t>>(array))
        throw TUsageError(std::string(pszWhat) + ": give a file name or an int16 array of samples");
    const auto samples = py::reinterpret_borrow<py::array_t<std::int16_t>>(array);
    if (samples.ndim() < 1 || samples.ndim() > 2 ||
        (samples.ndim() == 2 && (samples.shape(1) < 1 || samples.shape(1) > 2)))
        throw TUsageError(std::string(pszWhat) +
                          ": the samples are an array of shape (frames,) or (frames, channels) "
                          "with one or two channels");
    if (samples.shape(0) > std::numeric_limits<std::int32_t>::max())
        throw TUsageError(std::string(pszWhat) + ": more samples than a count holds");
    return samples;
}

std::int32_t SampleRate(const std::optional<std::int64_t>& rate, const char* pszWhat)
{
    if (!rate)
        throw TUsageError(std::string(pszWhat) + ": samples need their rate (rate=...)");
    if (*rate <= 0 || *rate > std::numeric_limits<std::int32_t>::max())
        throw TUsageError(std::string(pszWhat) + ": the rate " + std::to_string(*rate) +
                          " is not a positive number of samples per second");
    return static_cast<std::int32_t>(*rate);
}

bool IsFileName(const py::object& object)
{
    return py::isinstance<py::str>(object) ||
           py::isinstance(object, py::module_::import("os").attr("PathLike"));
}

std::string FileName(const py::object& object)
{
    return py::str(py::module_::import("os").attr("fspath")(object));
}

// The source of route: channel iChannel (0 left, 1 right) alone.
void LoadOneChannel(TSource& source, const py::object& object,
                    const std::optional<std::int64_t>& rate, int iChannel)
{
    const char* const pszChannel = iChannel == 1 ? "right" : "left";
    if (IsFileName(object))
    {
        source.name = FileName(object);
        TPythonPrompts prompts(iChannel);
        prompts.About(source.name);
        TWaveSound& sound = source.sound;
        sound.m_iChannel = iChannel;
        {
            const py::gil_scoped_release release;
            sound.m_pFirst =
                ReadWave(source.name, sound.m_iCount, sound.m_iRate, sound.m_iChannel, prompts);
        }
        if (sound.m_pFirst)
            return;
        prompts.Fail(source.name + " has no " + pszChannel + " channel");
    }
    source.name = "the samples";
    const py::array_t<std::int16_t> samples = SampleArray(object, "source");
    const py::ssize_t iChannels = samples.ndim() == 2 ? samples.shape(1) : 1;
    if (iChannel >= iChannels)
        throw TUsageError(source.name + " have no " + pszChannel + " channel");
    source.sound.m_iRate = SampleRate(rate, "source");
    source.sound.m_iCount = static_cast<std::int32_t>(samples.shape(0));
    source.sound.m_iChannel = iChannel;
    source.SetChannel(samples, iChannel, false);
}

// The source of manual and updown: both channels of a two-channel sound, never asked.
void LoadBothChannels(TSource& source, const py::object& object,
                      const std::optional<std::int64_t>& rate, const char* pszWhat = "source")
{
    if (IsFileName(object))
    {
        source.name = FileName(object);
        TPythonPrompts prompts;
        prompts.About(source.name);
        bool bLoaded = false;
        {
            const py::gil_scoped_release release;
            bLoaded = LoadTwoChannels(source.sound, source.name, prompts);
        }
        if (!bLoaded)
            prompts.Fail("Can not load " + source.name);
        return;
    }
    source.name = "the samples";
    const py::array_t<std::int16_t> samples = SampleArray(object, pszWhat);
    source.sound.m_iRate = SampleRate(rate, pszWhat);
    source.sound.m_iCount = static_cast<std::int32_t>(samples.shape(0));
    source.SetChannel(samples, 0, false);
    if (samples.ndim() == 2 && samples.shape(1) == 2)
    {
        source.SetChannel(samples, 1, true);
        source.sound.m_iChannel = 1;
    }
    else
        source.sound.m_iChannel = 0;
}

// A result's samples as an array of shape (frames, channels) that owns them: no copy.
py::array SamplesArray(TSampleBuffer&& buffer)
{
    const py::ssize_t iChannels = buffer.iChannels;
    const py::ssize_t iFrames = buffer.iCount / buffer.iChannels;
    std::int16_t* pData = buffer.pData.release();
    const py::capsule owner(pData, [](void* p) { delete[] static_cast<std::int16_t*>(p); });
    return py::array_t<std::int16_t>({iFrames, iChannels},
                                     {static_cast<py::ssize_t>(sizeof(std::int16_t)) * iChannels,
                                      static_cast<py::ssize_t>(sizeof(std::int16_t))},
                                     pData, owner);
}

// A Block's values as an array that owns the Block: no copy.
py::array ValuesArray(Block&& block)
{
    auto* pBlock = new Block(std::move(block));
    const py::capsule owner(pBlock, [](void* p) { delete static_cast<Block*>(p); });
    return py::array_t<double>({static_cast<py::ssize_t>(pBlock->GetSize())}, {sizeof(double)},
                               pBlock->Data(), owner);
}

// What a pass gives Python: the samples, the values before truncation per channel when
// asked for (None otherwise), and the rate.
py::tuple PassResult(TSampleBuffer&& buffer, bool bValues, Block& left, Block& right, int iChannels)
{
    if (!buffer)
        return py::make_tuple(py::none(), py::none(), 0);
    const std::int32_t iRate = buffer.iRate;
    py::array samples = SamplesArray(std::move(buffer));
    if (!bValues)
        return py::make_tuple(samples, py::none(), iRate);
    py::list values;
    values.append(ValuesArray(std::move(left)));
    if (iChannels == 2)
        values.append(ValuesArray(std::move(right)));
    return py::make_tuple(samples, py::tuple(values), iRate);
}

void CopyPoints(const std::optional<std::vector<double>>& given, Block& block)
{
    if (!given)
        return;
    for (int k = 0; k < block.GetSize(); ++k)
        block[k] = (*given)[static_cast<std::size_t>(k)];
}

py::tuple Route(const py::object& object, std::optional<std::int64_t> rate, int iChannel,
                const TRouteSettings& route, const TRoutedSettings& settings, bool bValues,
                const py::object& progress)
{
    TSource source;
    LoadOneChannel(source, object, rate, iChannel);
    Block left;
    Block right;
    Block delays(ManualPointCount);
    const TProgress report = MakePythonProgress(progress);
    TSampleBuffer buffer = RunReleased(
        [&]
        {
            return bValues
                       ? RenderRouted(source.sound, route, settings, left, right, delays, report)
                       : RenderRoutedSamples(source.sound, route, settings, delays, report);
        });
    return PassResult(std::move(buffer), bValues, left, right, 2);
}

py::tuple Manual(const py::object& object, std::optional<std::int64_t> rate,
                 const std::optional<std::vector<double>>& points, bool bValues,
                 const py::object& progress)
{
    TSource source;
    LoadBothChannels(source, object, rate);
    Block delays(ManualPointCount);
    CopyPoints(points, delays);
    Block left;
    Block right;
    const TProgress report = MakePythonProgress(progress);
    TSampleBuffer buffer =
        RunReleased([&] { return RenderManual(source.sound, delays, left, right, report); });
    return PassResult(std::move(buffer), bValues, left, right, 2);
}

py::tuple UpDown(const py::object& object, std::optional<std::int64_t> rate,
                 const std::optional<std::vector<double>>& levels, double dDiffCm, bool bValues,
                 const py::object& progress)
{
    TSource source;
    LoadBothChannels(source, object, rate);
    Block curve(UpDownPointCount);
    curve.Fill(UpDownInitialLevel);
    CopyPoints(levels, curve);
    Block left;
    Block right;
    const TProgress report = MakePythonProgress(progress);
    TSampleBuffer buffer = RunReleased(
        [&]
        {
            const double dPeak = RenderUpDown(source.sound, curve, dDiffCm, left, right, report);
            return PackUpDown(source.sound, left, right, dPeak);
        });
    return PassResult(std::move(buffer), bValues, left, right, source.sound.IsStereo() ? 2 : 1);
}

// One slot: (source, attenuation position, invert).
py::tuple Mix(const std::vector<py::tuple>& slots, std::optional<std::int64_t> rate, bool bValues,
              const py::object& progress)
{
    TMixer mixer;
    for (std::size_t i = 0; i < slots.size(); ++i)
    {
        const py::object object = slots[i][0];
        const int iSlot = static_cast<int>(i);
        std::int32_t iRate = 0;
        Block left;
        Block right;
        if (IsFileName(object))
        {
            // A 16-bit WAV file of one or two channels is read in one pass as its frames; any
            // other file channel by channel, as the command line reads it.
            const std::string name = FileName(object);
            std::int32_t iValues = 0;
            int iChannels = 0;
            std::unique_ptr<std::int16_t[]> pFrames;
            TSource source;
            {
                const py::gil_scoped_release release;
                pFrames = ReadWaveFrames(name, iValues, iChannels, iRate);
            }
            if (!pFrames)
            {
                LoadBothChannels(source, object, rate);
                iRate = source.sound.m_iRate;
            }
            RunReleased(
                [&]
                {
                    const TWaveSound& sound = source.sound;
                    if (pFrames)
                    {
                        const std::int32_t iFrames = iValues / iChannels;
                        left = BlockFromFrames(pFrames.get(), iFrames, iChannels, 0);
                        right = BlockFromFrames(pFrames.get(), iFrames, iChannels, iChannels - 1);
                    }
                    else
                    {
                        left = BlockFromSamples(sound.m_pFirst.get(), sound.m_iCount);
                        right = BlockFromSamples(sound.IsStereo() ? sound.m_pSecond.get()
                                                                  : sound.m_pFirst.get(),
                                                 sound.m_iCount);
                    }
                    return 0;
                });
        }
        else
        {
            // The frames are read where they are: a one-channel sound is heard on both sides.
            const py::array_t<std::int16_t> samples = SampleArray(object, "slot");
            iRate = SampleRate(rate, "slot");
            const auto iFrames = static_cast<std::int32_t>(samples.shape(0));
            const int iChannels = samples.ndim() == 2 ? static_cast<int>(samples.shape(1)) : 1;
            const py::array_t<std::int16_t, py::array::c_style | py::array::forcecast> frames(
                samples);
            RunReleased(
                [&]
                {
                    left = BlockFromFrames(frames.data(), iFrames, iChannels, 0);
                    right = BlockFromFrames(frames.data(), iFrames, iChannels, iChannels - 1);
                    return 0;
                });
        }
        mixer.AddToSlot(iSlot, iRate, std::move(left), std::move(right));
        mixer.SetGain(iSlot, slots[i][1].cast<int>());
        mixer.SetInvert(iSlot, slots[i][2].cast<bool>());
    }
    const TProgress report = MakePythonProgress(progress);
    double dPeak = 0.0;
    TSampleBuffer sum = RunReleased([&] { return mixer.TakeSum(report, &dPeak); });
    if (!sum || !bValues)
        return PassResult(std::move(sum), false, mixer.Slots[0].m_Left, mixer.Slots[0].m_Right, 2);
    // The sum slot brought to the 16-bit scale as RenderSum scaled it: the values the command
    // line writes for wav24 and float.
    TMixable& sumSlot = mixer.Slots[TMixer::SumIndex];
    RunReleased(
        [&]
        {
            const double dFactor = dPeak > 0 ? 32767.0 / dPeak : 1.0;
            sumSlot.m_Left.ScaleBy(dFactor);
            sumSlot.m_Right.ScaleBy(dFactor);
            return 0;
        });
    return PassResult(std::move(sum), true, sumSlot.m_Left, sumSlot.m_Right, 2);
}

// The picture of a sound: 0xRRGGBB pixels of shape (256, columns), or None with the message
// the window shows (too short, silent) raised as a ValueError.
py::array Spectrum(const py::object& object)
{
    std::unique_ptr<std::int16_t[]> pOwned;
    const std::int16_t* pValues = nullptr;
    std::int32_t iValues = 0;
    bool bStereo = false;
    py::object keep;
    std::string name = "the samples";
    if (IsFileName(object))
    {
        name = FileName(object);
        int iChannels = 0;
        std::int32_t iRate = 0;
        {
            const py::gil_scoped_release release;
            pOwned = ReadWaveFrames(name, iValues, iChannels, iRate);
        }
        bStereo = iChannels == 2;
        if (!pOwned)
        {
            // A file the reader has loaded owns its channels, so the one channel can be taken.
            TSource source;
            LoadBothChannels(source, object, std::nullopt);
            bStereo = source.sound.IsStereo();
            pOwned = TakeInterleaved(source.sound, iValues);
            if (!pOwned)
                throw TFileError(name + ": too many frames of two channels to analyse");
        }
        pValues = pOwned.get();
    }
    else
    {
        // Frames of two channels are read in place when they lie interleaved as C arrays.
        const py::array_t<std::int16_t> samples = SampleArray(object, "input");
        bStereo = samples.ndim() == 2 && samples.shape(1) == 2;
        if (samples.size() > std::numeric_limits<std::int32_t>::max())
            throw TUsageError("input: too many frames of two channels to analyse");
        const py::array_t<std::int16_t, py::array::c_style | py::array::forcecast> values(samples);
        keep = values;
        pValues = values.data();
        iValues = static_cast<std::int32_t>(values.size());
    }
    // The analysis asks between its steps, one call at a time, whether to stop. Python delivers
    // an interrupt on its main thread alone, so only a call from there looks for one, and at
    // most every 50 ms: taking the GIL at every step would hold up every worker.
    std::atomic<bool> bInterrupted{false};
    std::function<bool()> ShouldStop;
    if (PyThread_get_thread_ident() == MainThreadId)
        ShouldStop = [&bInterrupted, next = std::chrono::steady_clock::now()]() mutable
        {
            if (bInterrupted)
                return true;
            const auto now = std::chrono::steady_clock::now();
            if (now < next)
                return false;
            next = now + std::chrono::milliseconds(50);
            const py::gil_scoped_acquire gil;
            if (PyErr_CheckSignals() != 0)
                bInterrupted = true;
            return bInterrupted.load();
        };
    TSpectrumResult picture =
        RunReleased([&] { return BuildSpectrumPicture(pValues, iValues, bStereo, ShouldStop); });
    if (bInterrupted)
        throw py::error_already_set();
    if (picture.eKind != TSpectrumResult::srPicture)
        throw TUsageError(name + ": " + picture.message);
    if (picture.iWidth == 0)
        throw TUsageError(name + ": the " + std::to_string(iValues / 2) +
                          " frames of two channels leave no time step to draw");
    auto* pPixels = new decltype(picture.pixels)(std::move(picture.pixels));
    const py::capsule owner(pPixels, [](void* p) { delete static_cast<decltype(pPixels)>(p); });
    return py::array_t<std::uint32_t>(
        {static_cast<py::ssize_t>(TSpectrumResult::Height),
         static_cast<py::ssize_t>(picture.iWidth)},
        {static_cast<py::ssize_t>(sizeof(std::uint32_t)) * picture.iWidth,
         static_cast<py::ssize_t>(sizeof(std::uint32_t))},
        pPixels->data(), owner);
}

// The samples as the core's buffer, borrowing the array's memory (C order, int16).
struct TBorrowedBuffer
{
    py::array_t<std::int16_t, py::array::c_style | py::array::forcecast> frames;
    TSampleBuffer buffer;
    ~TBorrowedBuffer() { (void)buffer.pData.release(); }
};

void Borrow(TBorrowedBuffer& held, const py::object& object, std::int64_t iRate)
{
    const py::array_t<std::int16_t> samples = SampleArray(object, "samples");
    held.frames = samples;
    held.buffer.pData.reset(const_cast<std::int16_t*>(held.frames.data()));
    if (held.frames.size() > std::numeric_limits<std::int32_t>::max())
        throw TUsageError("samples: more values than a count holds");
    held.buffer.iCount = static_cast<std::int32_t>(held.frames.size());
    held.buffer.iChannels = static_cast<std::int16_t>(samples.ndim() == 2 ? samples.shape(1) : 1);
    held.buffer.iRate = SampleRate(iRate, "samples");
}

// Writes samples (and, for wav24 and float, the values before truncation) to path.
void Write(const std::string& path, const std::string& formatText, const py::object& samples,
           std::int64_t iRate, const std::optional<std::vector<py::array_t<double>>>& values)
{
    TSoundFileFormat eFormat = sfWav16;
    if (!formatText.empty() && !ParseSoundFileFormat(formatText, eFormat))
        throw TUsageError("format '" + formatText + "' is not one of wav16, wav24, float, flac");
    const std::string problem = ChooseResultFormat(path, formatText, eFormat);
    if (!problem.empty())
        throw TUsageError(problem);
    TBorrowedBuffer held;
    Borrow(held, samples, iRate);
    const TSampleBuffer& buffer = held.buffer;
    const std::int32_t iFrames = buffer.iCount / buffer.iChannels;
    std::vector<py::array_t<double, py::array::c_style | py::array::forcecast>> channels;
    const double* apChannels[2] = {};
    if (FormatWritesValues(eFormat))
    {
        if (!values || static_cast<int>(values->size()) != buffer.iChannels)
            throw TUsageError("the result's values before truncation are not at hand for " + path);
        for (int c = 0; c < buffer.iChannels; ++c)
        {
            channels.emplace_back((*values)[static_cast<std::size_t>(c)]);
            if (channels.back().ndim() != 1 || channels.back().shape(0) != iFrames)
                throw TUsageError("the result's values before truncation are not at hand for " +
                                  path);
            apChannels[c] = channels.back().data();
        }
    }
    TPythonPrompts prompts;
    prompts.About(path);
    const bool bWritten = RunReleased(
        [&] { return WriteResultFile(path, eFormat, buffer, apChannels, 1.0, prompts); });
    if (!bWritten)
        prompts.Fail("Can not write " + path);
}

void WritePicture(const std::string& path, const py::array_t<std::uint32_t>& pixels)
{
    if (pixels.ndim() != 2 || pixels.shape(0) != TSpectrumResult::Height)
        throw TUsageError("a picture is a uint32 array of shape (256, columns)");
    const py::array_t<std::uint32_t, py::array::c_style | py::array::forcecast> rows(pixels);
    errno = 0;
    const TPngStatus eStatus = RunReleased(
        [&] {
            return WritePng(path, static_cast<int>(rows.shape(1)), TSpectrumResult::Height,
                            rows.data());
        });
    const int iError = errno;
    const std::string reason = iError != 0 ? std::string(": ") + std::strerror(iError) : "";
    if (eStatus == psCanNotCreate)
        throw TFileError("Can not create " + path + reason);
    if (eStatus == psCanNotWrite)
        throw TFileError("Can not write " + path + reason);
}

// Plays the samples on the default output device through the program's one player and returns
// when they have been heard; an interrupt stops the sound.
void Play(const py::object& samples, std::int64_t iRate)
{
    TBorrowedBuffer held;
    Borrow(held, samples, iRate);
    const TSampleBuffer& buffer = held.buffer;
    if (buffer.iCount == 0)
        throw TUsageError("the result is empty; nothing to write or play");
    TWaitedPlayback playback;
    std::string problem;
    bool bStarted = false;
    {
        const py::gil_scoped_release release;
        bStarted = playback.Start(buffer.pData.get(), buffer.iCount, buffer.iChannels, buffer.iRate,
                                  problem);
    }
    if (!bStarted)
        throw TFileError("no output device to play on: " + problem);
    for (;;)
    {
        bool bDone = false;
        {
            const py::gil_scoped_release release;
            bDone = playback.WaitForEnd(std::chrono::milliseconds(100));
        }
        if (bDone)
            break;
        if (PyErr_CheckSignals() != 0)
            break;
    }
    {
        const py::gil_scoped_release release;
        StopPlayback();
    }
    if (PyErr_Occurred() != nullptr)
        throw py::error_already_set();
}

// A scene's source for Python: the core's source, whose sound keeps the arrays it reads.
struct TPySceneSource
{
    TSceneSource source;

    // The sound of the samples: each channel read where it lies when it is contiguous,
    // otherwise copied, as for the passes.
    void SetSamples(const py::object& object, std::optional<std::int64_t> rate)
    {
        auto pSource = std::make_shared<TSource>();
        LoadBothChannels(*pSource, object, rate, "sound");
        // The scene shares the sound as const; the TSource that owns (or borrows) its channels
        // lives as long as the last share.
        source.pSound = std::shared_ptr<const TWaveSound>(pSource, &pSource->sound);
    }
};

// What a scene's sum gives Python: the samples, the values at the 16-bit scale when asked for,
// and the rate.
py::tuple SceneResult(TSceneResult&& result, bool bValues)
{
    if (result.buffer && bValues)
    {
        result.left.ScaleBy(result.dFactor);
        result.right.ScaleBy(result.dFactor);
    }
    return PassResult(std::move(result.buffer), bValues, result.left, result.right, 2);
}

// Renders a scene with the GIL released; its faults become ValueError (the scene's values) or
// OSError (its files), with the core's message naming the source and the field.
template <class F> TSceneResult RunScene(F&& fnRender)
{
    try
    {
        return RunReleased(std::forward<F>(fnRender));
    }
    catch (const TSceneError& error)
    {
        if (error.m_eKind == TSceneError::skFile)
            throw TFileError(error.what());
        throw TUsageError(error.what());
    }
}

py::tuple RenderScenePy(const std::vector<TPySceneSource*>& sources, bool bValues,
                        const py::object& progress, int iThreads)
{
    TScene scene;
    for (const TPySceneSource* pSource : sources)
        scene.sources.push_back(pSource->source);
    const TProgress report = MakePythonProgress(progress);
    TSceneResult result = RunScene([&] { return RenderScene(scene, report, iThreads); });
    return SceneResult(std::move(result), bValues);
}

py::tuple RenderSceneFile(const std::string& path, bool bValues, const py::object& progress,
                          int iThreads)
{
    const TProgress report = MakePythonProgress(progress);
    TSceneResult result =
        RunScene([&] { return RenderScene(ReadSceneFile(path), report, iThreads); });
    return SceneResult(std::move(result), bValues);
}
} // namespace

PYBIND11_MODULE(_kirvane, m)
{
    MainThreadId =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    m.doc() = "The compiled core of the kirvane package; use the functions of kirvane itself.";
    static py::exception<TUsageError> usage(m, "_UsageError", PyExc_ValueError);
    py::register_exception_translator(
        [](std::exception_ptr pError)
        {
            try
            {
                if (pError)
                    std::rethrow_exception(pError);
            }
            catch (const TUsageError& error)
            {
                PyErr_SetString(PyExc_ValueError, error.what());
            }
            catch (const TFileError& error)
            {
                PyErr_SetString(PyExc_OSError, error.what());
            }
        });

    py::enum_<TRoutePage>(m, "RoutePage")
        .value("line", rpLine)
        .value("circle", rpCircle)
        .value("path", rpPath)
        .value("none", rpNone);
    py::class_<TRouteSettings>(m, "RouteSettings")
        .def(py::init<>())
        .def_readwrite("page", &TRouteSettings::ePage)
        .def_readwrite("from_x", &TRouteSettings::dFromX)
        .def_readwrite("from_y", &TRouteSettings::dFromY)
        .def_readwrite("to_x", &TRouteSettings::dToX)
        .def_readwrite("to_y", &TRouteSettings::dToY)
        .def_readwrite("centre_x", &TRouteSettings::dCentreX)
        .def_readwrite("centre_y", &TRouteSettings::dCentreY)
        .def_readwrite("start_x", &TRouteSettings::dStartX)
        .def_readwrite("start_y", &TRouteSettings::dStartY)
        .def_readwrite("rpm", &TRouteSettings::dRpm)
        .def("set_path",
             [](TRouteSettings& route, const std::vector<std::vector<double>>& points, bool bTimed,
                bool bSmooth)
             {
                 TPathSettings path;
                 path.bTimed = bTimed;
                 path.bSmooth = bSmooth;
                 for (const std::vector<double>& point : points)
                 {
                     if (point.size() != (bTimed ? 3u : 2u))
                         throw TUsageError(bTimed ? "a timed path's points are (x, y, t)"
                                                  : "a path's points are (x, y)");
                     path.points.push_back({point[0], point[1], bTimed ? point[2] : 0.0});
                 }
                 const std::string problem = CheckPath(path);
                 if (!problem.empty())
                     throw TUsageError(problem);
                 route.path = std::move(path);
             });
    m.def("read_path_text",
          [](const std::string& text)
          {
              TPathSettings path;
              std::string error;
              if (!ReadPathText(text, path, error))
                  throw TUsageError(error);
              py::list points;
              for (const TPathPoint& point : path.points)
                  points.append(path.bTimed ? py::make_tuple(point.dX, point.dY, point.dT)
                                            : py::make_tuple(point.dX, point.dY));
              return py::make_tuple(points, path.bTimed);
          });
    py::class_<TRoutedSettings>(m, "RoutedSettings")
        .def(py::init<>())
        .def_readwrite("base_cm", &TRoutedSettings::dBaseCm)
        .def_readwrite("min_dist_cm", &TRoutedSettings::dMinDistCm)
        .def_readwrite("direction", &TRoutedSettings::bDirection)
        .def_readwrite("angle_deg", &TRoutedSettings::dAngleDeg)
        .def_readwrite("fading", &TRoutedSettings::bFading);

    m.attr("MANUAL_POINTS") = ManualPointCount;
    m.attr("UPDOWN_POINTS") = UpDownPointCount;
    m.attr("MAX_ATTENUATION") = TMixer::MaxPosition;
    m.attr("SLOTS") = TMixer::SlotCount;

    py::class_<TPySceneSource>(m, "SceneSource")
        .def(py::init<>())
        .def_property(
            "name", [](const TPySceneSource& s) { return s.source.name; },
            [](TPySceneSource& s, const std::string& name) { s.source.name = name; })
        .def_property(
            "file", [](const TPySceneSource& s) { return s.source.file; },
            [](TPySceneSource& s, const std::string& file) { s.source.file = file; })
        .def_property(
            "channel", [](const TPySceneSource& s) { return static_cast<int>(s.source.eChannel); },
            [](TPySceneSource& s, const std::string& channel)
            {
                s.source.eChannel = channel == "left"    ? scLeft
                                    : channel == "right" ? scRight
                                    : channel == "both"  ? scBoth
                                                         : scDefault;
            })
        .def_property(
            "manual", [](const TPySceneSource& s) { return s.source.bManual; },
            [](TPySceneSource& s, bool bManual) { s.source.bManual = bManual; })
        .def_property(
            "route", [](const TPySceneSource& s) { return s.source.route; },
            [](TPySceneSource& s, const TRouteSettings& route) { s.source.route = route; })
        .def_property(
            "settings", [](const TPySceneSource& s) { return s.source.settings; },
            [](TPySceneSource& s, const TRoutedSettings& settings)
            { s.source.settings = settings; })
        .def_property(
            "delays", [](const TPySceneSource& s) { return s.source.delays; },
            [](TPySceneSource& s, const std::vector<double>& delays) { s.source.delays = delays; })
        .def_property(
            "gain_db", [](const TPySceneSource& s) { return s.source.iGainDb; },
            [](TPySceneSource& s, int iGainDb) { s.source.iGainDb = iGainDb; })
        .def_property(
            "invert", [](const TPySceneSource& s) { return s.source.bInvert; },
            [](TPySceneSource& s, bool bInvert) { s.source.bInvert = bInvert; })
        .def("set_samples", &TPySceneSource::SetSamples);
    m.def("render_scene", &RenderScenePy);
    m.def("render_scene_file", &RenderSceneFile);

    m.def("route", &Route);
    m.def("manual", &Manual);
    m.def("updown", &UpDown);
    m.def("mix", &Mix);
    m.def("spectrum", &Spectrum);
    m.def("write", &Write);
    m.def("write_picture", &WritePicture);
    m.def("play", &Play);
}
