// The one file writer: the old file whole or the new one whole, whatever goes wrong, and nothing
// left behind. Every case runs with unnamed temporaries and again with named ones, the path a
// file system without unnamed temporaries takes.
#include "base/AtomicFile.h"

#include "../sound/SoundFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <tuple>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

namespace
{

TBytes Pattern(std::size_t n, unsigned char iSeed)
{
    TBytes bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(i * 31 + iSeed);
    return bytes;
}

bool WriteFile(const std::string& path, const TBytes& bytes)
{
    TAtomicFile file;
    return file.Open(path) && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

class AtomicFileTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { TAtomicFile::SetUnnamedTemporaries(GetParam()); }
    void TearDown() override { TAtomicFile::SetUnnamedTemporaries(true); }

    TTempDir m_Dir;
    const TBytes m_Old = Pattern(3000, 5);
};

TEST_P(AtomicFileTest, ANewFileIsCreatedAndAnOldOneWhollyReplacedKeepingItsPermissions)
{
    const std::string path = m_Dir.File("out.bin");
    const TBytes first = Pattern(100000, 1);
    ASSERT_TRUE(WriteFile(path, first));
    EXPECT_EQ(ReadBytes(path), first);

    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Smaller than the old file, and in pieces of every size the writer treats differently.
    const TBytes second = Pattern(70000, 2);
    TAtomicFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_FALSE(file.IsInPlace());
    if (!GetParam())
    {
        EXPECT_FALSE(file.IsUnnamed());
    }
    std::size_t iAt = 0;
    for (std::size_t iPiece :
         {std::size_t{1}, std::size_t{44}, std::size_t{20000}, std::size_t{65535}})
    {
        const std::size_t n = std::min(iPiece, second.size() - iAt);
        ASSERT_TRUE(file.Write(second.data() + iAt, n));
        iAt += n;
    }
    // Until the commit the name shows the old file, whole.
    EXPECT_EQ(ReadBytes(path), first);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadBytes(path), TBytes(second.begin(), second.begin() + static_cast<long>(iAt)));
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_THAT(m_Dir.Entries(), ElementsAre("out.bin"));
}

TEST_P(AtomicFileTest, AnAbandonedOrUncommittedFileLeavesTheOldOneAndNothingElse)
{
    const std::string path = m_Dir.Write("keep.bin", m_Old);
    {
        TAtomicFile file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(file.Write(Pattern(200000, 3).data(), 200000));
        file.Abandon();
        EXPECT_FALSE(file.Commit());
    }
    {
        TAtomicFile file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(file.Write(Pattern(10, 3).data(), 10));
    }
    EXPECT_EQ(ReadBytes(path), m_Old);
    EXPECT_THAT(m_Dir.Entries(), ElementsAre("keep.bin"));
}

// A full disk, played by a file-size limit in a child process: a large file fails on the way,
// a small one only when the gathered bytes are flushed at the commit.
TEST_P(AtomicFileTest, AFullDiskFailsTheSaveAndKeepsTheOldFile)
{
    const std::string path = m_Dir.Write("keep.bin", m_Old);
    for (std::size_t iSize : {std::size_t{200000}, std::size_t{100}})
    {
        SCOPED_TRACE(iSize);
        RunInChild(
            [&]
            {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{50, 50};
                ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
                TAtomicFile file;
                ASSERT_TRUE(file.Open(path));
                const TBytes bytes = Pattern(iSize, 4);
                const bool bWritten = file.Write(bytes.data(), bytes.size());
                EXPECT_EQ(bWritten, iSize < 50000);
                EXPECT_FALSE(file.Commit());
            });
        EXPECT_EQ(ReadBytes(path), m_Old);
        EXPECT_THAT(m_Dir.Entries(), ElementsAre("keep.bin"));
    }
}

