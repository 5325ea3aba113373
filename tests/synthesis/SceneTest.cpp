// Scenes: the sum of their sources as the windows give it (each source rendered as the main
// window's Add renders it, put into a mixer slot with its gain and inversion, the slots mixed),
// the JSON document read into the same values, and the errors that name the source and field.
#include "synthesis/Scene.h"

#include "SynthesisFixtures.h"
#include "sound/SoundFixtures.h"

#include "synthesis/Mixer.h"
#include "synthesis/RenderInput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Even, so that half of it, the 11025 of slow.wav in the render error test, is a whole rate.
constexpr std::int32_t Rate = 22050;
// About 0.27 s at Rate. The sum test also uses sounds of 4500 and 6700 frames, so its slots end at
// different places.
constexpr std::size_t Frames = 6000;

// No second channel is handed to FillSound, which makes the sound mono. The result is shared and
// const, so several sources of a scene can point at the same samples.
std::shared_ptr<const TWaveSound> MonoSound(const std::vector<std::int16_t>& samples,
                                            std::int32_t iRate = Rate)
{
    auto pSound = std::make_shared<TWaveSound>();
    FillSound(*pSound, samples, nullptr, iRate);
    return pSound;
}

std::shared_ptr<const TWaveSound> StereoSound(const std::vector<std::int16_t>& left,
                                              const std::vector<std::int16_t>& right)
{
    auto pSound = std::make_shared<TWaveSound>();
    FillSound(*pSound, left, &right, Rate);
    return pSound;
}

// What a source is in the window: the sound as loaded there, and its page's values.
struct TWindowSource
{
    TRenderInput input;
    // The attenuation in dB without its sign: a source whose iGainDb is -7 has 7 here. Each case
    // fills it by hand, because WindowInput does not carry the gain over.
    int iPosition; // the slot's track bar
    bool bInvert;
};

// The windows' sum: each input rendered as the main window's Add renders it, copied into the
// next slot with the rate the render gave, the track bar and the box set, and the Sum tab's
// computation and rendering.
TSampleBuffer WindowsSum(const std::vector<TWindowSource>& sources, TMixable& sum)
{
    TMixer mixer;
    for (std::size_t i = 0; i < sources.size(); ++i)
    {
        // Declared inside the loop, so each source starts from empty blocks and nothing of the
        // previous render can reach the next slot.
        Block left;
        Block right;
        Block delays;
        // Only the rate of this buffer is used. The mixer gets the unscaled left and right blocks,
        // as a buffer already brought to 16-bit scale would lose the sources' relative levels.
        const TSampleBuffer buffer = RenderInput(sources[i].input, left, right, delays);
        const int iSlot = static_cast<int>(i);
        mixer.AddToSlot(iSlot, buffer.iRate, left, right);
        mixer.SetGain(iSlot, sources[i].iPosition);
        mixer.SetInvert(iSlot, sources[i].bInvert);
    }
    // Has to come after the last slot is filled and before RenderSum, which renders the sum slot
    // computed here.
    mixer.ComputeSum();
    TSampleBuffer buffer = mixer.RenderSum();
    // Copied out because the mixer ends with this function, while the caller still compares these
    // values frame by frame.
    sum.m_Left = Block(mixer.Slots[TMixer::SumIndex].m_Left);
    sum.m_Right = Block(mixer.Slots[TMixer::SumIndex].m_Right);
    return buffer;
}

// The sound is passed apart from the source because the two can differ: for a source playing one
// channel of a stereo sound, the window gets that channel as a mono sound. Gain, inversion and
// channel are not carried over, so the caller has to supply their equivalents.
TRenderInput WindowInput(std::shared_ptr<const TWaveSound> pSound, const TSceneSource& source)
{
    TRenderInput input;
    input.pSound = std::move(pSound);
    input.bManual = source.bManual;
    input.route = source.route;
    input.settings = source.settings;
    input.delays = Block(ManualPointCount);
    // Copies one by one from the source's vector into a Block. There is no bounds check, so
    // source.delays must hold at least ManualPointCount values, for a route as well as for the
    // manual motion.
    for (std::int32_t k = 0; k < ManualPointCount; ++k)
        input.delays[k] = source.delays[static_cast<std::size_t>(k)];
    return input;
}

