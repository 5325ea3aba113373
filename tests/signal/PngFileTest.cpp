#include "signal/PngFile.h"

#include "../sound/SoundFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <png.h>
#include <sched.h>
#include <sys/resource.h>
#include <zlib.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <vector>

using namespace kvtest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{

// The picture as libpng's reader gives it back, as 0xRRGGBB values; empty when the reader
// failed or warned.
std::vector<std::uint32_t> ReadPicture(const std::string& path, int& iWidth, int& iHeight)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) ||
        image.warning_or_error != 0)
        return {};
    iWidth = static_cast<int>(image.width);
    iHeight = static_cast<int>(image.height);
    std::vector<std::uint32_t> pixels;
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
        pixels.push_back(std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 |
                         bytes[i + 2]);
    return pixels;
}

TEST(WritePng, ThePixelsReadBackInRowOrder)
{
    TTempDir dir;
    // Wide enough for the row filters and the compressor to have something to do.
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 300; ++x)
            pixels.push_back(static_cast<std::uint32_t>((x * 7 + y) % 256) << 16 |
                             static_cast<std::uint32_t>(y * 30) << 8 |
                             static_cast<std::uint32_t>(x % 3 == 0 ? 255 : 0));
    const std::string path = dir.File("p.png");
    ASSERT_EQ(WritePng(path, 300, 7, pixels.data()), psWritten);
    int iWidth = 0;
    int iHeight = 0;
    EXPECT_THAT(ReadPicture(path, iWidth, iHeight), ElementsAreArray(pixels));
    EXPECT_EQ(iWidth, 300);
    EXPECT_EQ(iHeight, 7);
}

TEST(WritePng, FailuresSayWhetherNothingCouldBeCreatedOrNothingWritten)
{
    TTempDir dir;
    const std::uint32_t aPixel[1] = {0};
    EXPECT_EQ(WritePng(dir.File("missing/p.png"), 1, 1, aPixel), psCanNotCreate);
    // PNG has no picture without columns.
    EXPECT_EQ(WritePng(dir.File("empty.png"), 0, 256, aPixel), psCanNotWrite);
    EXPECT_TRUE(dir.Entries().empty());
}

// Noise-like pixels, as a spectrum is: the compressed pieces then differ in length. With
// iKeptBits below 8, fewer distinct values in some rows than others, so that pieces compress
// unevenly; with 8, every pixel random, which no code makes smaller than the rows themselves.
std::vector<std::uint32_t> NoisePicture(int iWidth, int iHeight, int iKeptBits = 4)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(iWidth) *
                                      static_cast<std::size_t>(iHeight));
    const std::uint32_t iByte = (1u << iKeptBits) - 1;
    const std::uint32_t iFew = iByte << 16 | iByte << 8 | iByte;
    std::uint32_t iState = 12345;
    for (std::uint32_t& pixel : pixels)
    {
        iState = iState * 1664525u + 1013904223u;
        pixel = (iState >> 8) & ((&pixel - pixels.data()) / iWidth % 3 == 0 ? 0xFFFFFFu : iFew);
    }
    return pixels;
}

// The file's IDAT data inflated as one zlib stream, which must end with its check value right
// where the data ends; empty when it does not.
TBytes InflateImageData(const TBytes& file)
{
    TBytes stream;
    for (std::size_t i = 8; i + 12 <= file.size();)
    {
        const std::size_t iLength = std::size_t{file[i]} << 24 | std::size_t{file[i + 1]} << 16 |
                                    std::size_t{file[i + 2]} << 8 | file[i + 3];
        if (std::equal(file.begin() + static_cast<std::ptrdiff_t>(i + 4),
                       file.begin() + static_cast<std::ptrdiff_t>(i + 8), "IDAT"))
            stream.insert(stream.end(), file.begin() + static_cast<std::ptrdiff_t>(i + 8),
                          file.begin() + static_cast<std::ptrdiff_t>(i + 8 + iLength));
        i += 12 + iLength;
    }
    TBytes raw(std::size_t{64} << 20);
    z_stream inflater = {};
    if (inflateInit(&inflater) != Z_OK)
        return {};
    inflater.next_in = stream.data();
    inflater.avail_in = static_cast<uInt>(stream.size());
    inflater.next_out = raw.data();
    inflater.avail_out = static_cast<uInt>(raw.size());
    const int iResult = inflate(&inflater, Z_FINISH);
    const bool bWhole = iResult == Z_STREAM_END && inflater.avail_in == 0;
    raw.resize(raw.size() - inflater.avail_out);
    inflateEnd(&inflater);
    return bWhole ? raw : TBytes{};
}

