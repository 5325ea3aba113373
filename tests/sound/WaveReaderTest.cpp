/*
 * Loads WAV images built byte by byte through single-channel, two-channel and interleaved reads,
 * and checks the samples, counts, rates and messages that come back. A loading test writes its
 * image into a temporary folder, calls the reader with scripted prompts, then compares the sound
 * object, the recorded events and LastChannel. LastChannel outlives a load: it is what the next
 * stereo question starts from, so the fixture sets it to 0 before each of its tests and several
 * tests set it to another value to make a change visible. Parameterised suites hold the variations
 * in format, chunk layout and damage as rows of a table. The last group works without that fixture
 * and covers the header scan, the frame count arithmetic and prompts that throw.
 */
#include "sound/WaveReader.h"

#include "MemoryLimit.h"
#include "SoundFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvtest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace
{

// Holds caption and text joined as TScriptedPrompts::ShowError records them: "Error" is the
// caption, and the rest is the text after ": ".
const std::string kFormatMessage = "Error: Unexpected kind of data - format is not supported!";

// Interleaves the channels of 16-bit frames into file bytes.
TBytes Frames16(const std::vector<std::vector<std::int16_t>>& channels)
{
    // The frame count comes from the first channel, so the other channels must be at least as
    // long. kLeft and kRight give 1000, -32768, -2000, 5, 32767, 7 before these are turned into
    // bytes.
    std::vector<std::int16_t> values;
    for (std::size_t i = 0; i < channels[0].size(); ++i)
        for (const auto& channel : channels)
            values.push_back(channel[i]);
    return Le16(values);
}

// A WAV image whose RIFF identifier is damaged: the WAV reader's scan does not look at it, but
// libsndfile does not recognise the file, so the WAV reader has the last word.
TBytes UnrecognisedWave(std::uint32_t iChannels, std::uint32_t iBits, std::uint32_t iRate,
                        const TBytes& data)
{
    TBytes file = MakeWave(iChannels, iBits, iRate, data);
    // Four bytes replace four bytes, so each later chunk keeps its offset and only the recognition
    // of the file changes.
    std::copy_n("JUNK", 4, file.begin());
    return file;
}

// Adds nothing to TLoadTest; it gives the tests their suite name and the parameterised suites
// below a common base.
class WaveReaderTest : public TLoadTest
{
};

// The six values of the two channels all differ, so swapped or mixed channels show up, and both
// ends of the 16-bit range occur.
const std::vector<std::int16_t> kLeft = {1000, -2000, 32767};
const std::vector<std::int16_t> kRight = {-32768, 5, 7};

TEST_F(WaveReaderTest, EightBitSamplesAreCentredAndScaledTo16Bits)
{
    // An unsigned 8-bit sample b becomes (b - 128) * 256: 0x00 gives -32768, 0x80 gives 0 and 0xFF
    // gives 127 * 256 = 32512. The top of the 16-bit range is therefore not reached.
    const auto path = m_Dir.Write("mono8.wav", MakeWave(1, 8, 8000, {0x00, 0x80, 0xFF}));
    ASSERT_TRUE(LoadSingleChannel(m_Sound, path, m_Prompts));
    EXPECT_THAT(Samples(m_Sound.m_pFirst, m_Sound.m_iCount), ElementsAre(-32768, 0, 32512));
    EXPECT_EQ(m_Sound.m_iRate, 8000);
    EXPECT_EQ(m_Sound.m_iChannel, 0);
    EXPECT_STREQ(m_Sound.ChannelTag(), " [L]");
    EXPECT_EQ(m_Sound.m_pSecond, nullptr);
    EXPECT_THAT(m_Prompts.m_Events, IsEmpty());
}

// One answer to the channel question, with the samples and the tag that must follow from it.
struct TChoiceCase
{
    int m_iAnswer;
    std::vector<std::int16_t> m_Expected;
    const char* m_pszTag;
};

// GoogleTest finds this overload through the argument's namespace and uses it to name the row in
// its output; without it the row would be printed as raw bytes.
void PrintTo(const TChoiceCase& row, std::ostream* pOut)
{
    *pOut << "answer " << row.m_iAnswer;
}

class StereoChoiceTest : public WaveReaderTest, public ::testing::WithParamInterface<TChoiceCase>
{
};

TEST_P(StereoChoiceTest, SingleChannelLoadTakesTheChannelTheUserPicks)
{
    const TChoiceCase& row = GetParam();
    const auto path = m_Dir.Write("stereo.wav", MakeWave(2, 16, 44100, Frames16({kLeft, kRight})));
    // A single answer is scripted, and the check on m_Asked below makes sure that one load asks
    // exactly once.
    m_Prompts.m_Answers = {row.m_iAnswer};
    ASSERT_TRUE(LoadSingleChannel(m_Sound, path, m_Prompts));
    ASSERT_EQ(m_Prompts.m_Asked.size(), 1u);
    EXPECT_EQ(m_Prompts.m_Asked[0].m_FileName, path);
    EXPECT_THAT(Samples(m_Sound.m_pFirst, m_Sound.m_iCount), ElementsAreArray(row.m_Expected));
    EXPECT_EQ(m_Sound.m_pSecond, nullptr);
    // The answer ends up in two places: in the sound, where it selects the tag, and in
    // LastChannel, from which the next question starts.
    EXPECT_EQ(m_Sound.m_iChannel, row.m_iAnswer);
    EXPECT_EQ(LastChannel, row.m_iAnswer);
    EXPECT_STREQ(m_Sound.ChannelTag(), row.m_pszTag);
    EXPECT_EQ(m_Sound.m_iRate, 44100);
}

INSTANTIATE_TEST_SUITE_P(Channels, StereoChoiceTest,
                         ::testing::Values(TChoiceCase{0, kLeft, " [L]"},
                                           TChoiceCase{1, kRight, " [R]"}));

TEST_F(WaveReaderTest, TheDialogIsAskedWithTheRememberedChannel)
{
    // The dialog offers the channel other than the one it is given, so the first stereo file of
    // a run (asked with 0) offers Right, and after Right it offers Left.
    const auto stereo =
        m_Dir.Write("stereo.wav", MakeWave(2, 16, 44100, Frames16({kLeft, kRight})));
    const auto mono = m_Dir.Write("mono.wav", MakeWave(1, 16, 44100, Le16(kLeft)));
    // Four answers serve the four stereo loads; the mono load in between asks nothing and so uses
    // none up.
    m_Prompts.m_Answers = {1, 0, 1, 0};
    LoadSingleChannel(m_Sound, stereo, m_Prompts);
    LoadSingleChannel(m_Sound, stereo, m_Prompts);
    LoadSingleChannel(m_Sound, stereo, m_Prompts);
    // A file without two channels, loaded in single-channel mode, sets the memory back to 0.
    LoadSingleChannel(m_Sound, mono, m_Prompts);
    LoadSingleChannel(m_Sound, stereo, m_Prompts);
    std::vector<int> onEntry;
    for (const auto& asked : m_Prompts.m_Asked)
        onEntry.push_back(asked.m_iOnEntry);
    // The questions start from 0 (fixture), 1 (first answer), 0 (second answer) and 0 again. The
    // third answer was 1, so the last 0 can only come from the mono load; without that reset it
    // would be 1.
    EXPECT_THAT(onEntry, ElementsAre(0, 1, 0, 0));
}

struct TTwoChannelCase
{
    // Also becomes the end of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores, as GoogleTest demands.
    const char* m_pszName;
    TBytes m_File;
    std::vector<std::int16_t> m_First;
    std::vector<std::int16_t> m_Second; // empty: no second channel
    // The expected m_iChannel of the sound. In the rows below it is 1 when two channels were
    // loaded and 0 for a mono file, so here 1 does not mean that the right channel was picked.
    int m_iIndicator;
    const char* m_pszTag;
    // The value LastChannel must have after the load. The fixture starts it at 0, so the 1 of the
    // rows with two channels is written by the load itself.
    int m_iLastChannel;
};

void PrintTo(const TTwoChannelCase& row, std::ostream* pOut)
{
    *pOut << row.m_pszName;
}

class TwoChannelLoadTest : public WaveReaderTest,
                           public ::testing::WithParamInterface<TTwoChannelCase>
{
};

TEST_P(TwoChannelLoadTest, LoadsBothChannelsWithoutAsking)
{
    const TTwoChannelCase& row = GetParam();
    const auto path = m_Dir.Write("two.wav", row.m_File);
    ASSERT_TRUE(LoadTwoChannels(m_Sound, path, m_Prompts));
    EXPECT_THAT(m_Prompts.m_Events, IsEmpty());
    EXPECT_THAT(Samples(m_Sound.m_pFirst, m_Sound.m_iCount), ElementsAreArray(row.m_First));
    // Samples() gives an empty list for a null channel, so a row with an empty m_Second checks
    // here that no second channel was allocated.
    EXPECT_THAT(Samples(m_Sound.m_pSecond, m_Sound.m_iCount), ElementsAreArray(row.m_Second));
    EXPECT_EQ(m_Sound.IsStereo(), !row.m_Second.empty());
    EXPECT_EQ(m_Sound.m_iChannel, row.m_iIndicator);
    EXPECT_STREQ(m_Sound.ChannelTag(), row.m_pszTag);
    EXPECT_EQ(LastChannel, row.m_iLastChannel);
}

// The three-channel row holds two frames, 00 80 FF and 81 7F 10. Channel 0 is 0x00, 0x81, giving
// -32768 and 256; channel 1 is 0x80, 0x7F, giving 0 and -256. The third channel, 0xFF and 0x10,
// must not turn up anywhere.
INSTANTIATE_TEST_SUITE_P(
    Files, TwoChannelLoadTest,
    ::testing::Values(TTwoChannelCase{"Stereo16", MakeWave(2, 16, 22050, Frames16({kLeft, kRight})),
                                      kLeft, kRight, 1, " [LR]", 1},
                      TTwoChannelCase{
                          "Mono16", MakeWave(1, 16, 22050, Le16(kLeft)), kLeft, {}, 0, " [L]", 0},
                      TTwoChannelCase{"ThreeChannels8",
                                      MakeWave(3, 8, 8000, {0x00, 0x80, 0xFF, 0x81, 0x7F, 0x10}),
                                      {-32768, 256},
                                      {0, -256},
                                      1,
                                      " [LR]",
                                      1}),
    [](const auto& testCase) { return std::string(testCase.param.m_pszName); });

TEST_F(WaveReaderTest, EightBitFilesWithThreeOrFourChannelsGiveChannelZeroWithoutAsking)
{
    for (std::uint32_t iChannels : {3u, 4u})
    {
        SCOPED_TRACE(iChannels);
        // Two frames of consecutive values. With three channels the bytes are 0x80 to 0x85, so
        // channel 0 holds 0x80 and 0x83, which load as 0 and 3 * 256 = 768; with four channels the
        // second value is 1024.
        TBytes data;
        for (std::uint32_t i = 0; i < 2 * iChannels; ++i)
            data.push_back(static_cast<std::uint8_t>(0x80 + i)); // channel 0 of frame k: 0x80 + k*c
        const auto path = m_Dir.Write("multi.wav", MakeWave(iChannels, 8, 8000, data));
        // Set to 1 on each pass, so that the 0 expected below proves the load wrote it and is not
        // just the fixture's start value.
        LastChannel = 1;
        ASSERT_TRUE(LoadSingleChannel(m_Sound, path, m_Prompts));
        EXPECT_THAT(Samples(m_Sound.m_pFirst, m_Sound.m_iCount),
                    ElementsAre(0, static_cast<std::int16_t>(256 * iChannels)));
        EXPECT_EQ(m_Sound.m_iChannel, 0);
        EXPECT_EQ(LastChannel, 0);
        EXPECT_THAT(m_Prompts.m_Asked, IsEmpty());
    }
}

// Who reads a WAV file of a sample format: the WAV reader itself (1 or 2 bytes a sample in
// frames of at most 4 bytes) or, for any other, libsndfile.
enum TReader
{
    rdWaveReader,
    rdLibsndfile
};

// A sample format and the reader expected to handle it; the expected frame count follows from the
// three fields.
struct TFormatCase
{
    std::uint32_t m_iChannels;
    std::uint32_t m_iBits;
    TReader m_eReader;
};

void PrintTo(const TFormatCase& row, std::ostream* pOut)
{
    *pOut << row.m_iChannels << " channels, " << row.m_iBits << " bits";
}

class SampleFormatTest : public WaveReaderTest, public ::testing::WithParamInterface<TFormatCase>
{
};

TEST_P(SampleFormatTest, OneOrTwoBytesPerSampleAreReadHereAndOtherFormatsDecoded)
{
    const TFormatCase& row = GetParam();
    // 24 bytes make whole frames for each format in the table but the one with five channels,
    // where 24 / 5 gives 4 frames and four bytes are left over.
    const TBytes data(24, 0x80);
    const auto path = m_Dir.Write("format.wav", MakeWave(row.m_iChannels, row.m_iBits, 8000, data));
    ASSERT_TRUE(LoadSingleChannel(m_Sound, path, m_Prompts));
    // The WAV reader takes bits divided by 8, remainder dropped (12 bits read as 8); libsndfile
    // rounds up.
    const std::uint32_t iBytes =
        row.m_eReader == rdWaveReader ? row.m_iBits / 8 : (row.m_iBits + 7) / 8;
    // The 12-bit mono row expects 24 samples of one byte, although FormatChunk writes a block
    // align of 2 for it. The count therefore has to come from channels and bits, not from the
    // header's align field.
    EXPECT_EQ(m_Sound.m_iCount, static_cast<std::int32_t>(24 / (row.m_iChannels * iBytes)));
    if (row.m_iChannels == 2)
        EXPECT_THAT(m_Prompts.m_Events, ElementsAre("ask " + path));
    else
        EXPECT_THAT(m_Prompts.m_Events, IsEmpty());
    // Damaging the RIFF identifier makes a difference only for formats the WAV reader turns down,
    // so its own formats are done here.
    if (row.m_eReader == rdWaveReader)
        return;

    // The same file unrecognised by libsndfile still gets the WAV reader's verdict.
    const auto damagedPath =
        m_Dir.Write("damaged.wav", UnrecognisedWave(row.m_iChannels, row.m_iBits, 8000, data));
    m_Prompts.m_Events.clear();
    EXPECT_FALSE(LoadSingleChannel(m_Sound, damagedPath, m_Prompts));
    // m_Sound still held the samples of the first load, so the null pointer and the zero count
    // show that a failed load leaves no old sound behind.
    EXPECT_EQ(m_Sound.m_pFirst, nullptr);
    EXPECT_EQ(m_Sound.m_iCount, 0);
    EXPECT_EQ(m_Prompts.m_Events.back(), kFormatMessage);
}

// The last five rows each break a limit of the WAV reader: 24 and 32 bits need 3 and 4 bytes a
// sample, 7 bits divided by 8 gives 0 bytes, and five 8-bit or three 16-bit channels make frames
// of 5 and 6 bytes, over the limit of 4.
INSTANTIATE_TEST_SUITE_P(
    Formats, SampleFormatTest,
    ::testing::Values(TFormatCase{1, 8, rdWaveReader}, TFormatCase{1, 12, rdWaveReader},
                      TFormatCase{1, 16, rdWaveReader}, TFormatCase{2, 16, rdWaveReader},
                      TFormatCase{4, 8, rdWaveReader}, TFormatCase{1, 24, rdLibsndfile},
                      TFormatCase{1, 32, rdLibsndfile}, TFormatCase{1, 7, rdLibsndfile},
                      TFormatCase{5, 8, rdLibsndfile}, TFormatCase{3, 16, rdLibsndfile}));

TEST_F(WaveReaderTest, APartialFrameAtTheEndOfTheDataIsIgnored)
{
    // An odd length for 2-byte samples: 1001 bytes hold 500 samples, and byte 1000 belongs to
    // none.
    TBytes data(1001);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i);
    const auto path = m_Dir.Write("odd.wav", MakeWave(1, 16, 8000, data));
    ASSERT_TRUE(LoadSingleChannel(m_Sound, path, m_Prompts));
    ASSERT_EQ(m_Sound.m_iCount, 500);
    EXPECT_EQ(m_Sound.m_pFirst[0], 0x0100);
    // The last sample is made of bytes 998 and 999, which hold 230 and 231 (0xE6, 0xE7). Low byte
    // first, that is 0xE7E6, or -6170 as a signed value.
    EXPECT_EQ(m_Sound.m_pFirst[499], static_cast<std::int16_t>((999 % 256) << 8 | (998 % 256)));
}