// Bytes placed by position land where they say, whatever their order, beside the bytes Write
// appends, also when a write is large enough to go in as many pieces with a remainder. A full
// disk fails a large one too and keeps the old file.
TEST_P(AtomicFileTest, PlacedWritesLandWhereTheySayAndAFullDiskFailsThem)
{
    const std::string path = m_Dir.File("placed.bin");
    constexpr std::size_t kHead = 44;
    for (const std::size_t iBody : {std::size_t{5000}, (std::size_t{33} << 20) + 7})
    {
        SCOPED_TRACE(iBody);
        const TBytes body = Pattern(iBody, 6);
        const TBytes head = Pattern(kHead, 9);
        TAtomicFile file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(file.Write(head.data(), head.size()));
        // All but the first 4099 bytes first, at a place that starts inside a page; then those.
        const std::size_t iSplit = std::min<std::size_t>(iBody, 4099);
        ASSERT_TRUE(file.WriteAt(kHead + iSplit, body.data() + iSplit, iBody - iSplit));
        ASSERT_TRUE(file.WriteAt(kHead, body.data(), iSplit));
        ASSERT_TRUE(file.Commit());
        TBytes expected = head;
        expected.insert(expected.end(), body.begin(), body.end());
        EXPECT_TRUE(ReadBytes(path) == expected);
    }
    const TBytes old = ReadBytes(path);
    RunInChild(
        [&]
        {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{1 << 20, 1 << 20};
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            TAtomicFile file;
            ASSERT_TRUE(file.Open(path));
            const TBytes bytes = Pattern(std::size_t{40} << 20, 8);
            EXPECT_FALSE(file.WriteAt(0, bytes.data(), bytes.size()));
            EXPECT_FALSE(file.Commit());
        });
    EXPECT_TRUE(ReadBytes(path) == old);
    EXPECT_THAT(m_Dir.Entries(), ElementsAre("placed.bin"));
}

// A folder nobody may write to, and a file its owner made read-only. Root passes every
// permission check, so the child gives up root first.
TEST_P(AtomicFileTest, AReadOnlyPlaceIsRefusedAtOpenAndKeepsTheOldFile)
{
    const std::string readOnlyFile = m_Dir.Write("locked.bin", m_Old);
    ASSERT_EQ(::chmod(readOnlyFile.c_str(), 0444), 0);
    const fs::path folder = m_Dir.Path() / "shut";
    fs::create_directory(folder);
    const std::string inShut = (folder / "keep.bin").string();
    {
        std::ofstream(inShut, std::ios::binary)
            .write(reinterpret_cast<const char*>(m_Old.data()), static_cast<long>(m_Old.size()));
    }
    ASSERT_EQ(::chmod(inShut.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(m_Dir.Path().c_str(), 0755), 0);
    RunInChild(
        [&]
        {
            if (::geteuid() == 0)
            {
                ASSERT_EQ(::setuid(65534), 0);
            }
            for (const std::string& path : {readOnlyFile, inShut, (folder / "new.bin").string()})
            {
                TAtomicFile file;
                EXPECT_FALSE(file.Open(path)) << path;
            }
        });
    EXPECT_EQ(ReadBytes(readOnlyFile), m_Old);
    EXPECT_EQ(ReadBytes(inShut), m_Old);
    std::vector<std::string> inside;
    for (const auto& entry : fs::directory_iterator(folder))
        inside.push_back(entry.path().filename().string());
    EXPECT_THAT(inside, ElementsAre("keep.bin"));
    ::chmod(folder.c_str(), 0755);
}

// kill -9 half-way through: no handler runs, so only an unnamed temporary leaves nothing.
TEST_P(AtomicFileTest, KillNineMidWriteKeepsTheOldFile)
{
    const std::string path = m_Dir.Write("keep.bin", m_Old);
    char cUnnamed = 0;
    const pid_t pid = StartWaitingChild(
        [&]
        {
            // Static, so that the half-written file outlives body until the child is killed.
            static TAtomicFile file;
            const TBytes bytes = Pattern(1 << 20, 6);
            const bool bWriting = file.Open(path) && file.Write(bytes.data(), bytes.size());
            return bWriting ? (file.IsUnnamed() ? 'u' : 'n') : 'f';
        },
        cUnnamed);
    ASSERT_GT(pid, 0);
    ASSERT_NE(cUnnamed, 'f');
    // Caught half-way: a named temporary is there beside the old file.
    if (cUnnamed == 'n')
    {
        ASSERT_EQ(m_Dir.Entries().size(), 2u);
    }
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int iStatus = 0;
    ASSERT_EQ(::waitpid(pid, &iStatus, 0), pid);
    EXPECT_EQ(ReadBytes(path), m_Old);
    if (cUnnamed == 'u')
    {
        EXPECT_THAT(m_Dir.Entries(), ElementsAre("keep.bin"));
    }
}

TEST_P(AtomicFileTest, OfTwoWritersAtOnceTheLastCommitWinsWhole)
{
    const std::string path = m_Dir.Write("both.bin", m_Old);
    const TBytes a = Pattern(90000, 7);
    const TBytes b = Pattern(40000, 8);
    TAtomicFile first;
    TAtomicFile second;
    ASSERT_TRUE(first.Open(path));
    ASSERT_TRUE(second.Open(path));
    ASSERT_TRUE(first.Write(a.data(), a.size()));
    ASSERT_TRUE(second.Write(b.data(), b.size()));
    ASSERT_TRUE(second.Commit());
    EXPECT_EQ(ReadBytes(path), b);
    ASSERT_TRUE(first.Commit());
    EXPECT_EQ(ReadBytes(path), a);
    EXPECT_THAT(m_Dir.Entries(), ElementsAre("both.bin"));
}

TEST_P(AtomicFileTest, ANameOfTheLongestLengthTheFileSystemTakesIsSaved)
{
    const std::string name(255, 'n');
    const std::string path = m_Dir.Write(name, m_Old);
    const TBytes bytes = Pattern(500, 9);
    ASSERT_TRUE(WriteFile(path, bytes));
    EXPECT_EQ(ReadBytes(path), bytes);
    TAtomicFile longer;
    EXPECT_FALSE(longer.Open(m_Dir.File(name + "n")));
    EXPECT_THAT(m_Dir.Entries(), ElementsAre(name));
}

TEST_P(AtomicFileTest, SymbolicLinksAreWrittenThroughAndStay)
{
    const fs::path dir = m_Dir.Path();
    const std::string target = m_Dir.Write("target.bin", m_Old);
    fs::create_directory(dir / "sub");
    // A relative link in another folder, reached through a second link.
    fs::create_symlink("../target.bin", dir / "sub" / "inner");
    fs::create_symlink("sub/inner", dir / "outer");
    fs::create_symlink("missing.bin", dir / "dangling");
    fs::create_symlink("loop", dir / "loop");

    const TBytes bytes = Pattern(1000, 10);
    ASSERT_TRUE(WriteFile((dir / "outer").string(), bytes));
    EXPECT_EQ(ReadBytes(target), bytes);
    EXPECT_TRUE(fs::is_symlink(dir / "outer"));
    EXPECT_TRUE(fs::is_symlink(dir / "sub" / "inner"));

    ASSERT_TRUE(WriteFile((dir / "dangling").string(), bytes));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(ReadBytes(dir / "missing.bin"), bytes);

    EXPECT_FALSE(WriteFile((dir / "loop").string(), bytes));
    EXPECT_THAT(m_Dir.Entries(),
                ::testing::UnorderedElementsAre("target.bin", "sub", "outer", "dangling",
                                                "missing.bin", "loop"));
}

// Becomes the user iUid (its own group too) in a child process, for the rest of the child.
void BecomeUser(uid_t iUid)
{
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setresgid(iUid, iUid, iUid), 0);
    ASSERT_EQ(::setresuid(iUid, iUid, iUid), 0);
}

