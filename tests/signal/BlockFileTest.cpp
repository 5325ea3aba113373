// The block file: its byte layout, round trips, partial loads and the files it must refuse.

#include "signal/Block.h"

#include "BlockTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{
using TBytes = std::vector<unsigned char>;

// Writes the low byte first by shifting, so the result is the same on a host of either byte order:
// 3 becomes 03 00 00 00 and -2 becomes FE FF FF FF. The vector must already hold iAt + 4 bytes,
// since nothing here grows it.
void PutInt32(TBytes& bytes, std::size_t iAt, std::int32_t iValue)
{
    const auto u = static_cast<std::uint32_t>(iValue);
    for (std::size_t i = 0; i < 4; ++i)
        bytes[iAt + i] = static_cast<unsigned char>(u >> (8 * i));
}

// Stores the bit pattern of the double, not a converted number, so values survive exactly. Same
// byte order and same precondition as PutInt32.
void PutDouble(TBytes& bytes, std::size_t iAt, double dValue)
{
    const auto u = std::bit_cast<std::uint64_t>(dValue);
    for (std::size_t i = 0; i < 8; ++i)
        bytes[iAt + i] = static_cast<unsigned char>(u >> (8 * i));
}

// Gathers the bytes in an unsigned value, because the top byte shifts into the sign bit; the sign
// appears only in the final conversion.
std::int32_t GetInt32(const TBytes& bytes, std::size_t iAt)
{
    std::uint32_t u = 0;
    for (std::size_t i = 0; i < 4; ++i)
        u |= static_cast<std::uint32_t>(bytes[iAt + i]) << (8 * i);
    return static_cast<std::int32_t>(u);
}

double GetDouble(const TBytes& bytes, std::size_t iAt)
{
    std::uint64_t u = 0;
    for (std::size_t i = 0; i < 8; ++i)
        u |= static_cast<std::uint64_t>(bytes[iAt + i]) << (8 * i);
    return std::bit_cast<double>(u);
}

// A file built by hand: magic, count, header size, start 0.25, step 0.5, domain 1, flag 1,
// then the elements 10, 11, ... at the header size.
TBytes HandMadeFile(int iCount, int iHeaderSize, int nStored)
{
    // The fixed fields reach up to byte 29, so a header size below 32 still gets 32 bytes and the
    // elements start there. A size of 40 with 3 elements gives 64 bytes, with 32 to 39 left zero.
    // iCount is only written into the header, while nStored decides what is really there, so the
    // two can disagree.
    TBytes bytes(static_cast<std::size_t>(std::max(iHeaderSize, 32) + 8 * nStored), 0);
    std::memcpy(bytes.data(), "BLOW", 4);
    PutInt32(bytes, 4, iCount);
    PutInt32(bytes, 8, iHeaderSize);
    PutDouble(bytes, 12, 0.25);
    PutDouble(bytes, 20, 0.5);
    bytes[28] = 1;
    bytes[29] = 1;
    for (int i = 0; i < nStored; ++i)
        PutDouble(bytes, static_cast<std::size_t>(std::max(iHeaderSize, 32) + 8 * i), 10.0 + i);
    return bytes;
}

// Gives each test a fresh folder of its own, so Entries can be compared with an exact set of names
// and a leftover temporary file shows up.
class BlockFile : public ::testing::Test
{
protected:
    fs::path folder;