// Files in which a tag's bytes stand inside another chunk before the real one: the chunk list
// finds the real chunks, and the sound loads as it was written.
struct TChunkCase
{
    // Used as the end of the test's name, under the same naming rules as the other tables.
    const char* pszName;
    TBytes file;
};

void PrintTo(const TChunkCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

// A LIST/INFO chunk holding one comment, padded to an even size as RIFF asks.
TByteWriter& CommentChunk(TByteWriter& w, const std::string& comment)
{
    TBytes text(comment.begin(), comment.end());
    text.push_back(0);
    const auto iText = static_cast<std::uint32_t>(text.size());
    // The pad byte counts in the LIST size but not in the ICMT size. "some metadata here" has 18
    // characters, 19 with its terminating zero, so ICMT says 19 and LIST says 4 + 8 + 19 + 1 = 32.
    // A walk that used a wrong size here would miss the next chunk.
    w.Tag("LIST").U32(4 + 8 + iText + (iText & 1)).Tag("INFO").Tag("ICMT").U32(iText).Bytes(text);
    if (iText & 1)
        w.Fill(1, 0);
    return w;
}

// Builds a file with a comment chunk before the format chunk, before the data chunk, or neither;
// an empty string leaves the comment out. The word "metadata" contains the tag "data", and a plain
// byte search would take the following " her" for the chunk's size.
TBytes WalkedWave(const std::string& commentBeforeFormat, const std::string& commentBeforeData)
{
    TByteWriter w;
    // The RIFF size is left at 0, so the load must not rely on that field to know where the chunks
    // end.
    w.Tag("RIFF").U32(0).Tag("WAVE");
    if (!commentBeforeFormat.empty())
        CommentChunk(w, commentBeforeFormat);
    FormatChunk(w, 1, 16, 8000);
    if (!commentBeforeData.empty())
        CommentChunk(w, commentBeforeData);
    w.Tag("data").U32(6).Bytes(Le16({101, -102, 103}));
    return w.m_Bytes;
}

class ChunkWalkTest : public WaveReaderTest, public ::testing::WithParamInterface<TChunkCase>
{
};

TEST_P(ChunkWalkTest, ATagInsideAnotherChunkIsNotTakenForIt)
{
    const auto path = m_Dir.Write("walked.wav", GetParam().file);
    ASSERT_TRUE(LoadSingleChannel(m_Sound, path, m_Prompts));
    EXPECT_EQ(m_Sound.m_iRate, 8000);
    EXPECT_THAT(Samples(m_Sound.m_pFirst, m_Sound.m_iCount), ElementsAre(101, -102, 103));
}

INSTANTIATE_TEST_SUITE_P(Comments, ChunkWalkTest,
                         ::testing::Values(TChunkCase{"DataInACommentBeforeTheData",
                                                      WalkedWave("", "some metadata here")},
                                           TChunkCase{"DataInACommentBeforeTheFormat",
                                                      WalkedWave("some metadata here", "")}),
                         [](const ::testing::TestParamInfo<TChunkCase>& param)
                         { return param.param.pszName; });

// Files whose chunk list cannot be walked are read by the first occurrence of each tag, as
// before the walk: here each tag's first occurrence is the real chunk.
class ByteSearchTest : public ChunkWalkTest
{
};

TEST_P(ByteSearchTest, AFileTheWalkCannotReadIsSearchedByteWise)
{
    const auto path = m_Dir.Write("searched.wav", GetParam().file);
    ASSERT_TRUE(LoadSingleChannel(m_Sound, path, m_Prompts));
    EXPECT_EQ(m_Sound.m_iRate, 8000);
    EXPECT_THAT(Samples(m_Sound.m_pFirst, m_Sound.m_iCount), ElementsAre(101, -102, 103));
}

// Lets head write whatever comes before the format chunk, then adds a format and a data chunk that
// are sound apart from the format chunk's size field. iFormatSize goes into the low two bytes of
// that field, so it must not exceed 0xFFFF.
TBytes Unwalkable(const std::function<void(TByteWriter&)>& head, std::uint32_t iFormatSize = 16)
{
    TByteWriter w;
    head(w);
    FormatChunk(w, 1, 16, 8000);
    // The format chunk's size field, at 4 bytes after its tag.
    const std::size_t iSizeAt = w.Size() - 20;
    // Only the announced size changes; the 16 bytes of the format record stay as they are, so a
    // search by tag can still read channels, rate and bits. The upper two bytes of the field are
    // already zero from U32(16).
    w.m_Bytes[iSizeAt] = static_cast<std::uint8_t>(iFormatSize & 0xFF);
    w.m_Bytes[iSizeAt + 1] = static_cast<std::uint8_t>(iFormatSize >> 8);
    w.Tag("data").U32(6).Bytes(Le16({101, -102, 103}));
    return w.m_Bytes;
}

// Each row stops the walk in a different way. The chunk with identifier bytes of 1 has a correct
// size, 2, and two bytes of content, so it is the identifier alone that ends the walk. The size
// 0xFFFF in the last row points far past the 10,000 bytes scanned.
INSTANTIATE_TEST_SUITE_P(
    Unwalkable, ByteSearchTest,
    ::testing::Values(
        TChunkCase{"NoRiffHeader", Unwalkable([](TByteWriter& w) { w.Tag("JUNK").Tag("WAVE"); })},
        TChunkCase{"NotWave", Unwalkable([](TByteWriter& w) { w.Tag("RIFF").U32(0).Tag("AVI "); })},
        TChunkCase{"ChunkIdentifierNotText",
                   Unwalkable([](TByteWriter& w)
                              { w.Tag("RIFF").U32(0).Tag("WAVE").Fill(4, 1).U32(2).Fill(2, 0); })},
        TChunkCase{"FormatSizePastTheScan",
                   Unwalkable([](TByteWriter& w) { w.Tag("RIFF").U32(0).Tag("WAVE"); }, 0xFFFF)}),
    [](const ::testing::TestParamInfo<TChunkCase>& param) { return param.param.pszName; });

TEST_F(WaveReaderTest, OnlyTheFirstTenThousandBytesAreSearchedForTheDataChunk)
{
    // The data chunk's size field must lie inside the scanned bytes, so the last data tag that
    // can be found starts at 9,992.
    for (const auto& [iTagAt, bFound] :
         std::vector<std::pair<std::size_t, bool>>{{9992, true}, {9993, false}, {12000, false}})
    {
        SCOPED_TRACE(iTagAt);
        TByteWriter w;
        w.Tag("RIFF").U32(0).Tag("WAVE");
        FormatChunk(w, 1, 16, 8000);
        w.Tag("JUNK").U32(static_cast<std::uint32_t>(iTagAt - w.Size() - 8));
        // Fills with zeros up to iTagAt, so the next tag written starts exactly there. The 44
        // bytes already written make this 9,948 zeros for a tag at 9,992.
        w.Fill(iTagAt - w.Size(), 0);
        w.Tag("data").U32(4).Bytes(Le16({11, -12}));
        const auto path = m_Dir.Write("far.wav", w.m_Bytes);
        m_Prompts.m_Events.clear();
        EXPECT_EQ(LoadSingleChannel(m_Sound, path, m_Prompts), bFound);
        if (bFound)
            EXPECT_THAT(Samples(m_Sound.m_pFirst, m_Sound.m_iCount), ElementsAre(11, -12));
        else
            EXPECT_THAT(m_Prompts.m_Events, ElementsAre("Error: Can not load " + path));
    }
}

TEST_F(WaveReaderTest, TheFormatTagMustStartAtLeastFiveBytesBeforeTheEndOfTheScan)
{
    // The search for a tag stops five bytes before the end of the scanned bytes, although the
    // format record itself is read from the file and may lie beyond them.
    for (const auto& [iTagAt, bFound] :
         std::vector<std::pair<std::size_t, bool>>{{9995, true}, {9996, false}})
    {
        SCOPED_TRACE(iTagAt);
        TByteWriter w;
        // The data chunk comes first, well inside the scan, so the position of the format tag
        // alone decides whether the load succeeds.
        w.Tag("RIFF").U32(0).Tag("WAVE").Tag("data").U32(4).Bytes(Le16({21, -22}));
        w.Tag("JUNK").U32(static_cast<std::uint32_t>(iTagAt - w.Size() - 8));
        w.Fill(iTagAt - w.Size(), 0);
        // With the tag at 9,995 the format record starts at 10,003, after the scanned bytes, and
        // still has to be read correctly.
        FormatChunk(w, 1, 16, 8000);
        const auto path = m_Dir.Write("late-format.wav", w.m_Bytes);
        m_Prompts.m_Events.clear();
        EXPECT_EQ(LoadSingleChannel(m_Sound, path, m_Prompts), bFound);
        if (bFound)
            EXPECT_THAT(Samples(m_Sound.m_pFirst, m_Sound.m_iCount), ElementsAre(21, -22));
        else
            EXPECT_THAT(m_Prompts.m_Events, ElementsAre("Error: Can not load " + path));
    }
}

TEST_F(WaveReaderTest, AMissingFileIsReportedByEachReadOfTheTwoChannelLoad)
{
    const std::string path = m_Dir.File("absent.wav");
    EXPECT_FALSE(LoadTwoChannels(m_Sound, path, m_Prompts));
    // Each of the two channel reads reports its own failure, so the same message appears twice.
    // When only the second read fails, as in the memory test below, there is one message.
    EXPECT_THAT(m_Prompts.m_Events,
                ElementsAre("Error: Can not load " + path, "Error: Can not load " + path));
    EXPECT_EQ(m_Sound.m_pFirst, nullptr);
    EXPECT_EQ(m_Sound.m_pSecond, nullptr);
    EXPECT_EQ(m_Sound.m_iChannel, 0);
}

// A header and its first bytes, then a hole up to iDataBytes of data: a large file that costs
// neither disk space nor time to write.
std::string WriteSparseWave(const TTempDir& dir, const std::string& name, std::uint32_t iChannels,
                            std::uint32_t iDataBytes)
{
    const std::string path =
        dir.Write(name, MakeWave(iChannels, 16, 44100, Le16({1, 2, 3, 4}), iDataBytes));
    // 44 is the length of the headers: 12 bytes of RIFF header, 24 of format chunk and 8 of data
    // tag and size. The file thus really has the length its data chunk announces, and the part
    // after the first samples reads as zeros.
    std::filesystem::resize_file(path, 44 + std::uintmax_t{iDataBytes});
    return path;
}

// Samples that do not fit in memory are told as such, not as an unreadable file, and leave the
// count and rate alone.
TEST_F(WaveReaderTest, SamplesThatDoNotFitInMemoryAreReportedSo)
{
    if (!MemoryLimitsWork())
        GTEST_SKIP() << "no memory limit under the address sanitizer";
    // 500 million samples: 1 GB as 16-bit values.
    const std::string path = WriteSparseWave(m_Dir, "huge.wav", 1, 1000000000);
    // Start values that the file could not produce, so that a write to either variable on the
    // failing path is noticed.
    std::int32_t iCount = 7;
    std::int32_t iRate = 8;
    std::int32_t iChannel = -1;
    std::unique_ptr<std::int16_t[]> pSamples;
    {
        // 256 MiB is far below the 1 GB the samples need. The inner block ends the life of the
        // limit before the checks run, and pSamples is declared outside it to be still there for
        // them.
        const TMemoryLimit limit(std::size_t{256} << 20);
        ASSERT_TRUE(limit.IsSet());
        pSamples = ReadWave(path, iCount, iRate, iChannel, m_Prompts);
    }
    EXPECT_EQ(pSamples, nullptr);
    EXPECT_EQ(iCount, 7);
    EXPECT_EQ(iRate, 8);
    EXPECT_THAT(m_Prompts.m_Events, ElementsAre("Error: Not enough memory to load " + path));
}

// A stereo file whose second channel does not fit after the first is a failed load, never a
// mono sound.
TEST_F(WaveReaderTest, ATwoChannelLoadWhoseSecondChannelDoesNotFitFails)
{
    if (!MemoryLimitsWork())
        GTEST_SKIP() << "no memory limit under the address sanitizer";
    // 40 million frames: 80 MB a channel; room for one.
    const std::string path = WriteSparseWave(m_Dir, "wide.wav", 2, 160000000);
    bool bLoaded = true;
    {
        // 120 MiB is 125,829,120 bytes: enough for one channel of 80,000,000 bytes, but not for
        // the 160,000,000 of both. The failure therefore falls on the second read, after the first
        // has succeeded.
        const TMemoryLimit limit(std::size_t{120} << 20);
        ASSERT_TRUE(limit.IsSet());
        bLoaded = LoadTwoChannels(m_Sound, path, m_Prompts);
    }
    EXPECT_FALSE(bLoaded);
    // The first channel had been read, yet it must be given up too; otherwise the sound would look
    // like a valid mono file.
    EXPECT_EQ(m_Sound.m_pFirst, nullptr);
    EXPECT_EQ(m_Sound.m_pSecond, nullptr);
    EXPECT_EQ(m_Sound.m_iCount, 0);
    EXPECT_THAT(m_Prompts.m_Events, ElementsAre("Error: Not enough memory to load " + path));
}

TEST_F(WaveReaderTest, AnEmptyNameFailsSilently)
{
    // An empty name means there is nothing to load, which is different from a missing file: both
    // loads return false, and no message is shown.
    EXPECT_FALSE(LoadSingleChannel(m_Sound, "", m_Prompts));
    EXPECT_FALSE(LoadTwoChannels(m_Sound, "", m_Prompts));
    EXPECT_THAT(m_Prompts.m_Events, IsEmpty());
}

TEST_F(WaveReaderTest, AStereoFileInAnUnsupportedFormatAsksFirstThenRejects)
{
    // The damaged identifier is needed because libsndfile would otherwise decode the 24-bit
    // samples. The 60 bytes are ten frames of 2 * 3 bytes, so the format is the only reason for
    // the refusal.
    const auto path = m_Dir.Write("stereo24.wav", UnrecognisedWave(2, 24, 44100, TBytes(60, 1)));
    m_Prompts.m_Answers = {1};
    EXPECT_FALSE(LoadSingleChannel(m_Sound, path, m_Prompts));
    EXPECT_THAT(m_Prompts.m_Events, ElementsAre("ask " + path, kFormatMessage));
    // The channel taken is remembered although the read failed.
    EXPECT_EQ(LastChannel, 1);
    EXPECT_EQ(m_Sound.m_iChannel, 1);
    EXPECT_EQ(m_Sound.m_pFirst, nullptr);
}

TEST_F(WaveReaderTest, ARememberedChannelTheFileLacksIsNotRead)
{
    // A prompts object that does not answer leaves LastChannel as an earlier explicit read set
    // it; channel 3 of a 4-channel file must not be looked for in a stereo frame.
    const auto four = m_Dir.Write("four.wav", MakeWave(4, 8, 8000, TBytes(8, 0x80)));
    const auto stereo =
        m_Dir.Write("stereo.wav", MakeWave(2, 16, 44100, Frames16({kLeft, kRight})));
    // Passing 3 asks for that channel explicitly, and the read stores it in LastChannel. This is
    // how the value gets beyond the 0 and 1 a stereo file has.
    std::int32_t iCount = 0, iRate = 0, iChannel = 3;
    ASSERT_NE(ReadWave(four, iCount, iRate, iChannel, m_Prompts), nullptr);
    ASSERT_EQ(LastChannel, 3);
    // No answers are scripted, so AskChannel leaves the 3 as it is. Channel 3 of 16-bit samples
    // would start at byte 6 of a 4-byte frame; the load has to fail instead, and it shows no error
    // after the question.
    EXPECT_FALSE(LoadSingleChannel(m_Sound, stereo, m_Prompts));
    EXPECT_THAT(m_Prompts.m_Events, ElementsAre("ask " + stereo));
}

// One call of ReadWave: the file, the channel asked for, and what must have changed afterwards. An
// empty m_File means that no file is written at all.
struct TReadCase
{
    const char* m_pszName;
    TBytes m_File;
    std::int32_t m_iChannel; // as passed to ReadWave
    bool m_bLoads;
    bool m_bCanNotLoad;      // the failure shows "Can not load "
    bool m_bFormatMessage;   // the failure shows the format message
    int m_iLastChannelAfter; // LastChannel starts at 1
};

void PrintTo(const TReadCase& row, std::ostream* pOut)
{
    *pOut << row.m_pszName;
}

class ReadWaveContractTest : public WaveReaderTest, public ::testing::WithParamInterface<TReadCase>
{
};

TEST_P(ReadWaveContractTest, CountAndRateChangeOnlyOnSuccess)
{
    const TReadCase& row = GetParam();
    const std::string path =
        row.m_File.empty() ? m_Dir.File("missing.wav") : m_Dir.Write("file.wav", row.m_File);
    // Differs from the fixture's 0, so the rows that expect 0 show a real write, and the rows that
    // expect 1 show that LastChannel was left alone.
    LastChannel = 1;
    std::int32_t iCount = 7, iRate = 11, iChannel = row.m_iChannel;
    const auto pSamples = ReadWave(path, iCount, iRate, iChannel, m_Prompts);
    EXPECT_EQ(pSamples != nullptr, row.m_bLoads);
    if (row.m_bLoads)
    {
        // Holds for any row that loads, so such a row must contain three frames at 8000 Hz. The
        // one there is now has six bytes in 2-byte frames.
        EXPECT_EQ(iCount, 3);
        EXPECT_EQ(iRate, 8000);
    }
    else
    {
        EXPECT_EQ(iCount, 7);
        EXPECT_EQ(iRate, 11);
    }
    std::vector<std::string> expected;
    if (row.m_bCanNotLoad)
        expected.push_back("Error: Can not load " + path);
    if (row.m_bFormatMessage)
        expected.push_back(kFormatMessage);
    EXPECT_THAT(m_Prompts.m_Events, ElementsAreArray(expected));
    EXPECT_EQ(LastChannel, row.m_iLastChannelAfter);
}

// A channel the file does not have (2 in a stereo file, 1 in a mono file) fails without a message
// and leaves LastChannel at 1. The unsupported mono file fails too, but with -1 as the channel it
// has already set LastChannel to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadWaveContractTest,
    ::testing::Values(
        TReadCase{"MissingFile", {}, -1, false, true, false, 1},
        TReadCase{"Unsupported", UnrecognisedWave(1, 24, 8000, TBytes(9, 0)), -1, false, false,
                  true, 0},
        TReadCase{"ChannelBeyondTheFile", MakeWave(2, 8, 8000, TBytes(6, 0)), 2, false, false,
                  false, 1},
        TReadCase{"RightOfMono", MakeWave(1, 8, 8000, TBytes(3, 0)), 1, false, false, false, 1},
        TReadCase{"ExplicitLeft", MakeWave(2, 8, 8000, TBytes(6, 0)), 0, true, false, false, 0}),
    [](const auto& testCase) { return std::string(testCase.param.m_pszName); });