// The three motions, each with settings away from the defaults.
TSceneSource LineSource()
{
    // The same values stand in the first source of the JSON document in SceneFileTest, and the
    // next three functions match its second to fourth. Change a value here and there together, or
    // the comparison of the two scenes fails.
    TSceneSource source;
    source.name = "car";
    source.route.ePage = rpLine;
    source.route.dFromX = -5;
    source.route.dFromY = 1.5;
    source.route.dToX = 4;
    source.route.dToY = 0.5;
    source.settings.bFading = true;
    source.settings.dMinDistCm = 40;
    return source;
}

TSceneSource CircleSource()
{
    // Left without a name, so the document's second source has none either. The channel is not set
    // here: a test that pairs this source with a stereo sound has to choose one.
    TSceneSource source;
    source.route.ePage = rpCircle;
    source.route.dCentreX = 0.2;
    source.route.dCentreY = 1.2;
    source.route.dStartX = 1.4;
    source.route.dStartY = 1.0;
    source.route.dRpm = 90;
    source.settings.bDirection = true;
    source.settings.dAngleDeg = 50;
    source.settings.dBaseCm = 24;
    // Must agree with the position 7 and the inversion given to the window's slot in the sum test.
    source.iGainDb = -7;
    source.bInvert = true;
    return source;
}

TSceneSource ManualSource()
{
    TSceneSource source;
    source.name = "bell";
    source.bManual = true;
    // A sawtooth over the 32 points a new source already has: k = 8 gives 5.6, k = 9 falls back to
    // 0, and the last, k = 31, gives 2.8. The JSON document writes out the same run.
    for (std::size_t k = 0; k < source.delays.size(); ++k)
        source.delays[k] = 0.7 * static_cast<double>(k % 9);
    source.iGainDb = -15;
    return source;
}

TSceneSource PathSource()
{
    TSceneSource source;
    source.name = "drone";
    source.route.ePage = rpPath;
    // Each point is x, y and a time. The times have to rise from point to point, since a path with
    // a time not after the one before it is refused.
    source.route.path.points = {{-3, 0.5, 0.02}, {0, 2, 0.1}, {1, 1, 0.15}, {2.5, 0.2, 0.25}};
    // Set by hand here. The document has no key for it: the reader takes it from the points having
    // a third number.
    source.route.path.bTimed = true;
    source.route.path.bSmooth = true;
    source.settings.bFading = true;
    source.iGainDb = -3;
    return source;
}

// A scene of up to five sources (line, circle, manual, path, manual on one channel) on the
// thread counts the renderers split their frames by.
struct TSumCase
{
    const char* pszName;
    // Works as a threshold, not an exact count: anything above 1 adds the circle and the manual
    // source together, so 2 would give three sources. The cases use 1, 3, 4 and 5.
    std::size_t iSources;
    int iThreads;
};

// Empty on purpose: TEST_P needs a fixture class that carries the parameter type.
class SceneSumTest : public ::testing::TestWithParam<TSumCase>
{
};