// A spectrum of a long stereo source is more than a million columns wide, which the format
// allows: the header says so and the image data holds every row.
TEST(WritePng, APictureOfMoreThanAMillionColumnsIsWritten)
{
    TTempDir dir;
    constexpr int kWide = 1000003;
    std::vector<std::uint32_t> pixels(2 * std::size_t{kWide});
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint32_t>(i % 251) * 0x010101u;
    const std::string path = dir.File("wide.png");
    ASSERT_EQ(WritePng(path, kWide, 2, pixels.data()), psWritten);
    const TBytes file = ReadBytes(path);
    ASSERT_GE(file.size(), std::size_t{24});
    // The header chunk's width, big-endian, after the signature and the chunk's length and name.
    const std::uint32_t iWidth = std::uint32_t{file[16]} << 24 | std::uint32_t{file[17]} << 16 |
                                 std::uint32_t{file[18]} << 8 | file[19];
    EXPECT_EQ(iWidth, std::uint32_t{kWide});
    const TBytes raw = InflateImageData(file);
    ASSERT_EQ(raw.size(), 2 * (1 + 3 * std::size_t{kWide}));
    // The last pixel of the second row: 0xRRGGBB with equal parts.
    const std::uint32_t iLast = static_cast<std::uint32_t>((pixels.size() - 1) % 251);
    EXPECT_EQ(raw[raw.size() - 1], iLast);
}

constexpr int kLargeWidth = 1500;
constexpr int kLargeHeight = 1001;
// Rows of 1 + 3 * 14563 bytes: three of them are exactly two of the largest stored blocks.
constexpr int kBlockWidth = 14563;

struct TPiecesCase
{
    const char* pName;
    int iWidth;
    int iHeight;
    int iKeptBits;
    int iRowsPerPiece;
    // The cores the process may run on, which set the compressing threads; 0: all of them.
    int iCores;
};

void PrintTo(const TPiecesCase& c, std::ostream* pOut)
{
    *pOut << c.pName;
}

// A picture of several MB is compressed in pieces on several threads, the pieces' data put one
// after the other in one stream with one check value; libpng's reader checks that value.
class WritePngPieces : public ::testing::TestWithParam<TPiecesCase>
{
};