// Damaged and hostile files: each is either refused with the usual message or gives the frames
// that are really in it; none may read or allocate beyond the file.
struct TDamagedCase
{
    const char* m_pszName;
    TBytes m_File;
    bool m_bTwoChannels;
    // All events of the load in order, so a message too many fails the test as much as a missing
    // one.
    std::vector<std::string> m_Events;   // "{}" stands for the file's path
    std::vector<std::int16_t> m_Samples; // first channel when it loads
};

void PrintTo(const TDamagedCase& row, std::ostream* pOut)
{
    *pOut << row.m_pszName;
}

std::string WithPath(std::string text, const std::string& path)
{
    // Replaces the first "{}" only. A text without it, such as the format message, comes back
    // unchanged.
    const auto at = text.find("{}");
    if (at != std::string::npos)
        text.replace(at, 2, path);
    return text;
}

TBytes Garbage(std::size_t n)
{
    TBytes bytes(n);
    // Each byte is 37 more than the one before, modulo 251. In "fmt " the step from f to m is 7,
    // and in "data" the step from d to a is -3, so neither tag can occur by chance. The bytes are
    // the same in every run.
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 37 + 11) % 251);
    return bytes;
}

TBytes DataFirstThenShortFormat()
{
    TByteWriter w;
    // The format record breaks off after 8 of its 16 bytes, behind the rate. The data chunk before
    // it is complete, so the refusal can only be due to the short record.
    w.Tag("data").U32(4).Bytes(Le16({1, 2})).Tag("fmt ").U32(16).U16(1).U16(1).U32(8000);
    return w.m_Bytes;
}