// Builds each source twice, once for the scene and once for the window, renders both and demands
// equality. The comparison is exact, so even a different order of additions that changes a last
// bit would fail.
TEST_P(SceneSumTest, EqualsTheMixerOfTheSourcesRoutesBitForBit)
{
    const TSumCase& param = GetParam();
    const auto pNoise = MonoSound(NoiseSamples(Frames, 12000, 7));
    // The circle renders the right channel of a stereo sound, which the window loads alone.
    const std::vector<std::int16_t> circleLeft = NoiseSamples(Frames - 1500, 9000, 8);
    const std::vector<std::int16_t> circleRight = NoiseSamples(Frames - 1500, 20000, 9);
    const auto pCircle = StereoSound(circleLeft, circleRight);
    // The manual delays take both channels of a stereo sound, longer than the others.
    const auto pBell =
        StereoSound(NoiseSamples(Frames + 700, 15000, 10), NoiseSamples(Frames + 700, 5000, 11));

    TScene scene;
    // Grows in step with scene.sources. The index in either list is the mixer slot, so every push
    // into one needs its partner in the other, in the same order.
    std::vector<TWindowSource> window;
    TSceneSource line = LineSource();
    line.pSound = pNoise;
    scene.sources.push_back(line);
    // Position 0 and no inversion stand for the gain and inversion that LineSource leaves at their
    // defaults.
    window.push_back({WindowInput(pNoise, line), 0, false});
    if (param.iSources > 1)
    {
        TSceneSource circle = CircleSource();
        circle.pSound = pCircle;
        // The scene has to pick the right channel out of the stereo sound itself, while the window
        // is given circleRight alone. Taking the left by mistake would show, as the two channels
        // hold different noise.
        circle.eChannel = scRight;
        scene.sources.push_back(circle);
        window.push_back({WindowInput(MonoSound(circleRight), circle), 7, true});
        TSceneSource manual = ManualSource();
        manual.pSound = pBell;
        scene.sources.push_back(manual);
        window.push_back({WindowInput(pBell, manual), 15, false});
    }
    if (param.iSources > 3)
    {
        TSceneSource path = PathSource();
        path.pSound = pNoise;
        scene.sources.push_back(path);
        // The path plays the same sound object as the line, which also covers two sources sharing
        // one sound.
        window.push_back({WindowInput(pNoise, path), 3, false});
    }
    if (param.iSources > 4)
    {
        // The manual delays on the left channel alone, which the window loads by itself.
        TSceneSource manual = ManualSource();
        manual.pSound = pBell;
        manual.eChannel = scLeft;
        // The lowest gain a scene accepts, matched by track bar position 60 below.
        manual.iGainDb = -60;
        manual.bInvert = true;
        scene.sources.push_back(manual);
        // The vector is built from a pair of pointers, first sample and one past the last, which
        // copies the m_iCount samples of the first channel.
        std::vector<std::int16_t> bellLeft(pBell->m_pFirst.get(),
                                           pBell->m_pFirst.get() + pBell->m_iCount);
        window.push_back({WindowInput(MonoSound(bellLeft), manual), 60, true});
    }

    TMixable sum;
    const TSampleBuffer expected = WindowsSum(window, sum);
    const TSceneResult result = RenderScene(scene, {}, param.iThreads);
    // Without this, two empty buffers would compare equal and the test would pass having rendered
    // nothing.
    ASSERT_TRUE(expected);
    ExpectSameBuffer(expected, result.buffer);
    // The values before scaling are the sum slot's, with the factor RenderSum scaled it by.
    ASSERT_EQ(result.left.GetSize(), sum.m_Left.GetSize());
    // The sizes were asserted equal just above, so indexing result.left with this bound is valid.
    // The assertions inside stop at the first differing frame instead of reporting thousands.
    for (int i = 0; i < sum.m_Left.GetSize(); ++i)
    {
        ASSERT_EQ(result.left[i], sum.m_Left[i]) << "frame " << i;
        ASSERT_EQ(result.right[i], sum.m_Right[i]) << "frame " << i;
    }
    // The factor times the StereoScale of the sum is 32767, the largest 16-bit sample. For a scale
    // of 65534 it would be 0.5.
    EXPECT_EQ(result.dFactor, 32767.0 / StereoScale(sum.m_Left, sum.m_Right));
}

// The line, circle and manual scene runs with thread counts 0, 1 and 3, so a result that depends
// on how frames are split shows up. The last argument names each test from pszName, which must
// therefore be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Scenes, SceneSumTest,
                         ::testing::Values(TSumCase{"OneLine", 1, 0},
                                           TSumCase{"LineCircleManual", 3, 0},
                                           TSumCase{"LineCircleManualPath", 4, 0},
                                           TSumCase{"LineCircleManualPathThreeThreads", 4, 3},
                                           TSumCase{"AllFiveSlots", 5, 0},
                                           TSumCase{"LineCircleManualOneThread", 3, 1},
                                           TSumCase{"LineCircleManualThreeThreads", 3, 3}),
                         [](const auto& test) { return std::string(test.param.pszName); });

// Checks the scene without the mixer as reference: with one source at default gain and no
// inversion, the sum is just that source's route, so RenderRouted followed by RenderMixable must
// give the same buffer.
TEST(SceneSum, ASourceOfOneSlotIsItsRouteBroughtToFullScale)
{
    TSceneSource source = LineSource();
    source.pSound = MonoSound(NoiseSamples(Frames, 3000, 21));
    TScene scene;
    scene.sources.push_back(source);
    Block left;
    Block right;
    Block delays(ManualPointCount);
    RenderRouted(*source.pSound, source.route, source.settings, left, right, delays);
    TMixable slot;
    slot.m_Left = std::move(left);
    slot.m_Right = std::move(right);
    const TSampleBuffer expected = RenderMixable(slot, Rate);
    ASSERT_TRUE(expected);
    ExpectSameBuffer(expected, RenderScene(scene).buffer);
}