    void SetUp() override
    {
        // mkdtemp replaces the six X in place, so the string must be writable; afterwards it holds
        // the real folder name.
        std::string pattern = (fs::temp_directory_path() / "kvblockfile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string PathOf(const std::string& leaf) const { return (folder / leaf).string(); }

    // A file that is missing reads as an empty vector, not as an error.
    static TBytes Read(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        return TBytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // The stream closes on return, so the bytes are in the file before a test loads it.
    static void Write(const std::string& path, const TBytes& bytes)
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // Lists the folder's own entries only, not what lies inside a subfolder.
    std::set<std::string> Entries() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    // A block that a failed load must leave exactly as it is.
    static Block Sentinel()
    {
        // Each value differs from what HandMadeFile stores (start 0.25, step 0.5, domain 1, flag
        // 1, elements from 10), so a load that fails after taking over even one field is noticed.
        Block block = MakeBlock({7, 8});
        block.m_dStart = 3.0;
        block.m_dStep = 9.0;
        block.m_eDomain = dmPower;
        block.m_bAux = 5;
        return block;
    }
    static void ExpectSentinel(const Block& block)
    {
        EXPECT_THAT(Values(block), ElementsAre(7, 8));
        EXPECT_EQ(block.m_dStart, 3.0);
        EXPECT_EQ(block.m_dStep, 9.0);
        EXPECT_EQ(block.m_eDomain, dmPower);
        EXPECT_EQ(block.m_bAux, 5);
    }
};
} // namespace

TEST_F(BlockFile, ThreeElementsMakeA56ByteFile)
{
    Block block = MakeBlock({1.0, -2.0, 0.5});
    block.m_dStart = 1.5;
    block.m_dStep = 0.25;
    block.m_eDomain = dmPower;
    block.m_bAux = 1;
    ASSERT_TRUE(block.Save(PathOf("three.blk")));

    const TBytes bytes = Read(PathOf("three.blk"));
    // 32 header bytes and 3 elements of 8 bytes. The start sits at 12, which is no multiple of 8,
    // so the offsets below also catch a header written with alignment padding.
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "BLOW");
    EXPECT_EQ(GetInt32(bytes, 4), 3);
    EXPECT_EQ(GetInt32(bytes, 8), 32);
    EXPECT_EQ(GetDouble(bytes, 12), 1.5);
    EXPECT_EQ(GetDouble(bytes, 20), 0.25);
    EXPECT_EQ(bytes[28], 2); // dmPower
    EXPECT_EQ(bytes[29], 1);
    EXPECT_EQ(bytes[30], 0);
    EXPECT_EQ(bytes[31], 0);
    EXPECT_EQ(GetDouble(bytes, 32), 1.0);
    EXPECT_EQ(GetDouble(bytes, 40), -2.0);
    EXPECT_EQ(GetDouble(bytes, 48), 0.5);
}

TEST_F(BlockFile, RoundTripRestoresElementsAndAttributes)
{
    Block spectrum = MakeBlock({0.125, -3.5, 1e-300, 42.0});
    spectrum.m_eDomain = dmComp;
    spectrum.m_dStep = 0.001953125;
    spectrum.m_dStart = -4.0;
    spectrum.m_bAux = 1;
    ASSERT_TRUE(spectrum.Save(PathOf("spectrum.blk")));

    // Starts with 9 elements, so the load must also change the size to 4.
    Block loaded(9);
    ASSERT_TRUE(loaded.Load(PathOf("spectrum.blk"), 0, -1));
    EXPECT_THAT(Values(loaded), ElementsAre(0.125, -3.5, 1e-300, 42.0));
    EXPECT_EQ(loaded.m_eDomain, dmComp);
    EXPECT_EQ(loaded.m_dStep, 0.001953125);
    EXPECT_EQ(loaded.m_dStart, -4.0);
    EXPECT_EQ(loaded.m_bAux, 1);
    EXPECT_TRUE(loaded.m_bDoCheckRange);
}

// The first file has 32 + 64 = 96 bytes and the second 40; writing over the old file without
// cutting it would leave 96.
TEST_F(BlockFile, SavingOverAFileReplacesItWhole)
{
    ASSERT_TRUE(MakeBlock({1, 2, 3, 4, 5, 6, 7, 8}).Save(PathOf("block.blk")));
    ASSERT_TRUE(MakeBlock({9}).Save(PathOf("block.blk")));
    EXPECT_EQ(Read(PathOf("block.blk")).size(), 40u);
    EXPECT_EQ(Entries(), std::set<std::string>{"block.blk"});
}

TEST_F(BlockFile, PartialLoads)
{
    struct TCase
    {
        int iStart;
        int iCount;
        // A count of -1 means up to the last stored element: start 2 of 5 gives 3 elements. A
        // range that does not fit is refused whole, not shortened, so start 4 with count 2 does
        // not yield the one element that exists.
        bool bLoads;
        std::vector<double> expected;
    };
    const TCase cases[] = {
        {0, -1, true, {10, 11, 12, 13, 14}},
        {2, -1, true, {12, 13, 14}},
        {1, 3, true, {11, 12, 13}},
        {4, 1, true, {14}},
        {5, -1, false, {}}, // starts at the end
        {0, 10, false, {}}, // runs past the stored elements
        {4, 2, false, {}},
        {0, 0, false, {}},
        {-1, 2, false, {}},
    };
    Write(PathOf("five.blk"), HandMadeFile(5, 32, 5));
    for (const TCase& c : cases)
    {
        SCOPED_TRACE("start " + std::to_string(c.iStart) + " count " + std::to_string(c.iCount));
        Block block = Sentinel();
        EXPECT_EQ(block.Load(PathOf("five.blk"), c.iStart, c.iCount), c.bLoads);
        if (!c.bLoads)
        {
            ExpectSentinel(block);
            continue;
        }
        EXPECT_THAT(Values(block), ElementsAreArray(c.expected));
        // The stored start stays as stored: it is not moved by the first element read.
        EXPECT_EQ(block.m_dStart, 0.25);
        EXPECT_EQ(block.m_dStep, 0.5);
        EXPECT_EQ(block.m_eDomain, dmComp);
        EXPECT_EQ(block.m_bAux, 1);
    }
}

TEST_F(BlockFile, BytesAfterTheStoredElementsAreNoElements)
{
    // The file has 72 bytes, room for 5 elements, but its header announces 3. The announced count
    // is the limit, not the file length.
    Write(PathOf("padded.blk"), HandMadeFile(3, 32, 5));
    Block block = Sentinel();
    EXPECT_FALSE(block.Load(PathOf("padded.blk"), 0, 5));
    EXPECT_FALSE(block.Load(PathOf("padded.blk"), 3, 1));
    ExpectSentinel(block);
    ASSERT_TRUE(block.Load(PathOf("padded.blk"), 0, -1));
    EXPECT_THAT(Values(block), ElementsAre(10, 11, 12));
}

TEST_F(BlockFile, ElementsStartAtTheStoredHeaderSize)
{
    // The elements begin at byte 40. A reader that assumed 32 would take the zero padding for
    // element 0 and return 10 and 11 here.
    Write(PathOf("wide.blk"), HandMadeFile(3, 40, 3));
    Block block;
    ASSERT_TRUE(block.Load(PathOf("wide.blk"), 1, -1));
    EXPECT_THAT(Values(block), ElementsAre(11, 12));
}

TEST_F(BlockFile, FilesThatAreRefused)
{
    struct TCase
    {
        std::string name;
        TBytes bytes;
        // The header check and the load refuse different things: the first covers the magic and
        // the 32-byte minimum, while a bad count or header size passes it and is refused by Load.
        bool bHeaderValid;
    };
    std::vector<TCase> cases;
    for (std::size_t i = 0; i < 4; ++i)
    {
        TBytes bytes = HandMadeFile(2, 32, 2);
        // Flipping this bit changes the case of an ASCII letter, and one byte at a time shows that
        // all four are compared.
        bytes[i] = static_cast<unsigned char>(bytes[i] ^ 0x20); // "bLOW", "BlOW", ...
        cases.push_back({"magic byte " + std::to_string(i), bytes, false});
    }
    TBytes shortFile = HandMadeFile(0, 32, 0);
    shortFile.resize(31);
    cases.push_back({"31 bytes", shortFile, false});
    cases.push_back({"empty file", {}, false});
    TBytes truncated = HandMadeFile(5, 32, 5);
    // 72 bytes become 69, so the last element keeps 5 of its 8 bytes.
    truncated.resize(truncated.size() - 3);
    cases.push_back({"ends inside the last element", truncated, true});
    cases.push_back({"announces more elements than it holds", HandMadeFile(6, 32, 5), true});
    // The file has 48 bytes, more than the 24 + 16 its header claims, so only the header size
    // itself can be the reason for refusal.
    cases.push_back({"header size below 32", HandMadeFile(2, 24, 2), true});
    // The length such a count implies, 32 - 16 = 16 bytes, is below the real 48, so a check for a
    // file that is too short would not catch it.
    cases.push_back({"negative count", HandMadeFile(-2, 32, 2), true});

    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Write(PathOf("refused.blk"), c.bytes);
        EXPECT_EQ(BlockFileHeader(PathOf("refused.blk")).bValid, c.bHeaderValid);
        Block block = Sentinel();
        EXPECT_FALSE(block.Load(PathOf("refused.blk"), 0, -1));
        // Also when the elements asked for would be there.
        EXPECT_FALSE(block.Load(PathOf("refused.blk"), 0, 1));
        ExpectSentinel(block);
    }