TBytes EndsWithTag(const char* pszTag)
{
    TByteWriter w;
    // Compares the text, not the pointers. For "fmt " the file ends right after the tag; for any
    // other tag it ends with a data tag and only two of the four bytes of its size.
    if (std::string(pszTag) == "fmt ")
        w.Tag("data").U32(4).Bytes(Le16({1, 2})).Tag("fmt ");
    else
    {
        FormatChunk(w, 1, 16, 8000);
        w.Tag("data").U16(4);
    }
    return w.m_Bytes;
}

TBytes OneKilobyteClaimingTwoGigabytes()
{
    TBytes data(1024 - 44);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i % 7);
    // The file is 44 + 980 = 1024 bytes long, but its data chunk announces 0x7FFFFFF0, that is
    // 2,147,483,632 bytes.
    return MakeWave(1, 16, 8000, data, 0x7FFFFFF0);
}

TBytes WithoutRiff()
{
    // The file starts directly with the format chunk, so the two tags have to be found without a
    // RIFF header in front of them.
    TByteWriter w;
    FormatChunk(w, 1, 16, 8000);
    w.Tag("data").U32(4).Bytes(Le16({-5, 6}));
    return w.m_Bytes;
}

// The path is known only once the test has written its file, so the table carries a placeholder
// that WithPath fills in.
const std::string kCanNotLoad = "Error: Can not load {}";

