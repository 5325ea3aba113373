// The three things the program saves (a WAV result, a block file, a spectrum picture) go through
// the one file writer, so they behave alike at a link, a pipe, a long name and a full disk.
#include "signal/Block.h"
#include "signal/PngFile.h"
#include "sound/WaveWriter.h"

#include "SoundFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvtest;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;

namespace
{

// Each row pairs a save function with the leading bytes its output must show, and every test below
// runs once per row. The tests reach a writer only through m_Save, so a further writer needs just
// a new row in the list at the end.
struct TWriterCase
{
    const char* m_pszName;
    // Saves a small file at the name; true when the writer reported success.
    std::function<bool(const std::string&)> m_Save;
    // The first bytes of what it writes.
    std::string m_Magic;
};

bool SaveWave(const std::string& path)
{
    TScriptedPrompts prompts;
    const std::int16_t aValues[6] = {1, -2, 3, -4, 5, -6};
    return WriteWave(path, aValues, 6, 2, 44100, prompts);
}

bool SaveBlock(const std::string& path)
{
    Block block(4);
    return block.Save(path);
}

bool SavePicture(const std::string& path)
{
    const std::uint32_t aPixels[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0, 0xFFFFFF, 0x123456};
    return WritePng(path, 3, 2, aPixels) == psWritten;
}

class FileWritersTest : public ::testing::TestWithParam<TWriterCase>
{
protected:
    // The size must exceed the magic, so a file holding nothing else fails, and std::equal cannot
    // run past the end of a short one. The cast matters where char is signed: '\x89' would be -119
    // there and never equal the byte 137.
    bool StartsWithMagic(const TBytes& bytes) const
    {
        const std::string& magic = GetParam().m_Magic;
        return bytes.size() > magic.size() &&
               std::equal(magic.begin(), magic.end(), bytes.begin(),
                          [](char c, unsigned char b)
                          { return static_cast<unsigned char>(c) == b; });
    }

    TTempDir m_Dir;
    // Old content that cannot pass for new: 0x42 is the B of "BLOW", but the next byte would have
    // to be L.
    const TBytes m_Old = TBytes(5000, 0x42);
};

TEST_P(FileWritersTest, ALinkIsWrittenThroughAndADanglingOneCreatesItsTarget)
{
    const fs::path dir = m_Dir.Path();
    const std::string target = m_Dir.Write("target", m_Old);
    // A relative target resolves against the link's own directory, not the working directory.
    fs::create_symlink("target", dir / "link");
    fs::create_symlink("made", dir / "dangling");
    ASSERT_TRUE(GetParam().m_Save((dir / "link").string()));
    ASSERT_TRUE(GetParam().m_Save((dir / "dangling").string()));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_TRUE(StartsWithMagic(ReadBytes(target)));
    EXPECT_TRUE(StartsWithMagic(ReadBytes(dir / "made")));
    EXPECT_THAT(m_Dir.Entries(), UnorderedElementsAre("target", "link", "dangling", "made"));
}

TEST_P(FileWritersTest, APipeGetsTheBytesAndStaysAPipe)
{
    const std::string path = m_Dir.File("pipe");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // The reader must exist before the save, since opening a pipe for writing normally blocks
    // until there is one. O_NONBLOCK lets this open return without a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(GetParam().m_Save(path));
    TBytes received(4096);
    const ssize_t iRead = ::read(fd, received.data(), received.size());
    ::close(fd);
    // A failed read (-1) or an empty pipe (0) leaves no bytes, which the magic check then rejects.
    received.resize(iRead > 0 ? static_cast<std::size_t>(iRead) : 0);
    EXPECT_TRUE(StartsWithMagic(received));
    EXPECT_TRUE(fs::is_fifo(path));
}

TEST_P(FileWritersTest, ANameOf255BytesIsSaved)
{
    const std::string name(255, 'x');
    ASSERT_TRUE(GetParam().m_Save(m_Dir.File(name)));
    EXPECT_TRUE(StartsWithMagic(ReadBytes(m_Dir.File(name))));
    EXPECT_THAT(m_Dir.Entries(), ElementsAre(name));
}

// A small file fails only when its bytes are flushed at the end: it must still fail.
TEST_P(FileWritersTest, AFullDiskFailsASmallSaveAndKeepsTheOldFile)
{
    const std::string path = m_Dir.Write("keep", m_Old);
    RunInChild(
        [&]
        {
            // By default this signal ends the process; ignored, it lets the write past the limit
            // return an error instead.
            std::signal(SIGXFSZ, SIG_IGN);
            // Twenty bytes is too few even for a PNG's signature and header chunk, 8 + 25 = 33.
            const rlimit limit{20, 20};
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            EXPECT_FALSE(GetParam().m_Save(path));
        });
    EXPECT_EQ(ReadBytes(path), m_Old);
    EXPECT_THAT(m_Dir.Entries(), ElementsAre("keep"));
}

// The last argument names each run after its row; these names must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(Writers, FileWritersTest,
                         ::testing::Values(TWriterCase{"Wave", SaveWave, "RIFF"},
                                           TWriterCase{"Block", SaveBlock, "BLOW"},
                                           TWriterCase{"Picture", SavePicture, "\x89PNG"}),
                         [](const auto& row) { return std::string(row.param.m_pszName); });

} // namespace