    Block block = Sentinel();
    EXPECT_FALSE(block.Load(PathOf("missing.blk"), 0, -1));
    ExpectSentinel(block);
}

TEST_F(BlockFile, SaveIntoAMissingFolderFailsAndCreatesNothing)
{
    EXPECT_FALSE(MakeBlock({1, 2}).Save(PathOf("no-such-folder/block.blk")));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(BlockFile, SaveThatCannotReplaceTheTargetLeavesEverythingAsItWas)
{
    // A folder of the target's name cannot be replaced by a file: the rename fails after the
    // data was written, and the temporary must go again.
    fs::create_directory(folder / "taken.blk");
    // This file would be lost if a save cleared the folder to make room for its own.
    Write(PathOf("taken.blk/inside"), {1, 2, 3});
    EXPECT_FALSE(MakeBlock({1, 2}).Save(PathOf("taken.blk")));
    EXPECT_TRUE(fs::is_directory(folder / "taken.blk"));
    EXPECT_EQ(Read(PathOf("taken.blk/inside")), (TBytes{1, 2, 3}));
    EXPECT_EQ(Entries(), std::set<std::string>{"taken.blk"});
}

TEST_F(BlockFile, SaveThatRunsOutOfSpaceLeavesTheOldFileUntouched)
{
    ASSERT_TRUE(MakeBlock({1, 2, 3}).Save(PathOf("kept.blk")));
    const TBytes before = Read(PathOf("kept.blk"));
    // In a child process, a file size limit of 100 bytes makes the write of a 1000-element
    // block fail half-way, whoever runs the test (a read-only folder does not stop root).
    auto saveUnderALimit = [&]()
    {
        // By default this signal kills the process at the size limit; ignored, it lets the write
        // return an error that Save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The kept file of 56 bytes is below the limit, while the new one needs 32 + 8000.
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool bSaved = Block(1000).Save(PathOf("kept.blk"));
        const bool bKept = Read(PathOf("kept.blk")) == before;
        const bool bClean = Entries() == std::set<std::string>{"kept.blk"};
        // Failed expectations in the child would not reach the parent, so the outcome travels as
        // the exit status. Leaving here also skips TearDown, which would delete the folder the
        // parent still checks.
        std::exit(!bSaved && bKept && bClean ? 0 : 1);
    };
    EXPECT_EXIT(saveUnderALimit(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Read(PathOf("kept.blk")), before);
    EXPECT_EQ(Entries(), std::set<std::string>{"kept.blk"});
}

TEST_F(BlockFile, AFifoOrAFolderIsRefusedAtOnce)
{
    const std::string fifo = PathOf("fifo.blk");
    // Opening a fifo for reading normally blocks until a writer opens it, and none ever does here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder / "folder.blk");
    // In a child with an alarm, so that a load that waits for a writer fails instead of hanging.
    auto loadBoth = [&]()
    {
        ::alarm(20);
        Block block = Sentinel();
        const bool bRefused = !block.Load(fifo) && !block.Load(PathOf("folder.blk"));
        // One block goes through both loads, so its elements must survive each of them.
        std::exit(bRefused && Values(block) == std::vector<double>{7, 8} ? 0 : 1);
    };
    EXPECT_EXIT(loadBoth(), ::testing::ExitedWithCode(0), "");
}

#if !defined(__SANITIZE_ADDRESS__)
// A header announcing more elements than the memory at hand holds: the load fails by its result
// and the block stays as it was. The file is sparse; the memory limit is the child's alone (the
// sanitizers' own reservations do not fit under such a limit, so that build skips this).
TEST_F(BlockFile, ALoadTooLargeForTheMemoryFailsAndKeepsTheBlock)
{
    const std::string path = PathOf("large.blk");
    ASSERT_TRUE(MakeBlock({1}).Save(path));
    // Needs 1.6 billion bytes of elements, above the limit of 2^30 (1,073,741,824) set in the
    // child.
    const std::int32_t iCount = 200000000;
    {
        // Opening for both reading and writing keeps the existing content, so only the count at
        // byte 4 changes. The scope closes the stream before the file is resized.
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        unsigned char aCount[4];
        for (int i = 0; i < 4; ++i)
            aCount[i] = static_cast<unsigned char>(iCount >> (8 * i));
        file.seekp(4);
        file.write(reinterpret_cast<const char*>(aCount), 4);
    }
    // Grows the file to exactly the length its header now announces; otherwise the load would be
    // refused as truncated and never reach the allocation.
    fs::resize_file(path, 32 + 8 * std::uintmax_t{iCount});
    auto loadUnderALimit = [&]()
    {
        const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
        ::setrlimit(RLIMIT_AS, &limit);
        Block block = Sentinel();
        const bool bLoaded = block.Load(path);
        std::exit(!bLoaded && Values(block) == std::vector<double>{7, 8} ? 0 : 1);
    };
    EXPECT_EXIT(loadUnderALimit(), ::testing::ExitedWithCode(0), "");
}
#endif