class DamagedFileTest : public WaveReaderTest, public ::testing::WithParamInterface<TDamagedCase>
{
};

TEST_P(DamagedFileTest, IsRefusedOrGivesTheFramesPresent)
{
    const TDamagedCase& row = GetParam();
    const auto path = m_Dir.Write("damaged.wav", row.m_File);
    const bool bLoaded = row.m_bTwoChannels ? LoadTwoChannels(m_Sound, path, m_Prompts)
                                            : LoadSingleChannel(m_Sound, path, m_Prompts);
    std::vector<std::string> expected;
    for (const auto& text : row.m_Events)
        expected.push_back(WithPath(text, path));
    EXPECT_THAT(m_Prompts.m_Events, ElementsAreArray(expected));
    // An empty m_Samples stands for a refused file, so a row that loads must list at least one
    // sample.
    EXPECT_EQ(bLoaded, !row.m_Samples.empty());
    EXPECT_THAT(Samples(m_Sound.m_pFirst, m_Sound.m_iCount), ElementsAreArray(row.m_Samples));
}

// The rows on sizes separate the announced from the real length. "TruncatedData" announces 100
// bytes and holds 10, which gives five samples; "DataSizeAllOnes" gives the four it holds;
// "DataTagAtTheVeryEnd" announces 100 bytes with none present and is refused. With zero channels a
// frame has no bytes, so no frame count could be worked out.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFileTest,
    ::testing::Values(
        TDamagedCase{"Empty", {}, false, {kCanNotLoad}, {}},
        TDamagedCase{"Garbage", Garbage(3000), false, {kCanNotLoad}, {}},
        TDamagedCase{
            "DataSizeZero", MakeWave(1, 16, 8000, Le16({1, 2}), 0), false, {kCanNotLoad}, {}},
        TDamagedCase{
            "DataTagAtTheVeryEnd", MakeWave(1, 16, 8000, {}, 100), false, {kCanNotLoad}, {}},
        TDamagedCase{"DataSizeAllOnes",
                     MakeWave(1, 16, 8000, Le16({3, -4, 5, -6}), 0xFFFFFFFF),
                     false,
                     {},
                     {3, -4, 5, -6}},
        TDamagedCase{"TruncatedData",
                     MakeWave(1, 16, 8000, Le16({9, 8, 7, 6, 5}), 100),
                     false,
                     {},
                     {9, 8, 7, 6, 5}},
        TDamagedCase{
            "FormatRecordPastTheEnd", DataFirstThenShortFormat(), false, {kCanNotLoad}, {}},
        TDamagedCase{"FmtTagInTheLastBytes", EndsWithTag("fmt "), false, {kCanNotLoad}, {}},
        TDamagedCase{"DataTagInTheLastBytes", EndsWithTag("data"), false, {kCanNotLoad}, {}},
        TDamagedCase{
            "ZeroChannels", MakeWave(0, 16, 8000, Le16({1, 2})), false, {kFormatMessage}, {}},
        TDamagedCase{"ZeroChannelsTwoChannelLoad",
                     MakeWave(0, 16, 8000, Le16({1, 2})),
                     true,
                     {kFormatMessage, kFormatMessage},
                     {}},
        TDamagedCase{"ZeroRate", MakeWave(1, 16, 0, Le16({1, 2})), false, {kFormatMessage}, {}},
        TDamagedCase{"NoRiffHeader", WithoutRiff(), false, {}, {-5, 6}}),
    [](const auto& testCase) { return std::string(testCase.param.m_pszName); });