// Files of a scene read from JSON render as the same values given directly.
class SceneFileTest : public ::testing::Test
{
protected:
    kvtest::TTempDir dir;
    // Kept as members because the tests build in-memory sounds from the same samples that SetUp
    // writes to the files.
    std::vector<std::int16_t> noise = NoiseSamples(Frames, 12000, 7);
    std::vector<std::int16_t> left = NoiseSamples(Frames, 9000, 8);
    std::vector<std::int16_t> right = NoiseSamples(Frames, 20000, 9);

    // Runs before each test, so every test has its own folder with a mono and a stereo file.
    void SetUp() override
    {
        dir.Write("noise.wav", kvtest::MakeWave(1, 16, Rate, kvtest::Le16(noise)));
        std::vector<std::int16_t> frames;
        // Wave data is interleaved: left[0], right[0], left[1], right[1] and so on, giving 12000
        // values for 6000 frames.
        for (std::size_t i = 0; i < Frames; ++i)
        {
            frames.push_back(left[i]);
            frames.push_back(right[i]);
        }
        dir.Write("stereo.wav", kvtest::MakeWave(2, 16, Rate, kvtest::Le16(frames)));
    }
};

TEST_F(SceneFileTest, TheDocumentGivesTheValuesItNamesAndTheCommandLinesDefaults)
{
    // Relative names are found in the folder given; every field away from its default.
    const std::string text = R"({"sources": [
        {"name": "car", "sound": "noise.wav",
         "motion": {"type": "line", "from": [-5, 1.5], "to": [4, 0.5]},
         "fade": true, "min_dist": 40},
        {"sound": "stereo.wav", "channel": "right",
         "motion": {"type": "circle", "centre": [0.2, 1.2], "start": [1.4, 1.0], "rpm": 90},
         "direction": true, "angle": 50, "base": 24, "gain_db": -7, "invert": true},
        {"name": "bell", "sound": "stereo.wav",
         "motion": {"type": "manual", "delays": [0, 0.7, 1.4, 2.1, 2.8, 3.5, 4.2, 4.9, 5.6,
                    0, 0.7, 1.4, 2.1, 2.8, 3.5, 4.2, 4.9, 5.6, 0, 0.7, 1.4, 2.1, 2.8, 3.5, 4.2,
                    4.9, 5.6, 0, 0.7, 1.4, 2.1, 2.8]},
         "gain_db": -15},
        {"name": "drone", "sound": "noise.wav",
         "motion": {"type": "path", "smooth": true,
                    "points": [[-3, 0.5, 0.02], [0, 2, 0.1], [1, 1, 0.15], [2.5, 0.2, 0.25]]},
         "fade": true, "gain_db": -3},
        {"sound": "noise.wav"}
    ]})";
    const TScene read = ReadSceneJson(text, dir.Path().string());

    TScene given;
    // In the document's order, because the lines below fill the sources by index. The fifth is a
    // plain TSceneSource, so a default of the reader that differs from the struct's would be heard
    // in the sum.
    given.sources = {LineSource(), CircleSource(), ManualSource(), PathSource(), TSceneSource()};
    given.sources[0].pSound = MonoSound(noise);
    given.sources[1].pSound = StereoSound(left, right);
    // CircleSource leaves the channel open, and the document asks for "right".
    given.sources[1].eChannel = scRight;
    given.sources[2].pSound = StereoSound(left, right);
    given.sources[3].pSound = MonoSound(noise);
    // The last source has only a sound: the route command's defaults.
    given.sources[4].pSound = MonoSound(noise);

    // Asserted rather than expected, since the next lines index into the list.
    ASSERT_EQ(read.sources.size(), 5u);
    EXPECT_EQ(read.sources[0].file, dir.File("noise.wav"));
    EXPECT_EQ(read.sources[0].name, "car");
    EXPECT_EQ(read.sources[2].name, "bell");
    // Comparing the rendered sound covers the motion, settings, gain and channel of all five
    // sources at once, without a check per field.
    const TSampleBuffer expected = RenderScene(given).buffer;
    ASSERT_TRUE(expected);
    ExpectSameBuffer(expected, RenderScene(read).buffer);
}

