// The libraries the core opens on first use. The real ones open with the functions the core
// resolves; a missing one (a file that does not exist, put in its place by
// RedirectSharedLibrary) is named in the report, and the sound-file readers and writers give
// their usual failure with the loader's reason instead of crashing.
//
// A feature loads its library once per process, so every case that reaches a feature runs in a
// child process of its own, and this program's own process never reaches one.

#include "base/SharedLibrary.h"
#include "sound/SoundFile.h"
#include "sound/SoundLibraries.h"
#include "sound/WaveReader.h"
#include "sound/WaveWriter.h"

#include "SoundFileFixtures.h"
#include "SoundFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace kvtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace
{

// A soname no machine has.
constexpr char kAbsentSoname[] = "libkirvane-absent.so.1";

struct TLibraryCase
{
    const char* m_pszSoname;
    const char* m_pszFunction;
    // What the report names when something is missing; null when everything is there.
    const char* m_pszMissing;
};

void PrintTo(const TLibraryCase& row, std::ostream* pOut)
{
    *pOut << row.m_pszSoname << " " << row.m_pszFunction;
}

class LibraryTest : public ::testing::TestWithParam<TLibraryCase>
{
};

TEST_P(LibraryTest, OpensTheLibraryAndResolvesTheFunctionOrNamesWhatIsMissing)
{
    const TLibraryCase& row = GetParam();
    TSharedLibrary library(row.m_pszSoname);
    void (*fn)() = &std::abort; // anything but null, so that a missing function shows
    library.Resolve(fn, row.m_pszFunction);
    if (row.m_pszMissing == nullptr)
    {
        EXPECT_TRUE(library.IsComplete()) << library.Problem();
        EXPECT_THAT(library.Problem(), IsEmpty());
        EXPECT_NE(fn, nullptr);
    }
    else
    {
        EXPECT_FALSE(library.IsComplete());
        EXPECT_THAT(library.Problem(), HasSubstr(row.m_pszMissing));
        EXPECT_EQ(fn, nullptr);
    }
}

// Every soname the core opens, with a function it resolves there; then a library that is not
// there and a function the real library lacks.
INSTANTIATE_TEST_SUITE_P(
    Libraries, LibraryTest,
    ::testing::Values(TLibraryCase{kSndfileSoname, "sf_open_virtual", nullptr},
                      TLibraryCase{kPortAudioSoname, "Pa_OpenStream", nullptr},
                      TLibraryCase{kAlsaSoname, "snd_lib_error_set_handler", nullptr},
                      TLibraryCase{kJackSoname, "jack_set_error_function", nullptr},
                      TLibraryCase{kAbsentSoname, "sf_open_virtual", kAbsentSoname},
                      TLibraryCase{kSndfileSoname, "sf_kirvane_absent", "sf_kirvane_absent"}));

TEST(SharedLibraryTest, TheFirstMissingFunctionStaysTheReport)
{
    TSharedLibrary library(kSndfileSoname);
    decltype(&::sf_close) fnAbsent = nullptr, fnClose = nullptr;
    library.Resolve(fnAbsent, "sf_kirvane_absent");
    library.Resolve(fnClose, "sf_close");
    EXPECT_EQ(fnAbsent, nullptr);
    EXPECT_NE(fnClose, nullptr);
    EXPECT_FALSE(library.IsComplete());
    EXPECT_THAT(library.Problem(), HasSubstr("sf_kirvane_absent"));
}

TEST(SharedLibraryTest, ARedirectedSonameOpensTheFileNamedInstead)
{
    RunInChild(
        [&]
        {
            RedirectSharedLibrary(kSndfileSoname, kAbsentSoname);
            const TSharedLibrary redirected(kSndfileSoname);
            EXPECT_THAT(redirected.Problem(), HasSubstr(kAbsentSoname));
            // Only that soname is redirected.
            const TSharedLibrary other(kAlsaSoname);
            EXPECT_TRUE(other.IsComplete()) << other.Problem();
        });
}

// Sound files on a machine without libsndfile.
class WithoutSndfileTest : public TLoadTest
{
protected:
    // The failure the reader and the writers report, in the prompts' record.
    static std::string Reported(const std::string& prefix)
    {
        return "Error: " + prefix + ": " + kAbsentSoname;
    }
};

TEST_F(WithoutSndfileTest, FilesBeyondSixteenBitWaveAreRefusedWithTheReason)
{
    RunInChild(
        [&]
        {
            // Made by the tests' own link to the library, before the core's opening is
            // redirected.
            const auto flac = m_Dir.File("two.flac");
            ASSERT_TRUE(WriteSoundFile(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 8000,
                                       {0x10000, 0x20000, 0x30000, 0x40000}));
            const auto wav24 = m_Dir.File("deep.wav");
            ASSERT_TRUE(WriteSoundFile(wav24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 8000,
                                       {0x10000, 0x20000}));
            RedirectSharedLibrary(kSndfileSoname, kAbsentSoname);

            for (const std::string& path : {flac, wav24})
            {
                m_Prompts.m_Events.clear();
                EXPECT_FALSE(LoadSingleChannel(m_Sound, path, m_Prompts));
                EXPECT_EQ(m_Sound.m_pFirst, nullptr);
                // The reason comes before any question about the channel.
                EXPECT_THAT(m_Prompts.m_Events,
                            ElementsAre(StartsWith(Reported("Can not load " + path))));
                EXPECT_THAT(m_Prompts.m_Asked, IsEmpty());
            }
        });
}

TEST_F(WithoutSndfileTest, SixteenBitWavesAndMissingFilesReadAsWithTheLibrary)
{
    RunInChild(
        [&]
        {
            RedirectSharedLibrary(kSndfileSoname, kAbsentSoname);
            // The WAV reader's own formats need no library.
            const auto wav16 = m_Dir.Write("plain.wav", MakeWave(1, 16, 8000, Le16({5, -6, 7})));
            ASSERT_TRUE(LoadSingleChannel(m_Sound, wav16, m_Prompts));
            EXPECT_THAT(Samples(m_Sound.m_pFirst, m_Sound.m_iCount), ElementsAre(5, -6, 7));
            EXPECT_THAT(m_Prompts.m_Events, IsEmpty());

            // A file that is not there is not blamed on the library.
            const auto absent = m_Dir.File("absent.flac");
            EXPECT_FALSE(LoadSingleChannel(m_Sound, absent, m_Prompts));
            EXPECT_THAT(m_Prompts.m_Events, ElementsAre("Error: Can not load " + absent));
        });
}

TEST_F(WithoutSndfileTest, WritersReportTheReasonAndLeaveTheOldFile)
{
    RunInChild(
        [&]
        {
            RedirectSharedLibrary(kSndfileSoname, kAbsentSoname);
            const std::int16_t aValues[] = {1, -2, 3, -4};
            const double adValues[] = {1, -2};
            const double* apChannels[] = {adValues};
            const auto path = m_Dir.Write("kept.out", TBytes{1, 2, 3});

            EXPECT_FALSE(WriteFlac(path, aValues, 4, 2, 8000, m_Prompts));
            EXPECT_FALSE(WriteWideWave(path, sfWav24, apChannels, 1, 2, 1.0, 8000, m_Prompts));
            EXPECT_FALSE(WriteWideWave(path, sfFloat, apChannels, 1, 2, 1.0, 8000, m_Prompts));
            const std::string reported = Reported("Can not write " + path);
            EXPECT_THAT(m_Prompts.m_Events, ElementsAre(StartsWith(reported), StartsWith(reported),
                                                        StartsWith(reported)));
            EXPECT_THAT(ReadBytes(path), ElementsAre(1, 2, 3));
            EXPECT_THAT(m_Dir.Entries(), ElementsAre("kept.out"));

            // The 16-bit writer needs no library.
            m_Prompts.m_Events.clear();
            EXPECT_TRUE(WriteWave(path, aValues, 4, 2, 8000, m_Prompts));
            EXPECT_THAT(m_Prompts.m_Events, IsEmpty());
            EXPECT_EQ(ReadBytes(path).size(), 44u + 8u);
        });
}

} // namespace