TEST_F(WaveReaderTest, AHugeAnnouncedSizeAllocatesOnlyWhatTheFileHolds)
{
    const auto path = m_Dir.Write("huge.wav", OneKilobyteClaimingTwoGigabytes());
    ASSERT_TRUE(LoadTwoChannels(m_Sound, path, m_Prompts));
    // The count comes from the 980 bytes present, giving 490 samples. The last one is made of
    // bytes 978 and 979, which hold 5 and 6, so it is 0x0605.
    EXPECT_EQ(m_Sound.m_iCount, (1024 - 44) / 2);
    EXPECT_EQ(m_Sound.m_pFirst[489], static_cast<std::int16_t>((979 % 7) << 8 | (978 % 7)));
    EXPECT_FALSE(m_Sound.IsStereo());
}

TEST_F(WaveReaderTest, AFolderOrAPipeInPlaceOfAFileIsRefusedWithoutWaiting)
{
    const std::string folder = m_Dir.File("folder.wav");
    const std::string fifo = m_Dir.File("fifo.wav");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // Opening a pipe for reading normally waits until some process opens it for writing. None does
    // here, so a reader that simply opened the path would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& path : {folder, fifo})
    {
        m_Prompts.m_Events.clear();
        EXPECT_FALSE(LoadSingleChannel(m_Sound, path, m_Prompts));
        EXPECT_THAT(m_Prompts.m_Events, ElementsAre("Error: Can not load " + path));
    }
}