// The faults a document can have, each named by the source and field at fault.
struct TErrorCase
{
    const char* pszName;
    const char* pszText;
    const char* pszMessage; // the whole message
};

class SceneJsonErrorTest : public ::testing::TestWithParam<TErrorCase>
{
};

// Only TSceneError is caught, so any other exception fails the test as well. The whole message is
// compared, so a change of wording in the reader has to be repeated in the table.
TEST_P(SceneJsonErrorTest, NamesTheSourceAndTheField)
{
    const TErrorCase& param = GetParam();
    try
    {
        ReadSceneJson(param.pszText);
        FAIL() << "no error";
    }
    catch (const TSceneError& error)
    {
        // Faults in the document itself are of kind skValue. A missing sound file is skFile and
        // comes up only when the scene is rendered, which is why these documents can name a sound
        // "a" that does not exist.
        EXPECT_EQ(error.m_eKind, TSceneError::skValue);
        EXPECT_EQ(std::string(error.what()), param.pszMessage);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, SceneJsonErrorTest,
    ::testing::Values(
        TErrorCase{"NotJson", "{\"sources\": [\n  {\"sound\": a.wav}\n]}",
                   "parse error at line 2, column 13: syntax error while parsing value - "
                   "invalid literal; last read: '\"sound\": a'"},
        TErrorCase{"NotAnObject", "[]", "a scene is an object with \"sources\""},
        TErrorCase{"NoSources", "{}", "sources: is missing"},
        TErrorCase{"EmptySources", R"({"sources": []})", "sources: a scene needs a source"},
        TErrorCase{"MoreSourcesThanSlots",
                   R"({"sources": [{"sound": "a"}, {"sound": "a"}, {"sound": "a"},
                                   {"sound": "a"}, {"sound": "a"}, {"sound": "a"}]})",
                   "sources: at most 5 sources, one per mixer slot"},
        TErrorCase{"UnknownTopField", R"({"sources": [{"sound": "a"}], "rate": 1})",
                   "rate: is not a field here (the fields are sources)"},
        TErrorCase{"MissingSound", R"({"sources": [{"sound": "a"}, {"name": "b"}]})",
                   "source 2 (\"b\"): sound: is missing (a sound file's name)"},
        TErrorCase{"SourceNotAnObject", R"({"sources": ["a.wav"]})", "source 1: expects an object"},
        TErrorCase{"WrongTypeNumber", R"({"sources": [{"sound": "a", "base": "18"}]})",
                   "source 1: base: expects a number"},
        TErrorCase{"WrongTypeBool", R"({"sources": [{"sound": "a", "fade": 1}]})",
                   "source 1: fade: expects true or false"},
        TErrorCase{"WrongTypeName", R"({"sources": [{"sound": "a", "name": 3}]})",
                   "source 1: name: expects a string"},
        TErrorCase{"UnknownField", R"({"sources": [{"name": "car", "sound": "a", "bsae": 20}]})",
                   "source 1 (\"car\"): bsae: is not a field here (the fields are name, sound, "
                   "channel, motion, base, min_dist, fade, direction, angle, gain_db, invert)"},
        TErrorCase{"FieldGivenTwice",
                   R"({"sources": [{"sound": "a"}, {"sound": "a", "base": 1, "base": 2}]})",
                   "source 2: base: is given twice"},
        TErrorCase{"UnknownMotionField",
                   R"({"sources": [{"sound": "a", "motion": {"type": "line", "rpm": 3}}]})",
                   "source 1: motion.rpm: is not a field here (the fields are type, from, to)"},
        TErrorCase{"MotionWithoutType", R"({"sources": [{"sound": "a", "motion": {}}]})",
                   "source 1: motion.type: is missing (line, circle, path or manual)"},
        TErrorCase{
            "UnknownMotion", R"({"sources": [{"sound": "a", "motion": {"type": "spiral"}}]})",
            "source 1: motion.type: \"spiral\" is not a motion (line, circle, path or manual)"},
        TErrorCase{"ShortPoint",
                   R"({"sources": [{"sound": "a", "motion": {"type": "line", "to": [1]}}]})",
                   "source 1: motion.to: expects an array of 2 numbers"},
        TErrorCase{"ShortCurve",
                   R"({"sources": [{"sound": "a", "motion": {"type": "manual", "delays": [1]}}]})",
                   "source 1: motion.delays: expects an array of 32 numbers"},
        TErrorCase{"TimesNotIncreasing",
                   R"({"sources": [{"sound": "a", "motion": {"type": "path",
                                    "points": [[0, 1, 0], [1, 1, 2], [2, 1, 1]]}}]})",
                   "source 1: motion.points: Point 3 of the path: its time 1 is not after the time "
                   "before it, 2"},
        TErrorCase{"PathOfOnePoint",
                   R"({"sources": [{"sound": "a", "motion": {"type": "path",
                                    "points": [[0, 1]]}}]})",
                   "source 1: motion.points: A path needs at least two points"},
        TErrorCase{"PathPointsWithAndWithoutTimes",
                   R"({"sources": [{"sound": "a", "motion": {"type": "path",
                                    "points": [[0, 1], [1, 1, 2]]}}]})",
                   "source 1: motion.points[1]: expects [x, y], as the first point has no time"},
        TErrorCase{"PathPointNotNumbers",
                   R"({"sources": [{"sound": "a", "motion": {"type": "path",
                                    "points": [[0, 1], [1, "1"]]}}]})",
                   "source 1: motion.points[1]: expects an array of 2 numbers"},
        TErrorCase{"RouteFieldOnManual",
                   R"({"sources": [{"sound": "a", "motion": {"type": "manual"}, "angle": 3}]})",
                   "source 1: angle: does not apply to the manual motion"},
        TErrorCase{"BothChannelsOnRoute", R"({"sources": [{"sound": "a", "channel": "both"}]})",
                   "source 1: channel: \"both\" is for the manual motion; a route renders "
                   "\"left\" or \"right\""},
        TErrorCase{"UnknownChannel", R"({"sources": [{"sound": "a", "channel": "centre"}]})",
                   "source 1: channel: \"centre\" is not a channel (left, right)"},
        TErrorCase{"MinDistNotAboveZero", R"({"sources": [{"sound": "a", "min_dist": 0}]})",
                   "source 1: min_dist: a number of cm above 0"},
        TErrorCase{"GainAboveZero", R"({"sources": [{"sound": "a", "gain_db": 3}]})",
                   "source 1: gain_db: expects a whole number of dB from -60 to 0"},
        TErrorCase{"GainNotWhole", R"({"sources": [{"sound": "a", "gain_db": -2.5}]})",
                   "source 1: gain_db: expects a whole number of dB from -60 to 0"},
        TErrorCase{"GainBelowRange", R"({"sources": [{"sound": "a", "gain_db": -61}]})",
                   "source 1: gain_db: expects a whole number of dB from -60 to 0"}),
    [](const auto& test) { return std::string(test.param.pszName); });

