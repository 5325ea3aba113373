#include "signal/PngFile.h"

#include "signal/AtomicFile.h"
#include "synthesis/Parallel.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace
{

// A spectrum picture is mostly noise-like texture that string matching gains little on: Huffman
// coding alone, without row filters, writes it about fifteen times faster than zlib's default
// level with adaptive filters, and a little smaller, so that writing a long source's picture
// stays below the analysis that made it.
constexpr int kCompressionLevel = 1;

// The rows are compressed in pieces of about this many filtered bytes, each on its own, so that
// every core can take some; a picture of at most one piece is written on the calling thread.
constexpr std::size_t kPieceBytes = std::size_t{4} << 20;
// The largest IDAT chunk written; a piece's data longer than this is split over several.
constexpr std::size_t kChunkBytes = std::size_t{4} << 20;

// The zlib stream's header: deflate with a 32 KiB window, fastest level, check bits so that the
// two bytes read as a multiple of 31.
constexpr png_byte kZlibHeader[2] = {0x78, 0x01};

void WriteToFile(png_structp pPng, png_bytep pData, png_size_t iBytes)
{
    auto* pFile = static_cast<TAtomicFile*>(png_get_io_ptr(pPng));
    if (!pFile->Write(pData, iBytes))
        png_error(pPng, "write failed");
}

void FlushNothing(png_structp) {}

// libpng reports its errors by a long jump back into the function that called it; the message
// is of no use here.
void OnError(png_structp pPng, png_const_charp)
{
    png_longjmp(pPng, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Each of the functions that call libpng sets its own jump target and holds only plain C data,
// so that the jump skips no destructor.

// The signature and the header chunk.
bool WriteHeader(png_structp pPng, png_infop pInfo, int iWidth, int iHeight)
{
    if (setjmp(png_jmpbuf(pPng)))
        return false;
    // The library's own default refuses pictures wider than a million columns, which a spectrum
    // of a stereo source longer than about an hour and a half is; the format allows 2^31 - 1.
    png_set_user_limits(pPng, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(pPng, pInfo, static_cast<png_uint_32>(iWidth), static_cast<png_uint_32>(iHeight),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(pPng, pInfo);
    return true;
}

// One chunk made of up to three consecutive parts (any of them may be empty).
bool WriteChunk(png_structp pPng, const char* pszName, const png_byte* pFirst, std::size_t iFirst,
                const png_byte* pSecond, std::size_t iSecond, const png_byte* pThird,
                std::size_t iThird)
{
    if (setjmp(png_jmpbuf(pPng)))
        return false;
    png_write_chunk_start(pPng, reinterpret_cast<png_const_bytep>(pszName),
                          static_cast<png_uint_32>(iFirst + iSecond + iThird));
    if (iFirst > 0)
        png_write_chunk_data(pPng, pFirst, iFirst);
    if (iSecond > 0)
        png_write_chunk_data(pPng, pSecond, iSecond);
    if (iThird > 0)
        png_write_chunk_data(pPng, pThird, iThird);
    png_write_chunk_end(pPng);
    return true;
}

// A piece of whole rows, deflated on its own into a part of the one zlib stream: every piece
// but the last ends on a byte boundary without the final-block mark, so that the parts read as
// one stream when put one after the other.
struct TPiece
{
    std::vector<png_byte> data;
    uLong iAdler = 0;
    uLong iRawBytes = 0;
    bool bDone = false;
    bool bFailed = false;
};

// Filters (type 0, nothing to do but the type byte) and deflates the rows iFirst .. iEnd - 1
// into piece; raw is the caller's buffer for the filtered rows. Throws nothing.
void CompressPiece(const std::uint32_t* pPixels, int iWidth, int iFirst, int iEnd, bool bLast,
                   std::vector<png_byte>& raw, TPiece& piece) noexcept
{
    const std::size_t iColumns = static_cast<std::size_t>(iWidth);
    const std::size_t iRowBytes = 1 + 3 * iColumns;
    const std::size_t iBytes = static_cast<std::size_t>(iEnd - iFirst) * iRowBytes;
    try
    {
        raw.resize(iBytes);
        for (int y = iFirst; y < iEnd; ++y)
        {
            const std::uint32_t* pLine = pPixels + static_cast<std::size_t>(y) * iColumns;
            png_byte* pRow = raw.data() + static_cast<std::size_t>(y - iFirst) * iRowBytes;
            pRow[0] = PNG_FILTER_VALUE_NONE;
            for (std::size_t x = 0; x < iColumns; ++x)
            {
                pRow[1 + 3 * x] = static_cast<png_byte>(pLine[x] >> 16);
                pRow[2 + 3 * x] = static_cast<png_byte>(pLine[x] >> 8);
                pRow[3 + 3 * x] = static_cast<png_byte>(pLine[x]);
            }
        }
        z_stream stream = {};
        // Raw deflate: the zlib header and check value are written once for the whole stream.
        if (deflateInit2(&stream, kCompressionLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_HUFFMAN_ONLY) !=
            Z_OK)
        {
            piece.bFailed = true;
            return;
        }
        // What a sync flush adds beyond the bound for a finished stream: an empty stored block.
        const std::size_t iBound = deflateBound(&stream, static_cast<uLong>(iBytes)) + 16;
        std::vector<png_byte> out;
        try
        {
            out.resize(iBound);
        }
        catch (...)
        {
            deflateEnd(&stream);
            throw;
        }
        stream.next_in = raw.data();
        stream.avail_in = static_cast<uInt>(iBytes);
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(iBound);
        const int iResult = deflate(&stream, bLast ? Z_FINISH : Z_SYNC_FLUSH);
        const bool bWhole = bLast ? iResult == Z_STREAM_END
                                  : iResult == Z_OK && stream.avail_in == 0 && stream.avail_out > 0;
        const std::size_t iOut = iBound - stream.avail_out;
        deflateEnd(&stream);
        if (!bWhole)
        {
            piece.bFailed = true;
            return;
        }
        out.resize(iOut);
        out.shrink_to_fit();
        piece.data = std::move(out);
        piece.iAdler = adler32(adler32(0, nullptr, 0), raw.data(), static_cast<uInt>(iBytes));
        piece.iRawBytes = static_cast<uLong>(iBytes);
    }
    catch (...)
    {
        piece.bFailed = true;
    }
}

// Compresses the rows in pieces of iRowsPerPiece on up to iThreads threads while the calling
// thread writes the finished ones in order as IDAT chunks and drops them. Returns false when a
// piece could not be compressed or a chunk not written.
class TImageData
{
public:
    TImageData(png_structp pPng, const std::uint32_t* pPixels, int iWidth, int iHeight,
               int iRowsPerPiece)
        : m_pPng(pPng), m_pPixels(pPixels), m_iWidth(iWidth), m_iHeight(iHeight),
          m_iRowsPerPiece(iRowsPerPiece),
          m_Pieces(static_cast<std::size_t>((iHeight + iRowsPerPiece - 1) / iRowsPerPiece))
    {
    }

    bool Write(int iThreads)
    {
        // With more than one piece, the calling thread only writes, so that the file takes the
        // data while the helpers compress the rest.
        std::vector<std::thread> helpers;
        const int iHelpers =
            m_Pieces.size() > 1 ? std::min(iThreads, static_cast<int>(m_Pieces.size())) : 0;
        try
        {
            for (int t = 0; t < iHelpers; ++t)
                helpers.emplace_back([this] { Compress(false); });
        }
        catch (...)
        {
            // Fewer threads than asked for (memory or the process's thread limit ran out): the
            // ones made do all the pieces, or this one when none could be made.
        }
        // Once the writing has failed no piece is waited for: the ones not yet claimed are
        // never made.
        const bool bWritten = (!helpers.empty() || Compress(true)) && WriteFinished(true);
        if (!bWritten)
            Stop();
        for (std::thread& helper : helpers)
            helper.join();
        if (!bWritten)
            return false;
        // The zlib stream's check value ends the last chunk with the rest of the data.
        png_byte aCheck[4];
        for (int i = 0; i < 4; ++i)
            aCheck[i] = static_cast<png_byte>(m_iAdler >> (24 - 8 * i));
        return WriteChunk(m_pPng, "IDAT", nullptr, 0, m_Pending.data(), m_Pending.size(), aCheck,
                          sizeof aCheck);
    }

private:
    // Takes unclaimed pieces one at a time until none is left or the writing has stopped; the
    // calling thread (bWriter) also writes what has finished after each of its pieces, and
    // false means that writing failed.
    bool Compress(bool bWriter)
    {
        std::vector<png_byte> raw;
        for (;;)
        {
            std::size_t iPiece = 0;
            {
                const std::lock_guard<std::mutex> lock(m_Mutex);
                if (m_bStopped || m_iClaimed == m_Pieces.size())
                    return true;
                iPiece = m_iClaimed++;
            }
            const int iFirst = static_cast<int>(iPiece) * m_iRowsPerPiece;
            const int iEnd = std::min(m_iHeight, iFirst + m_iRowsPerPiece);
            TPiece done;
            CompressPiece(m_pPixels, m_iWidth, iFirst, iEnd, iPiece + 1 == m_Pieces.size(), raw,
                          done);
            {
                const std::lock_guard<std::mutex> lock(m_Mutex);
                done.bDone = true;
                m_Pieces[iPiece] = std::move(done);
            }
            m_Finished.notify_all();
            if (bWriter && !WriteFinished(false))
                return false;
        }
    }

    void Stop()
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStopped = true;
    }

    // Writes the finished pieces that are next in order; with bAll, waits for every piece.
    // Everything but the last few bytes goes out in chunks of kChunkBytes; those bytes wait in
    // m_Pending to go out with the check value.
    bool WriteFinished(bool bAll)
    {
        for (; m_iWritten < m_Pieces.size(); ++m_iWritten)
        {
            TPiece piece;
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                TPiece& next = m_Pieces[m_iWritten];
                if (!next.bDone && !bAll)
                    return true;
                m_Finished.wait(lock, [&] { return next.bDone; });
                piece = std::move(next);
            }
            if (piece.bFailed)
                return false;
            m_iAdler = m_iWritten == 0 ? piece.iAdler
                                       : adler32_combine(m_iAdler, piece.iAdler,
                                                         static_cast<z_off_t>(piece.iRawBytes));
            if (!WriteData(piece.data.data(), piece.data.size()))
                return false;
        }
        return true;
    }

    // Sends whole chunks of m_Pending and the data, keeping what is left over (less than a
    // chunk) in m_Pending. Throws nothing, as threads may be running.
    bool WriteData(const png_byte* pData, std::size_t iBytes) noexcept
    {
        try
        {
            return WriteChunks(pData, iBytes);
        }
        catch (...)
        {
            return false;
        }
    }

    bool WriteChunks(const png_byte* pData, std::size_t iBytes)
    {
        if (m_bFirstChunk)
        {
            m_Pending.assign(kZlibHeader, kZlibHeader + sizeof kZlibHeader);
            m_bFirstChunk = false;
        }
        if (m_Pending.size() + iBytes < kChunkBytes)
        {
            m_Pending.insert(m_Pending.end(), pData, pData + iBytes);
            return true;
        }
        const std::size_t iHead = kChunkBytes - m_Pending.size();
        if (!WriteChunk(m_pPng, "IDAT", m_Pending.data(), m_Pending.size(), pData, iHead, nullptr,
                        0))
            return false;
        m_Pending.clear();
        pData += iHead;
        iBytes -= iHead;
        for (; iBytes >= kChunkBytes; pData += kChunkBytes, iBytes -= kChunkBytes)
            if (!WriteChunk(m_pPng, "IDAT", pData, kChunkBytes, nullptr, 0, nullptr, 0))
                return false;
        m_Pending.assign(pData, pData + iBytes);
        return true;
    }

    png_structp m_pPng;
    const std::uint32_t* m_pPixels;
    int m_iWidth;
    int m_iHeight;
    int m_iRowsPerPiece;
    // Guarded by m_Mutex: the pieces' results, how many are claimed, and the stop.
    std::mutex m_Mutex;
    std::condition_variable m_Finished;
    std::vector<TPiece> m_Pieces;
    std::size_t m_iClaimed = 0;
    bool m_bStopped = false;
    // The writer's own: the pieces written, their combined check value, and the bytes not yet
    // in a chunk.
    std::size_t m_iWritten = 0;
    uLong m_iAdler = 1;
    std::vector<png_byte> m_Pending;
    bool m_bFirstChunk = true;
};

// The rows in each piece: about kPieceBytes of filtered rows, but at least a few pieces per
// thread so that a thread that starts late does not leave the others waiting at the end.
int ChooseRowsPerPiece(int iWidth, int iHeight, int iThreads)
{
    const std::size_t iRowBytes = 1 + 3 * static_cast<std::size_t>(iWidth);
    const std::size_t iTotal = iRowBytes * static_cast<std::size_t>(iHeight);
    if (iTotal <= kPieceBytes)
        return iHeight;
    const int iBySize = static_cast<int>(std::max<std::size_t>(1, kPieceBytes / iRowBytes));
    const int iByThreads = std::max(1, iHeight / (4 * iThreads));
    return std::min(iBySize, iByThreads);
}

} // namespace

TPngStatus WritePng(const std::string& fileName, int iWidth, int iHeight,
                    const std::uint32_t* pPixels, int iRowsPerPiece)
{
    // PNG has no empty picture, and a row must fit a PNG's size fields.
    if (iWidth < 1 || iHeight < 1 || pPixels == nullptr || iWidth > (1 << 29))
        return psCanNotWrite;
    const int iThreads = ResolveThreadCount(0);
    if (iRowsPerPiece < 1)
        iRowsPerPiece = ChooseRowsPerPiece(iWidth, iHeight, iThreads);
    // zlib takes at most 4 GiB at a time; a piece stays well below that.
    const std::size_t iMostRows = std::max<std::size_t>(
        1, (std::size_t{1} << 30) / (1 + 3 * static_cast<std::size_t>(iWidth)));
    iRowsPerPiece = static_cast<int>(std::min(
        {static_cast<std::size_t>(iRowsPerPiece), static_cast<std::size_t>(iHeight), iMostRows}));

    TAtomicFile file;
    if (!file.Open(fileName))
        return psCanNotCreate;
    png_structp pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    png_infop pInfo = pPng != nullptr ? png_create_info_struct(pPng) : nullptr;
    bool bWritten = false;
    if (pInfo != nullptr)
    {
        png_set_write_fn(pPng, &file, WriteToFile, FlushNothing);
        // The image data is compressed here rather than by libpng, which compresses on one
        // thread only; libpng still writes the file's structure. png_write_end would refuse a
        // file whose IDAT chunks it did not make itself, so the closing chunk is written as
        // the others are.
        bWritten = WriteHeader(pPng, pInfo, iWidth, iHeight);
        if (bWritten)
        {
            try
            {
                TImageData data(pPng, pPixels, iWidth, iHeight, iRowsPerPiece);
                bWritten = data.Write(iThreads);
            }
            catch (const std::exception&)
            {
                bWritten = false;
            }
        }
        bWritten = bWritten && WriteChunk(pPng, "IEND", nullptr, 0, nullptr, 0, nullptr, 0);
    }
    png_destroy_write_struct(&pPng, &pInfo);
    if (!bWritten || !file.Commit())
        return psCanNotWrite;
    return psWritten;
}