// Sound data of several mebibytes, which the reader splits into pieces read by threads of
// their own, and bytes after the last whole frame that no read may use.
TBytes LargeData(std::size_t iBytes)
{
    TBytes data(iBytes);
    // The i / 4099 term shifts the pattern slowly. Without it the bytes would repeat every 256,
    // and a piece read from or stored at a place off by a multiple of 256 would go unnoticed.
    for (std::size_t i = 0; i < iBytes; ++i)
        data[i] = static_cast<std::uint8_t>((i * 131 + i / 4099) % 256);
    return data;
}

struct TFramesCase
{
    const char* m_pszName;
    TBytes m_File;
    // True in the table only for 16-bit files with one or two channels and a rate other than zero.
    bool m_bReadAsStored; // false: left to the channel-by-channel load
};

void PrintTo(const TFramesCase& row, std::ostream* pOut)
{
    *pOut << row.m_pszName;
}

class WaveFramesTest : public WaveReaderTest, public ::testing::WithParamInterface<TFramesCase>
{
};

// What the spectrum reads in one pass must be exactly what the two-channel load gives,
// interleaved; a file it does not take must leave everything to that load, silently.
TEST_P(WaveFramesTest, GivesTheTwoChannelLoadInterleavedOrLeavesTheFileToIt)
{
    const TFramesCase& row = GetParam();
    const auto path = m_Dir.Write("frames.wav", row.m_File);
    // The three results start at -1, so it can be seen below that a file not taken leaves the
    // count untouched.
    std::int32_t iValues = -1;
    int iChannels = -1;
    std::int32_t iRate = -1;
    const std::unique_ptr<std::int16_t[]> pValues = ReadWaveFrames(path, iValues, iChannels, iRate);
    if (!row.m_bReadAsStored)
    {
        EXPECT_EQ(pValues, nullptr);
        EXPECT_EQ(iValues, -1);
        return;
    }
    ASSERT_NE(pValues, nullptr);
    ASSERT_TRUE(LoadTwoChannels(m_Sound, path, m_Prompts));
    EXPECT_EQ(iChannels, m_Sound.IsStereo() ? 2 : 1);
    EXPECT_EQ(iRate, m_Sound.m_iRate);
    std::vector<std::int16_t> expected;
    // iValues counts single values, not frames: for a stereo file the expected list has two
    // entries per frame, left first, and its length must equal iValues.
    for (std::int32_t i = 0; i < m_Sound.m_iCount; ++i)
    {
        expected.push_back(m_Sound.m_pFirst[i]);
        if (m_Sound.IsStereo())
            expected.push_back(m_Sound.m_pSecond[i]);
    }
    EXPECT_THAT(Samples(pValues, iValues), ElementsAreArray(expected));
}

