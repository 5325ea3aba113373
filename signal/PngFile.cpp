#include "signal/PngFile.h"

#include "signal/AtomicFile.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <memory>
#include <new>

namespace
{

// A spectrum picture is mostly noise-like texture that string matching gains little on: Huffman
// coding alone, without row filters, writes it about fifteen times faster than zlib's default
// level with adaptive filters, and a little smaller, so that writing a long source's picture
// stays below the analysis that made it.
constexpr int kCompressionLevel = 1;

void WriteToFile(png_structp pPng, png_bytep pData, png_size_t iBytes)
{
    auto* pFile = static_cast<TAtomicFile*>(png_get_io_ptr(pPng));
    if (!pFile->Write(pData, iBytes))
        png_error(pPng, "write failed");
}

void FlushNothing(png_structp) {}

// libpng reports its errors by a long jump back into EncodeImage; the message is of no use here.
void OnError(png_structp pPng, png_const_charp)
{
    png_longjmp(pPng, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Everything between setjmp and the jump back is plain C data, so that the jump skips no
// destructor. The row buffer belongs to the caller.
bool EncodeImage(png_structp pPng, png_infop pInfo, int iWidth, int iHeight,
                 const std::uint32_t* pPixels, png_bytep pRow)
{
    if (setjmp(png_jmpbuf(pPng)))
        return false;
    png_set_compression_level(pPng, kCompressionLevel);
    png_set_compression_strategy(pPng, Z_HUFFMAN_ONLY);
    png_set_filter(pPng, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(pPng, pInfo, static_cast<png_uint_32>(iWidth), static_cast<png_uint_32>(iHeight),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(pPng, pInfo);
    const std::size_t iColumns = static_cast<std::size_t>(iWidth);
    for (int y = 0; y < iHeight; ++y)
    {
        const std::uint32_t* pLine = pPixels + static_cast<std::size_t>(y) * iColumns;
        for (std::size_t x = 0; x < iColumns; ++x)
        {
            pRow[3 * x] = static_cast<png_byte>(pLine[x] >> 16);
            pRow[3 * x + 1] = static_cast<png_byte>(pLine[x] >> 8);
            pRow[3 * x + 2] = static_cast<png_byte>(pLine[x]);
        }
        png_write_row(pPng, pRow);
    }
    png_write_end(pPng, pInfo);
    return true;
}

} // namespace

TPngStatus WritePng(const std::string& fileName, int iWidth, int iHeight,
                    const std::uint32_t* pPixels)
{
    // PNG has no empty picture.
    if (iWidth < 1 || iHeight < 1 || pPixels == nullptr)
        return psCanNotWrite;
    const std::unique_ptr<png_byte[]> pRow(new (std::nothrow)
                                               png_byte[3 * static_cast<std::size_t>(iWidth)]);
    if (!pRow)
        return psCanNotWrite;

    TAtomicFile file;
    if (!file.Open(fileName))
        return psCanNotCreate;
    png_structp pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    png_infop pInfo = pPng != nullptr ? png_create_info_struct(pPng) : nullptr;
    bool bWritten = false;
    if (pInfo != nullptr)
    {
        png_set_write_fn(pPng, &file, WriteToFile, FlushNothing);
        bWritten = EncodeImage(pPng, pInfo, iWidth, iHeight, pPixels, pRow.get());
    }
    png_destroy_write_struct(&pPng, &pInfo);
    if (!bWritten || !file.Commit())
        return psCanNotWrite;
    return psWritten;
}