// A link in a folder everyone may write to and that is sticky, as /tmp: who made the link
// decides whether a save through it may replace the file it points to.
struct TSharedLinkCase
{
    const char* pszName;
    int iLinkOwner; // 0: another user, 1: the user who saves, 2: the folder's owner
    bool bFollowed;
};

void PrintTo(const TSharedLinkCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class SharedFolderLinkTest : public ::testing::TestWithParam<std::tuple<TSharedLinkCase, bool>>
{
protected:
    void SetUp() override { TAtomicFile::SetUnnamedTemporaries(std::get<1>(GetParam())); }
    void TearDown() override { TAtomicFile::SetUnnamedTemporaries(true); }
};

TEST_P(SharedFolderLinkTest, OnlyALinkOfTheWriterOrOfTheFoldersOwnerIsFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "two users are needed: run as root to have them";
    const TSharedLinkCase& c = std::get<0>(GetParam());
    constexpr uid_t Writer = 41001; // the user who saves, owner of the file at stake
    constexpr uid_t Other = 41002;  // another local user
    constexpr uid_t FolderOwner = 41003;
    TTempDir dir;
    fs::permissions(dir.Path(), fs::perms::all);
    const fs::path home = dir.Path() / "home";
    const fs::path shared = dir.Path() / "shared";
    fs::create_directories(home);
    fs::create_directories(shared);
    ASSERT_EQ(::chown(home.c_str(), Writer, Writer), 0);
    ASSERT_EQ(::chown(shared.c_str(), FolderOwner, FolderOwner), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string thesis = (home / "thesis.txt").string();
    const std::string link = (shared / "result.wav").string();
    const TBytes old = Pattern(500, 3);
    const TBytes bytes = Pattern(800, 9);
    RunInChild(
        [&]
        {
            BecomeUser(Writer);
            ASSERT_TRUE(WriteFile(thesis, old));
        });
    const uid_t aOwners[] = {Other, Writer, FolderOwner};
    RunInChild(
        [&]
        {
            BecomeUser(aOwners[c.iLinkOwner]);
            ASSERT_EQ(::symlink(thesis.c_str(), link.c_str()), 0);
        });
    RunInChild(
        [&]
        {
            BecomeUser(Writer);
            TAtomicFile file;
            const bool bOpened = file.Open(link);
            EXPECT_EQ(bOpened, c.bFollowed);
            if (!bOpened)
                EXPECT_EQ(errno, EACCES);
            else
                EXPECT_TRUE(file.Write(bytes.data(), bytes.size()) && file.Commit());
        });
    EXPECT_EQ(ReadBytes(thesis), c.bFollowed ? bytes : old);
    EXPECT_TRUE(fs::is_symlink(link));
}

INSTANTIATE_TEST_SUITE_P(
    Owners, SharedFolderLinkTest,
    ::testing::Combine(::testing::Values(TSharedLinkCase{"AnotherUsersLink", 0, false},
                                         TSharedLinkCase{"TheWritersOwnLink", 1, true},
                                         TSharedLinkCase{"TheFolderOwnersLink", 2, true}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<TSharedLinkCase, bool>>& row)
    {
        return std::string(std::get<0>(row.param).pszName) +
               (std::get<1>(row.param) ? "Unnamed" : "Named");
    });

// Another user who may write to the folder cannot block a save by making files under the names
// its temporaries would take: here the names a process id and a serial number would give.
TEST(AtomicFileNames, PlantedTemporaryNamesDoNotBlockASave)
{
    TAtomicFile::SetUnnamedTemporaries(false);
    TTempDir dir;
    for (unsigned iSerial = 0; iSerial < 4096; ++iSerial)
    {
        char aLeaf[64];
        std::snprintf(aLeaf, sizeof aLeaf, ".kv-%lx-%x.tmp", static_cast<unsigned long>(::getpid()),
                      iSerial);
        std::ofstream(dir.Path() / aLeaf) << "planted";
    }
    const TBytes bytes = Pattern(700, 4);
    EXPECT_TRUE(WriteFile(dir.File("saved.bin"), bytes));
    TAtomicFile::SetUnnamedTemporaries(true);
    EXPECT_EQ(ReadBytes(dir.File("saved.bin")), bytes);
}

TEST_P(AtomicFileTest, AFifoIsWrittenInPlaceAndStaysAFifo)
{
    const std::string path = m_Dir.File("pipe");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const TBytes bytes = Pattern(3000, 11);
    TAtomicFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_TRUE(file.IsInPlace());
    ASSERT_TRUE(file.Write(bytes.data(), bytes.size()));
    ASSERT_TRUE(file.Commit());
    TBytes received(10000);
    const ssize_t iRead = ::read(fd, received.data(), received.size());
    ::close(fd);
    received.resize(iRead > 0 ? static_cast<std::size_t>(iRead) : 0);
    EXPECT_EQ(received, bytes);
    EXPECT_TRUE(fs::is_fifo(path));
    EXPECT_THAT(m_Dir.Entries(), ElementsAre("pipe"));
}

// A pipe with no name, reached through a link that names none either (as /dev/stdout is when
// the output is piped on), is written in place too.
TEST_P(AtomicFileTest, AnUnnamedPipeBehindAProcessLinkIsWrittenInPlace)
{
    int aPipe[2];
    ASSERT_EQ(::pipe(aPipe), 0);
    const TBytes bytes = Pattern(3000, 12);
    {
        TAtomicFile file;
        ASSERT_TRUE(file.Open("/proc/self/fd/" + std::to_string(aPipe[1])));
        EXPECT_TRUE(file.IsInPlace());
        ASSERT_TRUE(file.Write(bytes.data(), bytes.size()));
        ASSERT_TRUE(file.Commit());
    }
    ::close(aPipe[1]);
    TBytes received(10000);
    const ssize_t iRead = ::read(aPipe[0], received.data(), received.size());
    ::close(aPipe[0]);
    received.resize(iRead > 0 ? static_cast<std::size_t>(iRead) : 0);
    EXPECT_EQ(received, bytes);
}

TEST_P(AtomicFileTest, DeviceNodesAreWrittenInPlaceAndNeverReplaced)
{
    const TBytes bytes = Pattern(5000, 12);
    ASSERT_TRUE(WriteFile("/dev/null", bytes));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // A full device of our own, so that a fault here could only replace this copy.
    const std::string full = m_Dir.File("full");
    if (::mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0)
        GTEST_SKIP() << "no permission to make a device node";
    EXPECT_FALSE(WriteFile(full, bytes));
    EXPECT_TRUE(fs::is_character_file(full));
    EXPECT_THAT(m_Dir.Entries(), ElementsAre("full"));
}

TEST_P(AtomicFileTest, AFolderOrAMissingFolderAtTheNameCannotBeOpened)
{
    fs::create_directory(m_Dir.Path() / "taken");
    TAtomicFile file;
    EXPECT_FALSE(file.Open(m_Dir.File("taken")));
    EXPECT_FALSE(file.Open(m_Dir.File("missing/out.bin")));
    EXPECT_FALSE(file.Open(""));
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_FALSE(file.Commit());
    EXPECT_TRUE(fs::is_directory(m_Dir.Path() / "taken"));
    EXPECT_THAT(m_Dir.Entries(), ElementsAre("taken"));
}

// A failed call leaves errno, and Error(), at the system's reason: the refusal of Open, the
// first failed write even when it was met on another thread, and the same for every call after.
TEST_P(AtomicFileTest, AFailedCallLeavesErrnoAtTheSystemsReason)
{
    fs::create_directory(m_Dir.Path() / "taken");
    TAtomicFile file;
    EXPECT_FALSE(file.Open(m_Dir.File("taken")));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(file.Open(m_Dir.File("missing/out.bin")));
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(file.Error(), ENOENT);

    ASSERT_TRUE(file.Open("/dev/full"));
    EXPECT_EQ(file.Error(), 0);
    EXPECT_TRUE(file.Write("x", 1));
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(file.Error(), ENOSPC);

    const std::string path = m_Dir.Write("keep.bin", m_Old);
    RunInChild(
        [&]
        {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{50, 50};
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            TAtomicFile placed;
            ASSERT_TRUE(placed.Open(path));
            const TBytes bytes = Pattern(100000, 2);
            std::thread([&] { EXPECT_FALSE(placed.WriteAt(0, bytes.data(), bytes.size())); })
                .join();
            errno = 0;
            EXPECT_FALSE(placed.Commit());
            EXPECT_EQ(errno, EFBIG);
            EXPECT_EQ(placed.Error(), EFBIG);
        });
    EXPECT_EQ(ReadBytes(path), m_Old);
}

// What the signal handlers call: with the temporary gone, the save can only fail, and the old
// file stays.
TEST_P(AtomicFileTest, RemovingTemporariesMidWriteLeavesOnlyTheOldFile)
{
    const std::string path = m_Dir.Write("keep.bin", m_Old);
    TAtomicFile file;
    ASSERT_TRUE(file.Open(path));
    ASSERT_TRUE(file.Write(Pattern(100000, 13).data(), 100000));
    TAtomicFile::RemoveTemporaries();
    EXPECT_THAT(m_Dir.Entries(), ElementsAre("keep.bin"));
    if (!file.IsUnnamed())
    {
        EXPECT_FALSE(file.Commit());
    }
    EXPECT_EQ(ReadBytes(path), m_Old);
}

// The handle a commit keeps on a large file it replaces, so that the file's space is given back
// beside the caller's next work, is closed: the process holds as many handles as before. A
// reader of the old file still reads it whole.
TEST_P(AtomicFileTest, ALargeReplacedFileIsLetGoOfAndItsReadersKeepIt)
{
    const auto OpenHandles = []
    { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
    const TBytes old = Pattern(std::size_t{3} << 20, 14);
    const std::string path = m_Dir.Write("large.bin", old);
    const int iReader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(iReader, 0);
    const auto iBefore = OpenHandles();

    const TBytes bytes = Pattern(5000, 15);
    ASSERT_TRUE(WriteFile(path, bytes));
    EXPECT_EQ(ReadBytes(path), bytes);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (OpenHandles() != iBefore && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    EXPECT_EQ(OpenHandles(), iBefore);

    TBytes kept(old.size());
    EXPECT_EQ(::pread(iReader, kept.data(), kept.size(), 0), static_cast<ssize_t>(kept.size()));
    ::close(iReader);
    EXPECT_EQ(kept, old);
    EXPECT_THAT(m_Dir.Entries(), ElementsAre("large.bin"));
}

std::string TemporaryKind(const ::testing::TestParamInfo<bool>& row)
{
    return row.param ? "Unnamed" : "Named";
}

INSTANTIATE_TEST_SUITE_P(Temporaries, AtomicFileTest, ::testing::Values(true, false),
                         TemporaryKind);

} // namespace
