/*
 * Checks how sound files of many formats become 16-bit samples, and how the FLAC and wide WAV
 * writers' output reads back. Most tests make a file in m_Dir, load it into m_Sound, and compare
 * samples, rate and channel with literal values, while m_Prompts records the questions and errors
 * the load raised. m_Sound and m_Prompts live through a whole test, so a test with several steps
 * clears m_Events before a step it judges apart. LastChannel likewise carries the channel choice
 * from one load to the next. The last test needs a second thread, because it writes into a pipe
 * that must be drained meanwhile.
 */
#include "sound/SoundFile.h"
#include "sound/WaveReader.h"

#include "SoundFileFixtures.h"
#include "SoundFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvtest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace
{

// Adds nothing to TLoadTest but a suite name; the parameterized fixtures below derive from it to
// get the same m_Dir, m_Sound and m_Prompts.
class SoundFileTest : public TLoadTest
{
};

// Integer samples keep their top 16 bits: the low bits are dropped, which for a negative value
// rounds towards minus infinity.
const std::vector<int> kIntegers = {
    0, 0x12345600, -0x12345600, 0x7FFFFF00, -0x7FFFFF00 - 0x100, 0x0000FF00, -0x100};
// Matches kIntegers entry by entry. 0x12345600 is 0x1234 and a remainder, so its negative goes
// down to -0x1235; -0x100 goes down to -1 and not to 0, while 0x0000FF00 loses everything and
// gives 0.
const std::vector<std::int16_t> kIntegersTo16 = {0, 0x1234, -0x1235, 32767, -32768, 0, -1};

// Floating-point samples are scaled by 32767, rounded to nearest (halves away from zero) and
// clipped; every value here is exact in a float.
const std::vector<double> kFloats = {0.0, 0.5,  -0.5, 1.0,  -1.0,  0.75,
                                     1.5, -2.0, 0.25, 1e-6, -1e-6, 1.0 / 1024};
const std::vector<std::int16_t> kFloatsTo16 = {0,     16384,  -16384, 32767, -32767, 24575,
                                               32767, -32768, 8192,   0,     0,      32};

// One lossless format with the samples its file must load as. m_bFloat selects both the source
// table and the helper that writes it, so m_Expected has to be the table that belongs to the same
// choice.
struct TExactCase
{
    // Becomes the suffix of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores, or GoogleTest rejects the instantiation.
    const char* m_pszName;
    int m_iFormat;
    bool m_bFloat;
    // What the 16-bit samples are of the integer table; formats of fewer bits than 32 keep only
    // their top bits of it, so the table then holds the expectation for the stored bits.
    std::vector<std::int16_t> m_Expected;
};

// GoogleTest finds this overload by the argument's type and prints the row by its name; without it
// a failure would show the raw bytes of the struct.
void PrintTo(const TExactCase& row, std::ostream* pOut)
{
    *pOut << row.m_pszName;
}

// The fixture already derives from ::testing::Test through its base, so the parameter comes in by
// WithParamInterface; TestWithParam would bring in a second Test base.
class ExactFormatTest : public SoundFileTest, public ::testing::WithParamInterface<TExactCase>
{
};

TEST_P(ExactFormatTest, LosslessFormatsGiveTheSamplesByTheConversionRule)
{
    const TExactCase& row = GetParam();
    // The name has no extension, so the format has to be recognised from the file's content.
    const auto path = m_Dir.File("exact");
    ASSERT_TRUE(row.m_bFloat ? WriteFloatSoundFile(path, row.m_iFormat, 1, 22050, kFloats)
                             : WriteSoundFile(path, row.m_iFormat, 1, 22050, kIntegers));
    // The file has one channel, so the load has nothing to ask; the empty event list below covers
    // questions as well as errors.
    ASSERT_TRUE(LoadSingleChannel(m_Sound, path, m_Prompts));
    EXPECT_THAT(Samples(m_Sound.m_pFirst, m_Sound.m_iCount), ElementsAreArray(row.m_Expected));
    EXPECT_EQ(m_Sound.m_iRate, 22050);
    EXPECT_EQ(m_Sound.m_iChannel, 0);
    EXPECT_THAT(m_Prompts.m_Events, IsEmpty());
}

// 24-bit storage keeps the top 24 bits of each integer, which does not change its top 16.
INSTANTIATE_TEST_SUITE_P(
    Formats, ExactFormatTest,
    ::testing::Values(
        TExactCase{"Wav24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false, kIntegersTo16},
        TExactCase{"Wav32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, false, kIntegersTo16},
        TExactCase{"WavFloat", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true, kFloatsTo16},
        TExactCase{"WavDouble", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, true, kFloatsTo16},
        TExactCase{"Extensible24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, false, kIntegersTo16},
        TExactCase{"ExtensibleFloat", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, true, kFloatsTo16},
        TExactCase{"Rf64Float", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, true, kFloatsTo16},
        TExactCase{"Aiff16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false, kIntegersTo16},
        TExactCase{"Aiff24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, false, kIntegersTo16},
        TExactCase{"AifcFloat", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, true, kFloatsTo16},
        TExactCase{"Flac16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false, kIntegersTo16},
        TExactCase{"Flac24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false, kIntegersTo16}),
    [](const auto& testCase) { return std::string(testCase.param.m_pszName); });

// Probes the edges of the float rule directly, without a file. The range is not symmetric: one
// step below -1.0 is still a valid sample, -32768, while one step above 1.0 already clips to
// 32767. Infinities clip like large numbers, and NaN, which no comparison would clip, must give 0.
TEST(ConversionRule, FloatsAreRoundedToNearestAndClippedNeverWrapped)
{
    struct TCase
    {
        double m_dValue;
        std::int16_t m_iExpected;
    };
    // The distance between neighbouring 16-bit values. -1.0 - 0.4 * dStep scales to -32767.4 and
    // rounds to -32767; with 0.6 it is -32767.6 and rounds to -32768.
    const double dStep = 1.0 / 32767;
    for (const TCase& row :
         {TCase{0.5 * dStep, 1}, TCase{-0.5 * dStep, -1}, TCase{0.49 * dStep, 0},
          TCase{1.0 - 0.4 * dStep, 32767}, TCase{1.0 + dStep, 32767},
          TCase{-1.0 - 0.4 * dStep, -32767}, TCase{-1.0 - 0.6 * dStep, -32768},
          TCase{-1.0 - 2 * dStep, -32768}, TCase{1e300, 32767}, TCase{-1e300, -32768},
          TCase{HUGE_VAL, 32767}, TCase{-HUGE_VAL, -32768}, TCase{std::nan(""), 0}})
        EXPECT_EQ(FloatToSample16(row.m_dValue), row.m_iExpected) << row.m_dValue;
}

// Lossy codecs: the samples are close to the sine written, the length and rate are the file's.
struct TLossyCase
{
    const char* m_pszName;
    int m_iFormat;
};

// Prints the row by its name in failure messages, as for TExactCase.
void PrintTo(const TLossyCase& row, std::ostream* pOut)
{
    *pOut << row.m_pszName;
}

// Built like ExactFormatTest, but its rows hold no samples: a lossy codec does not give the
// written values back, so the test measures levels instead.
class LossyFormatTest : public SoundFileTest, public ::testing::WithParamInterface<TLossyCase>
{
};

TEST_P(LossyFormatTest, CompressedFilesDecodeToTheSoundTheyHold)
{
    const TLossyCase& row = GetParam();
    // Opus works only at a few fixed rates, 48000 among them and 44100 not, so one rate serves all
    // three codecs.
    const int iRate = 48000;
    const int iFrames = iRate; // one second
    // Interleaved frames, left then right, hence twice the frame count.
    std::vector<double> sine(2 * static_cast<std::size_t>(iFrames));
    for (int i = 0; i < iFrames; ++i)
    {
        const double dPhase = 2 * M_PI * 440.0 * i / iRate;
        sine[2 * static_cast<std::size_t>(i)] = 0.5 * std::sin(dPhase);
        // Half the left channel's amplitude, so that swapped or mixed channels show in the levels
        // measured below.
        sine[2 * static_cast<std::size_t>(i) + 1] = 0.25 * std::sin(dPhase);
    }
    const auto path = m_Dir.File("lossy");
    ASSERT_TRUE(WriteFloatSoundFile(path, row.m_iFormat, 2, iRate, sine));

    ASSERT_TRUE(LoadTwoChannels(m_Sound, path, m_Prompts));
    EXPECT_THAT(m_Prompts.m_Events, IsEmpty());
    EXPECT_TRUE(m_Sound.IsStereo());
    EXPECT_EQ(m_Sound.m_iRate, iRate);
    // Encoders may pad the end to a whole block and keep the start's delay.
    EXPECT_GE(m_Sound.m_iCount, iFrames);
    // Leaves room for padding while still catching a wrong length, such as values counted in place
    // of frames, which would give 96000.
    EXPECT_LE(m_Sound.m_iCount, iFrames + 4096);

    // The level of each channel, as an RMS over the middle, within a few per cent of the sine's.
    const auto Rms = [&](const std::unique_ptr<std::int16_t[]>& p)
    {
        double dSum = 0;
        // Frames 12000 to 35999, away from the codec's effects at both ends. That half second
        // holds 220 whole periods of 440 Hz, so a small shift in time hardly changes the result.
        for (int i = iFrames / 4; i < 3 * iFrames / 4; ++i)
            dSum += double(p[std::size_t(i)]) * p[std::size_t(i)];
        // The divisor is the number of frames summed, 24000, and must follow the loop's bounds if
        // they change.
        return std::sqrt(dSum / (iFrames / 2));
    };
    // The RMS of a sine is its peak over the square root of 2: about 11585 here and 5792 for the
    // second channel. The tolerances, about 819 and 410, are far smaller than the gap between the
    // two.
    EXPECT_NEAR(Rms(m_Sound.m_pFirst), 0.5 * 32767 / std::sqrt(2.0), 0.05 * 0.5 * 32767);
    EXPECT_NEAR(Rms(m_Sound.m_pSecond), 0.25 * 32767 / std::sqrt(2.0), 0.05 * 0.25 * 32767);
}

// Each row needs a libsndfile that can also encode the format; without the encoder the write at
// the test's start fails, and the test with it.
INSTANTIATE_TEST_SUITE_P(
    Formats, LossyFormatTest,
    ::testing::Values(TLossyCase{"OggVorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                      TLossyCase{"OggOpus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
                      TLossyCase{"Mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}),
    [](const auto& testCase) { return std::string(testCase.param.m_pszName); });

// The channel rule of WAV files holds for every format.
TEST_F(SoundFileTest, AStereoFileAsksForItsChannelInTheSingleChannelLoad)
{
    const auto path = m_Dir.File("stereo.flac");
    ASSERT_TRUE(WriteSoundFile(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100,
                               {0x10000, 0x20000, 0x30000, 0x40000}));
    // The scripted reply to the channel question: 1 takes the right channel, which holds the
    // second value of each frame.
    m_Prompts.m_Answers = {1};
    ASSERT_TRUE(LoadSingleChannel(m_Sound, path, m_Prompts));
    EXPECT_THAT(m_Prompts.m_Events, ElementsAre("ask " + path));
    ASSERT_EQ(m_Prompts.m_Asked.size(), 1u);
    EXPECT_EQ(m_Prompts.m_Asked[0].m_iOnEntry, 0); // the remembered channel: Right is offered
    EXPECT_THAT(Samples(m_Sound.m_pFirst, m_Sound.m_iCount), ElementsAre(2, 4));
    EXPECT_EQ(m_Sound.m_iChannel, 1);
    EXPECT_STREQ(m_Sound.ChannelTag(), " [R]");
    EXPECT_EQ(LastChannel, 1);

    // The question from the first load is dropped, so the empty list below speaks for the
    // two-channel load alone.
    m_Prompts.m_Events.clear();
    ASSERT_TRUE(LoadTwoChannels(m_Sound, path, m_Prompts));
    EXPECT_THAT(m_Prompts.m_Events, IsEmpty());
    EXPECT_THAT(Samples(m_Sound.m_pFirst, m_Sound.m_iCount), ElementsAre(1, 3));
    EXPECT_THAT(Samples(m_Sound.m_pSecond, m_Sound.m_iCount), ElementsAre(2, 4));
    EXPECT_STREQ(m_Sound.ChannelTag(), " [LR]");
    // The two-channel load must leave the remembered choice as it was, although it did not use it.
    EXPECT_EQ(LastChannel, 1);
}

TEST_F(SoundFileTest, OtherChannelCountsTakeTheFirstChannelsWithoutAsking)
{
    // Four channels: the single-channel load takes the first, the two-channel load the first two.
    const auto four = m_Dir.File("four.aiff");
    // Two frames of four channels. Each value is a multiple of 0x10000, so the samples load as 1
    // to 8: the first channel is 1 and 5, the second 2 and 6.
    ASSERT_TRUE(
        WriteSoundFile(four, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 4, 8000,
                       {0x10000, 0x20000, 0x30000, 0x40000, 0x50000, 0x60000, 0x70000, 0x80000}));
    // Starts from the right channel, to show that the load neither follows the remembered choice
    // here nor keeps it: the first channel is taken and LastChannel goes back to 0.
    LastChannel = 1;
    ASSERT_TRUE(LoadSingleChannel(m_Sound, four, m_Prompts));
    EXPECT_THAT(Samples(m_Sound.m_pFirst, m_Sound.m_iCount), ElementsAre(1, 5));
    EXPECT_EQ(LastChannel, 0);
    ASSERT_TRUE(LoadTwoChannels(m_Sound, four, m_Prompts));
    EXPECT_THAT(Samples(m_Sound.m_pSecond, m_Sound.m_iCount), ElementsAre(2, 6));

    // One channel: the two-channel load gives it alone, silently.
    const auto mono = m_Dir.File("mono.flac");
    ASSERT_TRUE(WriteSoundFile(mono, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 8000, {0x10000}));
    ASSERT_TRUE(LoadTwoChannels(m_Sound, mono, m_Prompts));
    // m_Sound still held two channels from the load before, so the second one has to be dropped
    // and not left over.
    EXPECT_EQ(m_Sound.m_pSecond, nullptr);
    EXPECT_EQ(m_Sound.m_iChannel, 0);
    EXPECT_STREQ(m_Sound.ChannelTag(), " [L]");
    EXPECT_THAT(m_Prompts.m_Events, IsEmpty());
}

// A one-second FLAC of a slow ramp, big enough that cutting it leaves whole frames behind.
std::vector<int> Ramp(int iFrames)
{
    std::vector<int> values(static_cast<std::size_t>(iFrames));
    // Steps by 37 and wraps after about 1771 samples. The remainder less 32768 lies within -32768
    // to 32767, so the product with 65536 just fits an int: sample 0 gives the lowest int there
    // is.
    for (int i = 0; i < iFrames; ++i)
        values[std::size_t(i)] = ((i * 37) % 65536 - 32768) * 65536;
    return values;
}

TEST_F(SoundFileTest, ACutShortCompressedFileIsRefusedNamingTheFile)
{
    const auto whole = m_Dir.File("whole.flac");
    ASSERT_TRUE(WriteSoundFile(whole, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, Ramp(44100)));
    const TBytes bytes = ReadBytes(whole);
    const auto cut =
        m_Dir.Write("cut.flac", TBytes(bytes.begin(), bytes.begin() + bytes.size() / 2));

    // Arbitrary values that no successful read of this file would leave, so that a failed read
    // which wrote to its outputs is noticed.
    std::int32_t iCount = 7, iRate = 11, iChannel = -1;
    EXPECT_EQ(ReadWave(cut, iCount, iRate, iChannel, m_Prompts), nullptr);
    EXPECT_EQ(iCount, 7);
    EXPECT_EQ(iRate, 11);
    ASSERT_EQ(m_Prompts.m_Events.size(), 1u);
    EXPECT_THAT(m_Prompts.m_Events[0],
                StartsWith("Error: Can not load " + cut + ": the file is damaged or cut short ("));
    // How many samples decode depends on where the cut falls among the FLAC frames, so the count
    // is left open and only the announced total is fixed.
    EXPECT_THAT(m_Prompts.m_Events[0], ::testing::EndsWith(" of 44100 samples decoded)"));
}

TEST_F(SoundFileTest, DamagedCompressedDataNeverGivesAPartialSoundAsWhole)
{
    // Bytes overwritten in the middle of the frames: a load either fails with a message or gives
    // a sound of the announced length.
    const auto whole = m_Dir.File("whole.flac");
    ASSERT_TRUE(WriteSoundFile(whole, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, Ramp(44100)));
    TBytes bytes = ReadBytes(whole);
    // Damages 200 bytes from a third of the way in, well past the header, so the announced length
    // stays readable.
    for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 200; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    const auto damaged = m_Dir.Write("damaged.flac", bytes);
    const bool bLoaded = LoadSingleChannel(m_Sound, damaged, m_Prompts);
    // Either result is accepted, as the decoder may or may not get past the damage; what must not
    // happen is a success with fewer samples than announced.
    if (bLoaded)
        EXPECT_EQ(m_Sound.m_iCount, 44100);
    else
        EXPECT_THAT(m_Prompts.m_Events, ElementsAre(StartsWith("Error: Can not load " + damaged)));
}

TEST_F(SoundFileTest, AWaveFileWhoseDataLiesBeyondTheScanIsDecodedWhenWellFormed)
{
    // The WAV reader searches only the first 10,000 bytes; libsndfile walks the chunks and
    // finds data behind a large chunk of metadata, as recorders write it.
    TByteWriter w;
    // The RIFF size is a placeholder, filled in below once the whole length is known.
    w.Tag("RIFF").U32(0).Tag("WAVE");
    FormatChunk(w, 1, 16, 8000);
    // The 8 bytes are the JUNK chunk's own tag and size. With them counted, the fill below ends
    // the chunk at offset 12000, and the data chunk starts there, past the 10,000 bytes searched.
    const auto iJunkSize = static_cast<std::uint32_t>(12000 - w.Size() - 8);
    w.Tag("JUNK").U32(iJunkSize);
    w.Fill(12000 - w.Size(), 0);
    std::vector<std::int16_t> values(1000);
    // The index is unsigned, so the first differences wrap around; the cast keeps the low 16 bits
    // and gives the intended values, from -9000 up to 21969.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int16_t>(i * 31 - 9000);
    w.Tag("data").U32(2000).Bytes(Le16(values));
    const std::uint32_t iRiffSize = static_cast<std::uint32_t>(w.Size() - 8);
    // Writes the size little-endian over bytes 4 to 7. The file has 12000 + 8 + 2000 bytes, so the
    // size is 14000, or 0x36B0, stored as B0 36 00 00.
    for (int k = 0; k < 4; ++k)
        w.m_Bytes[4 + std::size_t(k)] = static_cast<std::uint8_t>(iRiffSize >> (8 * k));
    const auto path = m_Dir.Write("far.wav", w.m_Bytes);
    ASSERT_TRUE(LoadSingleChannel(m_Sound, path, m_Prompts));
    EXPECT_THAT(Samples(m_Sound.m_pFirst, m_Sound.m_iCount), ElementsAreArray(values));
    EXPECT_THAT(m_Prompts.m_Events, IsEmpty());
}

// Records the progress reports of a decoding.
class TProgressPrompts : public TScriptedPrompts
{
public:
    // Index and total of each report, in the order they came.
    std::vector<std::pair<std::int32_t, std::int32_t>> m_Reports;
    void ShowProgress(std::int32_t iIndex, std::int32_t iTotal) override
    {
        m_Reports.emplace_back(iIndex, iTotal);
    }
};

TEST_F(SoundFileTest, DecodingReportsProgressEvery65536SamplesAndClearsAtTheEnd)
{
    const auto path = m_Dir.File("long.flac");
    ASSERT_TRUE(WriteSoundFile(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, Ramp(140000)));
    TProgressPrompts prompts;
    ASSERT_TRUE(LoadSingleChannel(m_Sound, path, prompts));
    // 140000 samples pass two multiples of 65536 after the report at 0. The last report has the
    // index equal to the total, which is the one that clears the display.
    EXPECT_THAT(prompts.m_Reports,
                ElementsAre(std::pair(0, 140000), std::pair(65536, 140000),
                            std::pair(131072, 140000), std::pair(140000, 140000)));
}

TEST_F(SoundFileTest, AFileNoReaderTakesKeepsTheWaveReadersMessage)
{
    // Not a sound to libsndfile, and no WAV header to the WAV reader.
    const auto path = m_Dir.Write("text.flac", TBytes(500, 'x'));
    EXPECT_FALSE(LoadTwoChannels(m_Sound, path, m_Prompts));
    // The two-channel load gives the same message twice for one file, and both are expected here.
    EXPECT_THAT(m_Prompts.m_Events,
                ElementsAre("Error: Can not load " + path, "Error: Can not load " + path));
}

// The writers of kirvane-render's formats, read back raw.
const std::vector<double> kLeftValues = {0, 32767, -32768, 100.25, 40000, -1, 16383.5};
// Paired with kLeftValues frame by frame, so the two must stay the same length, which the test
// passes as 7. The values beyond 16 bits and the fractions are there for clipping and rounding.
const std::vector<double> kRightValues = {1, -32767, 0.5, -100.25, -40000, 2, 0};

// A 24-bit file of whole 16-bit values loads as exactly those values again.
TEST_F(SoundFileTest, A24BitFileOfWholeValuesReadsBackAsThem)
{
    const std::vector<double> values = {-100, -1000, -20000, 1, -1, 32767, -32768, 12345};
    const double* apChannels[] = {values.data()};
    const auto path = m_Dir.File("whole24.wav");
    // Each value is stored times 256 and loaded by its top 16 bits, so -100 goes through -25600
    // and comes back whole. Scaling by 32767 as for floats would turn -20000 into -19999.
    ASSERT_TRUE(WriteWideWave(path, sfWav24, apChannels, 1,
                              static_cast<std::int32_t>(values.size()), 1.0, 8000, m_Prompts));
    ASSERT_TRUE(LoadSingleChannel(m_Sound, path, m_Prompts));
    EXPECT_THAT(Samples(m_Sound.m_pFirst, m_Sound.m_iCount),
                ElementsAre(-100, -1000, -20000, 1, -1, 32767, -32768, 12345));
}

TEST_F(SoundFileTest, WideWavesHoldTheValuesWith32767AtFullScale)
{
    const double* apChannels[] = {kLeftValues.data(), kRightValues.data()};
    const auto wav24 = m_Dir.File("out24.wav");
    const auto wavFloat = m_Dir.File("outfloat.wav");
    ASSERT_TRUE(WriteWideWave(wav24, sfWav24, apChannels, 2, 7, 1.0, 44100, m_Prompts));
    ASSERT_TRUE(WriteWideWave(wavFloat, sfFloat, apChannels, 2, 7, 0.5, 44100, m_Prompts));
    EXPECT_THAT(m_Prompts.m_Events, IsEmpty());

    TSoundFileContent content;
    ASSERT_TRUE(ReadSoundFile(wav24, content));
    EXPECT_EQ(content.m_Info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    EXPECT_EQ(content.m_Info.samplerate, 44100);
    std::vector<int> stored;
    // libsndfile gives 24-bit samples in the top of a 32-bit int; the low byte is zero, so the
    // division is exact for negative values too.
    for (int v : content.m_Ints)
        stored.push_back(v / 256);
    // 256 steps of 24 bits to one of 16: value * 256, rounded to nearest and clipped to 24 bits.
    EXPECT_THAT(stored, ElementsAre(0, 256, 8388352, -8388352, -8388608, 128, 25664, -25664,
                                    8388607, -8388608, -256, 512, 4194176, 0));

    ASSERT_TRUE(ReadSoundFile(wavFloat, content));
    EXPECT_EQ(content.m_Info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // With a factor of 0.5: value / 2 / 32767 as a float, clipped to -1..1.
    const std::vector<double> expected = {0,
                                          0.5 / 32767,
                                          0.5,
                                          -0.5,
                                          -32768 / 65534.0,
                                          0.25 / 32767,
                                          50.125 / 32767,
                                          -50.125 / 32767,
                                          20000 / 32767.0,
                                          -20000 / 32767.0,
                                          -0.5 / 32767,
                                          1 / 32767.0,
                                          16383.5 / 65534,
                                          0};
    ASSERT_EQ(content.m_Doubles.size(), expected.size());
    // The file holds single-precision values, so the expected ones are rounded to float first;
    // after that the comparison can be exact.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(content.m_Doubles[i], static_cast<double>(static_cast<float>(expected[i]))) << i;
}

TEST_F(SoundFileTest, WideWavesClipBeyondFullScaleAndAFloatWaveReadsBackAsItsSamples)
{
    // 65534 is twice full scale and clips to 1.0, which loads as 32767. The negative side clips to
    // -1.0 and so loads as -32767, not as the -32768 a 24-bit file can hold.
    const std::vector<double> loud = {65534, -65534, 32767, -32767, 1234, -1234};
    const double* apChannels[] = {loud.data()};
    const auto wavFloat = m_Dir.File("loud.wav");
    ASSERT_TRUE(WriteWideWave(wavFloat, sfFloat, apChannels, 1, 6, 1.0, 8000, m_Prompts));
    ASSERT_TRUE(LoadSingleChannel(m_Sound, wavFloat, m_Prompts));
    EXPECT_THAT(Samples(m_Sound.m_pFirst, m_Sound.m_iCount),
                ElementsAre(32767, -32767, 32767, -32767, 1234, -1234));
}

TEST_F(SoundFileTest, FlacHoldsTheSixteenBitValuesExactly)
{
    const std::vector<std::int16_t> values = {0, 1, -1, 32767, -32768, 1234, -4321, 7};
    const auto path = m_Dir.File("out.flac");
    // The count is of values over both channels, so 8 values make 4 frames; WriteWideWave takes
    // frames per channel instead.
    ASSERT_TRUE(WriteFlac(path, values.data(), 8, 2, 96000, m_Prompts));
    ASSERT_TRUE(LoadTwoChannels(m_Sound, path, m_Prompts));
    EXPECT_EQ(m_Sound.m_iRate, 96000);
    EXPECT_THAT(Samples(m_Sound.m_pFirst, m_Sound.m_iCount), ElementsAre(0, -1, -32768, -4321));
    EXPECT_THAT(Samples(m_Sound.m_pSecond, m_Sound.m_iCount), ElementsAre(1, 32767, 1234, 7));
}

TEST_F(SoundFileTest, WritersReportAFileThatCannotBeMadeAndLeaveNothing)
{
    const std::int16_t aValues[] = {1, 2};
    const double adValues[] = {1, 2};
    const double* apChannels[] = {adValues};
    const auto missing = m_Dir.File("no-such-folder/out");
    EXPECT_FALSE(WriteFlac(missing + ".flac", aValues, 2, 1, 8000, m_Prompts));
    EXPECT_FALSE(WriteWideWave(missing + ".wav", sfWav24, apChannels, 1, 2, 1, 8000, m_Prompts));
    EXPECT_THAT(m_Prompts.m_Events, ElementsAre("Error: Can not create " + missing + ".flac",
                                                "Error: Can not create " + missing + ".wav"));

    // A rate FLAC cannot hold is libsndfile's to refuse; the old file stays.
    const auto path = m_Dir.Write("kept.flac", TBytes{1, 2, 3});
    m_Prompts.m_Events.clear();
    // FLAC keeps the rate in 20 bits, so 1048575 is the highest it can state.
    EXPECT_FALSE(WriteFlac(path, aValues, 2, 1, 2000000, m_Prompts));
    EXPECT_THAT(m_Prompts.m_Events, ElementsAre(StartsWith("Error: Can not write " + path + ": ")));
    EXPECT_THAT(ReadBytes(path), ElementsAre(1, 2, 3));
    // Nothing else may remain in the folder: no partial output, and no folder made for the first
    // two paths.
    EXPECT_THAT(m_Dir.Entries(), ElementsAre("kept.flac"));
}

TEST(SoundFileFormat, NamesParseToTheirFormats)
{
    TSoundFileFormat eFormat = sfWav16;
    EXPECT_TRUE(ParseSoundFileFormat("flac", eFormat));
    EXPECT_EQ(eFormat, sfFlac);
    EXPECT_TRUE(ParseSoundFileFormat("float", eFormat));
    EXPECT_EQ(eFormat, sfFloat);
    EXPECT_TRUE(ParseSoundFileFormat("wav24", eFormat));
    EXPECT_EQ(eFormat, sfWav24);
    // Parsed after wav24, so the value really has to change; the unknown name that follows must
    // then leave it alone.
    EXPECT_TRUE(ParseSoundFileFormat("wav16", eFormat));
    EXPECT_EQ(eFormat, sfWav16);
    EXPECT_FALSE(ParseSoundFileFormat("mp3", eFormat));
    EXPECT_EQ(eFormat, sfWav16);
}

} // namespace

// A file takes the encoding piece by piece, through a buffer that goes out whenever libsndfile
// goes back to fill in a header; a pipe takes the image made whole. Both hold the same bytes
// (but the float file's PEAK chunk, which records the second it was written), for files of
// more than one buffer.
TEST_F(SoundFileTest, AFileAndAPipeGetTheSameBytes)
{
    // Gives 3,000,000 bytes of 24-bit samples and 4,000,000 of floats, several buffers each;
    // FLAC's size depends on its compression, so the test checks the size.
    constexpr std::int32_t iFrames = 500000;
    std::vector<double> left(iFrames);
    std::vector<double> right(iFrames);
    std::vector<std::int16_t> frames(2 * iFrames);
    for (std::int32_t i = 0; i < iFrames; ++i)
    {
        // The product passes 32 bits near the end of the loop, hence the 64-bit index. The sum
        // stays between -20000 and 29973, and the right channel above -27919, so the casts to 16
        // bits below are in range.
        left[static_cast<std::size_t>(i)] = 20000.0 * std::sin(i * 0.001) +
                                            static_cast<double>(std::int64_t{i} * 7919 % 9973) +
                                            0.25;
        right[static_cast<std::size_t>(i)] =
            20000.0 * std::cos(i * 0.0037) - static_cast<double>(std::int64_t{i} * 104729 % 7919);
        frames[2 * static_cast<std::size_t>(i)] = static_cast<std::int16_t>(left[i]);
        frames[2 * static_cast<std::size_t>(i) + 1] = static_cast<std::int16_t>(right[i]);
    }
    const double* apChannels[] = {left.data(), right.data()};
    const auto Write = [&](TSoundFileFormat eFormat, const std::string& path)
    {
        // The two writers count differently: FLAC takes all values, 2 * iFrames, and the wide
        // writer the frames of one channel.
        if (eFormat == sfFlac)
            return WriteFlac(path, frames.data(), 2 * iFrames, 2, 44100, m_Prompts);
        return WriteWideWave(path, eFormat, apChannels, 2, iFrames, 1.0, 44100, m_Prompts);
    };
    for (const TSoundFileFormat eFormat : {sfWav24, sfFloat, sfFlac})
    {
        SCOPED_TRACE(eFormat);
        const std::string file = m_Dir.File("file" + std::to_string(eFormat));
        const std::string pipe = m_Dir.File("pipe" + std::to_string(eFormat));
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        TBytes piped;
        // Opening a pipe waits for the other end, and a write waits once the pipe is full, so
        // reading and writing in one thread would block for good.
        std::thread reader(
            [&]
            {
                const int fd = ::open(pipe.c_str(), O_RDONLY);
                char aBuffer[65536];
                // A read gives 0 once the writer has closed its end, which ends the loop; an error
                // ends it too.
                for (ssize_t n; fd >= 0 && (n = ::read(fd, aBuffer, sizeof aBuffer)) > 0;)
                    piped.insert(piped.end(), aBuffer, aBuffer + n);
                if (fd >= 0)
                    ::close(fd);
            });
        // Not an ASSERT: returning here would destroy a thread that is still joinable, which ends
        // the program.
        EXPECT_TRUE(Write(eFormat, pipe));
        // The reader fills piped without a lock, so piped may be used only after the join.
        reader.join();
        ASSERT_TRUE(Write(eFormat, file));
        TBytes written = ReadBytes(file);
        // More than one of the writer's 1 MiB buffers.
        EXPECT_GT(written.size(), std::size_t{1} << 20);
        if (eFormat == sfFloat)
        {
            // The PEAK chunk's timestamp follows its id, size and version.
            const std::string peak = "PEAK";
            const auto itPeak =
                std::search(written.begin(), written.end(), peak.begin(), peak.end());
            ASSERT_NE(itPeak, written.end());
            const auto iAt = static_cast<std::size_t>(itPeak - written.begin()) + 12;
            ASSERT_GE(piped.size(), iAt + 4);
            // Takes over the pipe's timestamp, since the two writes may fall in different seconds;
            // all other bytes are still compared.
            std::copy_n(piped.begin() + static_cast<std::ptrdiff_t>(iAt), 4,
                        written.begin() + static_cast<std::ptrdiff_t>(iAt));
        }
        // Compared as a plain condition, so a failure prints the two sizes and not the contents.
        EXPECT_TRUE(written == piped) << written.size() << " bytes against " << piped.size();
    }
    EXPECT_THAT(m_Prompts.m_Events, IsEmpty());
}