TEST(SceneJsonFile, ErrorsStartWithTheFilesName)
{
    kvtest::TTempDir dir;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before ReadSceneFile opens it.
    std::ofstream(dir.File("scene.json")) << R"({"sources": [{"name": "x", "sound": 5}]})";
    try
    {
        ReadSceneFile(dir.File("scene.json"));
        FAIL() << "no error";
    }
    catch (const TSceneError& error)
    {
        EXPECT_EQ(std::string(error.what()),
                  dir.File("scene.json") + ": source 1 (\"x\"): sound: expects a string");
        // Counted from 0, unlike the "source 1" in the message.
        EXPECT_EQ(error.m_iSource, 0);
        EXPECT_EQ(error.m_Field, "sound");
    }
}

// Faults found when the sources are rendered: files, channels, rates and values a front end
// filled in.
struct TRenderErrorCase
{
    const char* pszName;
    const char* pszText; // the document, in the folder of the fixture's files
    // skFile when a file can not be loaded or lacks the channel asked for, skValue when the
    // sources do not fit together.
    TSceneError::TKind eKind;
    const char* pszMessage; // the message, with {dir} for the folder
};

// Takes its parameter through WithParamInterface, because SceneFileTest is already a
// ::testing::Test and TestWithParam would bring in that base a second time.
class SceneRenderErrorTest : public SceneFileTest,
                             public ::testing::WithParamInterface<TRenderErrorCase>
{
};