// The large stereo row has 5,300,003 bytes, which is 1,325,000 frames of 4 bytes and three bytes
// over. The large mono row is 3 MiB plus one byte. In both, the bytes left over must not appear in
// the result.
INSTANTIATE_TEST_SUITE_P(
    Files, WaveFramesTest,
    ::testing::Values(
        TFramesCase{"Stereo16", MakeWave(2, 16, 22050, Frames16({kLeft, kRight})), true},
        TFramesCase{"Mono16", MakeWave(1, 16, 8000, Le16(kLeft)), true},
        TFramesCase{"LargeStereoWithAPartialFrame", MakeWave(2, 16, 44100, LargeData(5300003)),
                    true},
        TFramesCase{"LargeMonoWithAnOddByte", MakeWave(1, 16, 44100, LargeData(3145729)), true},
        TFramesCase{"ClaimsMoreThanItHolds", OneKilobyteClaimingTwoGigabytes(), true},
        TFramesCase{"NoRiffHeader", WithoutRiff(), true},
        TFramesCase{"Stereo8", MakeWave(2, 8, 8000, {0x00, 0x80, 0xFF, 0x10}), false},
        TFramesCase{"ThreeChannels16", MakeWave(3, 16, 8000, Le16({1, 2, 3, 4, 5, 6})), false},
        TFramesCase{"TwentyFourBit", MakeWave(1, 24, 8000, {1, 2, 3, 4, 5, 6}), false},
        TFramesCase{"ZeroRate", MakeWave(1, 16, 0, Le16({1, 2})), false},
        TFramesCase{"Garbage", Garbage(3000), false}),
    [](const auto& testCase) { return std::string(testCase.param.m_pszName); });

TEST_F(WaveReaderTest, ALargeSingleChannelReadInPiecesGivesEveryWholeSample)
{
    const TBytes data = LargeData(3145729);
    const auto path = m_Dir.Write("large.wav", MakeWave(1, 16, 44100, data));
    ASSERT_TRUE(LoadSingleChannel(m_Sound, path, m_Prompts));
    ASSERT_EQ(m_Sound.m_iCount, 3145728 / 2);
    // The expected value is put together from the file's own bytes, low byte first, so a piece
    // stored in the wrong place is found at its first wrong sample. ASSERT_EQ stops there instead
    // of reporting up to 1,572,864 differences.
    for (std::size_t i = 0; i < 3145728 / 2; ++i)
        ASSERT_EQ(m_Sound.m_pFirst[i],
                  static_cast<std::int16_t>(data[2 * i] | data[2 * i + 1] << 8))
            << "sample " << i;
}

TEST_F(WaveReaderTest, ClearEmptiesTheSoundButKeepsTheRate)
{
    const auto path = m_Dir.Write("stereo.wav", MakeWave(2, 16, 44100, Frames16({kLeft, kRight})));
    ASSERT_TRUE(LoadTwoChannels(m_Sound, path, m_Prompts));
    m_Sound.Clear();
    EXPECT_EQ(m_Sound.m_pFirst, nullptr);
    EXPECT_EQ(m_Sound.m_pSecond, nullptr);
    EXPECT_EQ(m_Sound.m_iCount, 0);
    // -1 marks a sound without a channel, unlike the 0 that a failed load of a missing file
    // leaves.
    EXPECT_EQ(m_Sound.m_iChannel, -1);
    EXPECT_EQ(m_Sound.m_iRate, 44100);
}

} // namespace

namespace
{

// A data chunk of more than 2 GiB, in a sparse file that takes no room on the disk: the scan
// gives its whole size, not the 2,147,483,647 bytes a signed size field would keep.
TEST(WaveHeaderScan, ADataChunkBeyondTwoGigabytesKeepsItsWholeSize)
{
    TTempDir dir;
    // 3,221,225,488 bytes: more than a signed 32-bit number can hold, but still within the
    // unsigned size field of the chunk.
    const std::int64_t iData = 0xC0000010;
    const std::string path = dir.Write("big.wav", MakeWave(2, 16, 44100, {}, iData));
    // Opened without O_TRUNC, so the header just written stays, and ftruncate then lengthens the
    // file to the size the header announces.
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 44 + iData), 0);
    ::close(fd);
    const TWaveHeader header = ScanWaveHeader(path);
    EXPECT_EQ(header.m_iDataOffset, 44);
    EXPECT_EQ(header.m_iDataSize, iData);
    // Stereo 16-bit frames have 4 bytes, and 0xC0000010 / 4 is 0x30000004, so this count fits
    // without being cut.
    EXPECT_EQ(WaveFrameCount(header.m_iDataSize, 4), 0x30000004);
}

// The frames such a chunk gives: every whole frame, up to the most a sample count holds.
struct TFrameCase
{
    // Wider than the frame count on purpose, since the rows go up to 0xFFFFFFFF, the largest size
    // a chunk can announce.
    std::int64_t m_iDataSize;
    int m_iFrameBytes;
    std::int32_t m_iFrames;
};

class WaveFrameCountTest : public ::testing::TestWithParam<TFrameCase>
{
};

TEST_P(WaveFrameCountTest, GivesTheWholeFramesACountCanHold)
{
    const TFrameCase& row = GetParam();
    EXPECT_EQ(WaveFrameCount(row.m_iDataSize, row.m_iFrameBytes), row.m_iFrames);
}

// Sizes are divided by the frame length and rounded down: 1001 / 2 gives 500 and 3 / 4 gives 0.
// Quotients above 2,147,483,647 are cut to that value, as for 2,147,483,648 one-byte frames, while
// 0xFFFFFFFF / 2 reaches it exactly and 0xFFFFFFFF / 3 stays below it.
INSTANTIATE_TEST_SUITE_P(
    Sizes, WaveFrameCountTest,
    ::testing::Values(TFrameCase{1001, 2, 500}, TFrameCase{3, 4, 0}, TFrameCase{0, 1, 0},
                      TFrameCase{2147483647, 1, 2147483647}, TFrameCase{2147483648, 1, 2147483647},
                      TFrameCase{0xFFFFFFFF, 1, 2147483647}, TFrameCase{0xFFFFFFFF, 2, 2147483647},
                      TFrameCase{0xFFFFFFFF, 3, 1431655765},
                      TFrameCase{0xFFFFFFFF, 4, 1073741823}));

// Prompts whose every call throws, as a window's dialog might when memory runs out.
class TThrowingPrompts : public TSoundPrompts
{
public:
    void ShowError(const std::string&, const std::string&) override { throw std::bad_alloc(); }
    void AskChannel(const std::string&, int*) override { throw std::bad_alloc(); }
};

TEST(ReadWave, AnExceptionOnTheWayIsAFailedLoadNotAnEscape)
{
    TTempDir dir;
    const std::string stereo = dir.Write("stereo.wav", MakeWave(2, 16, 8000, Le16({1, 2, 3, 4})));
    TThrowingPrompts prompts;
    std::int32_t iCount = 17;
    std::int32_t iRate = 19;
    std::int32_t iChannel = -1;
    // The two paths reach different prompts: the stereo file, read with channel -1, has to ask for
    // a channel, and the missing file has to show an error. Either throw must end in a null result
    // with count and rate unchanged.
    for (const std::string& path : {stereo, dir.File("missing.wav")})
    {
        EXPECT_EQ(ReadWave(path, iCount, iRate, iChannel, prompts), nullptr) << path;
        EXPECT_EQ(iCount, 17);
        EXPECT_EQ(iRate, 19);
    }
}

} // namespace
