#include "signal/PngFile.h"

#include "../sound/SoundFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <png.h>

#include <vector>

using namespace kvtest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{

// The picture as libpng's reader gives it back, as 0xRRGGBB values.
std::vector<std::uint32_t> ReadPicture(const std::string& path, int& iWidth, int& iHeight)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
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

} // namespace