TEST_P(SceneRenderErrorTest, NamesTheSourceAndTheField)
{
    const TRenderErrorCase& param = GetParam();
    // The same samples at 11025 per second. It is written for every case, though only RatesDiffer
    // names it.
    dir.Write("slow.wav", kvtest::MakeWave(1, 16, Rate / 2, kvtest::Le16(noise)));
    // Outside the try block: reading has to succeed, even with a sound file that is missing, and
    // the error must come from RenderScene.
    const TScene scene = ReadSceneJson(param.pszText, dir.Path().string());
    std::string expected = param.pszMessage;
    const std::string folder = dir.Path().string();
    // Replaces each {dir} by the real folder, 5 being the length of the mark. The search restarts
    // from the beginning each time, so it ends only if the folder's own path does not contain the
    // mark.
    for (std::size_t iAt; (iAt = expected.find("{dir}")) != std::string::npos;)
        expected.replace(iAt, 5, folder);
    try
    {
        RenderScene(scene);
        FAIL() << "no error";
    }
    catch (const TSceneError& error)
    {
        EXPECT_EQ(error.m_eKind, param.eKind);
        EXPECT_EQ(std::string(error.what()), expected);
    }
}

// In RatesDiffer the first source sets the rate, 22050, and the error is reported against the
// second, whose rate is half of that.
INSTANTIATE_TEST_SUITE_P(
    Sources, SceneRenderErrorTest,
    ::testing::Values(
        TRenderErrorCase{
            "MissingFile",
            R"({"sources": [{"sound": "noise.wav"},
                                         {"name": "b", "sound": "gone.wav"}]})",
            TSceneError::skFile,
            "source 2 (\"b\"): sound: Can not load {dir}/gone.wav: No such file or directory"},
        TRenderErrorCase{
            "NoRightChannel", R"({"sources": [{"sound": "noise.wav", "channel": "right"}]})",
            TSceneError::skFile, "source 1: channel: {dir}/noise.wav has no right channel"},
        TRenderErrorCase{"RatesDiffer",
                         R"({"sources": [{"sound": "noise.wav"}, {"sound": "slow.wav"}]})",
                         TSceneError::skValue,
                         "source 2: sound: its rate of 11025 samples per second differs from "
                         "the first source's 22050"}),
    [](const auto& test) { return std::string(test.param.pszName); });

TEST(SceneValues, AFrontEndsValuesAreCheckedAsTheDocumentsAre)
{
    TScene scene;
    // Neither a file nor a loaded sound, which leaves nothing to render.
    scene.sources.emplace_back();
    scene.sources[0].name = "drone";
    EXPECT_THROW(RenderScene(scene), TSceneError) << "a source without a sound";

    // Returns the message of the error, or an empty string when the source is accepted. It uses
    // CheckScene, which looks at the values without opening files, so "a.wav" need not exist.
    const auto Message = [](const TSceneSource& source)
    {
        TScene one;
        one.sources = {source};
        try
        {
            CheckScene(one);
        }
        catch (const TSceneError& error)
        {
            return std::string(error.what());
        }
        return std::string();
    };
    TSceneSource source;
    source.file = "a.wav";
    // The baseline: a source with just a file name passes, so each message below comes from the
    // one value changed after it.
    EXPECT_EQ(Message(source), "");
    source.route.dToX = std::nan("");
    EXPECT_EQ(Message(source), "source 1: motion: a point of the line is not finite");
    // Starts again from the defaults. Otherwise the NaN of the previous step would stay in the
    // route.
    source = TSceneSource();
    source.file = "a.wav";
    source.bManual = true;
    // One short of the 32 points a manual motion needs.
    source.delays.resize(31);
    EXPECT_EQ(Message(source), "source 1: motion.delays: expects 32 numbers");
    source = TSceneSource();
    // Given as a loaded sound with no file name, so the message says "the sound" where the file
    // case names the path. The channel is compared with the sound's contents, hence RenderScene
    // here and not Message.
    source.pSound = MonoSound({1, 2, 3});
    source.eChannel = scRight;
    TScene mono;
    mono.sources = {source};
    try
    {
        RenderScene(mono);
        FAIL() << "no error";
    }
    catch (const TSceneError& error)
    {
        EXPECT_EQ(std::string(error.what()), "source 1: channel: the sound has no right channel");
    }
}
} // namespace