TEST_P(WritePngPieces, ThePictureReadsBackExactly)
{
    const TPiecesCase c = GetParam();
    const std::vector<std::uint32_t> pixels = NoisePicture(c.iWidth, c.iHeight, c.iKeptBits);
    TTempDir dir;
    const std::string path = dir.File("large.png");
    const auto Write = [&]
    {
        if (c.iCores > 0)
        {
            cpu_set_t allowed;
            ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
            cpu_set_t chosen;
            CPU_ZERO(&chosen);
            for (int i = 0, iTaken = 0; i < CPU_SETSIZE && iTaken < c.iCores; ++i)
                if (CPU_ISSET(i, &allowed))
                {
                    CPU_SET(i, &chosen);
                    ++iTaken;
                }
            ASSERT_EQ(::sched_setaffinity(0, sizeof chosen, &chosen), 0);
        }
        EXPECT_EQ(WritePng(path, c.iWidth, c.iHeight, pixels.data(), c.iRowsPerPiece), psWritten);
    };
    if (c.iCores > 0)
        RunInChild(Write);
    else
        Write();
    int iWidth = 0;
    int iHeight = 0;
    const std::vector<std::uint32_t> back = ReadPicture(path, iWidth, iHeight);
    EXPECT_EQ(iWidth, c.iWidth);
    EXPECT_EQ(iHeight, c.iHeight);
    // Compared whole rather than element by element: a mismatch would print millions of values.
    ASSERT_EQ(back.size(), pixels.size());
    EXPECT_TRUE(back == pixels);
    // A reader may stop at the last row; the stream's end and check value must be right too.
    const TBytes raw = InflateImageData(ReadBytes(path));
    const std::size_t iRowBytes = 1 + 3 * static_cast<std::size_t>(c.iWidth);
    ASSERT_EQ(raw.size(), iRowBytes * static_cast<std::size_t>(c.iHeight));
    for (std::size_t i = 0; i < raw.size(); i += iRowBytes)
        ASSERT_EQ(raw[i], PNG_FILTER_VALUE_NONE) << "row " << i / iRowBytes;
}

// Rows per piece: one row each; an odd count that leaves a short last piece; the size-chosen
// count; the whole picture in a single piece; seven rows on one core and the size-chosen count
// on two, where one or two threads compress while another writes; and random pixels, whose
// pieces are stored rather than coded, in pieces of exactly two stored blocks and in one.
INSTANTIATE_TEST_SUITE_P(
    Cases, WritePngPieces,
    ::testing::Values(TPiecesCase{"OneRowEach", kLargeWidth, kLargeHeight, 4, 1, 0},
                      TPiecesCase{"SevenRows", kLargeWidth, kLargeHeight, 4, 7, 0},
                      TPiecesCase{"ChosenRows", kLargeWidth, kLargeHeight, 4, 0, 0},
                      TPiecesCase{"OnePiece", kLargeWidth, kLargeHeight, 4, kLargeHeight, 0},
                      TPiecesCase{"SevenRowsOnOneCore", kLargeWidth, kLargeHeight, 4, 7, 1},
                      TPiecesCase{"ChosenRowsOnTwoCores", kLargeWidth, kLargeHeight, 4, 0, 2},
                      TPiecesCase{"RandomInStoredBlocks", kBlockWidth, 100, 8, 3, 0},
                      TPiecesCase{"RandomInOnePiece", kBlockWidth, 100, 8, 100, 0}),
    [](const ::testing::TestParamInfo<TPiecesCase>& test) { return test.param.pName; });

// A file that stops taking data while the pieces are being compressed and written fails the
// save and leaves the old file, whether it stops in the header, amid the image data or at its
// very last byte.
TEST(WritePng, ALargePictureThatDoesNotFitFailsAndKeepsTheOldFile)
{
    static const std::vector<std::uint32_t> pixels = NoisePicture(kLargeWidth, kLargeHeight);
    TTempDir dir;
    const std::string whole = dir.File("whole.png");
    ASSERT_EQ(WritePng(whole, kLargeWidth, kLargeHeight, pixels.data()), psWritten);
    const auto iSize = static_cast<rlim_t>(std::filesystem::file_size(whole));
    std::filesystem::remove(whole);
    const TBytes old(5000, 0x42);
    const std::string path = dir.Write("keep.png", old);
    for (const rlim_t iLimit : {rlim_t{20}, rlim_t{1} << 20, iSize - 1})
    {
        SCOPED_TRACE(iLimit);
        RunInChild(
            [&]
            {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{iLimit, iLimit};
                ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
                EXPECT_EQ(WritePng(path, kLargeWidth, kLargeHeight, pixels.data()), psCanNotWrite);
            });
        EXPECT_EQ(ReadBytes(path), old);
        EXPECT_THAT(dir.Entries(), ElementsAre("keep.png"));
    }
}

} // namespace
