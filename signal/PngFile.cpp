#include "signal/PngFile.h"

#include "base/AtomicFile.h"
#include "base/Parallel.h"

#include <isa-l/igzip_lib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// A spectrum picture is mostly noise-like texture with few long repeats. Its rows go without
// filters to ISA-L's igzip at level 2, which finds what repeats there are and gives each block a
// Huffman code of its own: several times faster than zlib's fastest level or its Huffman-only
// coding and smaller than either, so that writing a long source's picture stays small beside the
// analysis that made it.
constexpr int kDeflateLevel = 2;
constexpr std::size_t kLevelBufferBytes = ISAL_DEF_LVL2_DEFAULT;

// The rows are compressed in pieces of about this many filtered bytes, each on its own, so that
// every core can take some; a picture of at most one piece is written on the calling thread.
constexpr std::size_t kPieceBytes = std::size_t{4} << 20;

// The zlib stream's check value, which ends the last piece's data.
constexpr std::size_t kCheckBytes = 4;

// What a chunk adds to its data: its length and name before it, its CRC after it.
constexpr std::size_t kChunkFraming = 12;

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

// One IDAT chunk of compressed data.
bool WriteImageChunk(png_structp pPng, const png_byte* pData, std::size_t iBytes)
{
    if (setjmp(png_jmpbuf(pPng)))
        return false;
    png_write_chunk(pPng, reinterpret_cast<png_const_bytep>("IDAT"), pData, iBytes);
    return true;
}

// Where a compressing thread's own write struct puts the chunks it frames: the free part of a
// piece's buffer.
struct TChunkSink
{
    png_byte* pNext;
    std::size_t iRoom;
};

void WriteToMemory(png_structp pPng, png_bytep pData, png_size_t iBytes)
{
    auto* pSink = static_cast<TChunkSink*>(png_get_io_ptr(pPng));
    if (iBytes > pSink->iRoom)
        png_error(pPng, "chunk buffer too small");
    std::memcpy(pSink->pNext, pData, iBytes);
    pSink->pNext += iBytes;
    pSink->iRoom -= iBytes;
}

// The IDAT chunk of iBytes at pData, framed by pFramer into pOut, which has room for iRoom
// bytes; the chunk's size, or 0 when it does not fit.
std::size_t FrameImageChunk(png_structp pFramer, const png_byte* pData, std::size_t iBytes,
                            png_byte* pOut, std::size_t iRoom)
{
    TChunkSink sink{pOut, iRoom};
    png_set_write_fn(pFramer, &sink, WriteToMemory, FlushNothing);
    if (setjmp(png_jmpbuf(pFramer)))
        return 0;
    png_write_chunk(pFramer, reinterpret_cast<png_const_bytep>("IDAT"), pData, iBytes);
    return iRoom - sink.iRoom;
}

// The closing chunk.
bool WriteEnd(png_structp pPng)
{
    if (setjmp(png_jmpbuf(pPng)))
        return false;
    png_write_chunk(pPng, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    return true;
}

// A buffer for one piece's chunk or compressed data, kept for the next piece once it is
// written, so that the compression does not fault in fresh memory for every piece.
struct TDataBuffer
{
    std::unique_ptr<png_byte[]> pBytes;
    std::size_t iCapacity = 0;
};

// A piece of whole rows, deflated on its own into a part of the one zlib stream: the first
// piece begins with the stream's header, every piece but the last ends on a byte boundary
// without the final-block mark (a full flush), so that the parts read as one stream when put
// one after the other. Each piece becomes one IDAT chunk, framed by libpng. Every piece but the
// last is framed by the thread that compressed it, so that the chunk's CRC is computed there
// and the writing thread only sends the bytes; the last one's data ends with the check value of
// every piece's rows, known only when it is written, and the writing thread frames it then.
struct TPiece
{
    // The framed chunk, or the last piece's compressed data with room for the check value.
    TDataBuffer buffer;
    std::size_t iBytes = 0;
    bool bFramed = false;
    uLong iAdler = 0;
    uLong iRawBytes = 0;
    bool bDone = false;
    bool bFailed = false;
};

// What each compressing thread keeps from piece to piece: the filtered rows, the encoder's work
// space and output, and the write struct that frames its chunks.
class TCoder
{
public:
    TCoder() = default;
    ~TCoder()
    {
        if (pFramer != nullptr)
            png_destroy_write_struct(&pFramer, nullptr);
    }
    TCoder(const TCoder&) = delete;
    TCoder& operator=(const TCoder&) = delete;

    std::vector<png_byte> raw;
    std::unique_ptr<std::uint8_t[]> pLevelBuffer;
    TDataBuffer deflated;
    png_structp pFramer = nullptr;
};

// Makes buffer hold at least iBytes.
void Reserve(TDataBuffer& buffer, std::size_t iBytes)
{
    if (buffer.iCapacity < iBytes)
    {
        buffer.pBytes = std::make_unique_for_overwrite<png_byte[]>(iBytes);
        buffer.iCapacity = iBytes;
    }
}

// Room for a piece of iBytes filtered bytes: igzip falls back to stored blocks of at most 65535
// bytes, 5 bytes of framing each, when its code would take more; beyond them the stream's
// header, a flush's empty block and the check value need a few bytes.
std::size_t PieceRoom(std::size_t iBytes)
{
    return iBytes + 5 * (iBytes / 65535 + 2) + 64;
}

// Filters (type 0, nothing to do but the type byte) and deflates the rows iFirst .. iEnd - 1
// for piece, which begins the zlib stream when bFirst and ends it when bLast, and frames them
// as its chunk unless bLast. Throws nothing.
void CompressPiece(const std::uint32_t* pPixels, int iWidth, int iFirst, int iEnd, bool bFirst,
                   bool bLast, TCoder& coder, TPiece& piece) noexcept
{
    const std::size_t iColumns = static_cast<std::size_t>(iWidth);
    const std::size_t iRowBytes = 1 + 3 * iColumns;
    const std::size_t iBytes = static_cast<std::size_t>(iEnd - iFirst) * iRowBytes;
    try
    {
        std::vector<png_byte>& raw = coder.raw;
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
        const std::size_t iCapacity = PieceRoom(iBytes);
        TDataBuffer& output = bLast ? piece.buffer : coder.deflated;
        Reserve(output, iCapacity);
        if (!coder.pLevelBuffer)
            coder.pLevelBuffer = std::make_unique<std::uint8_t[]>(kLevelBufferBytes);

        // A picture of one piece is a whole zlib stream from the encoder, check value and all;
        // otherwise the encoder writes the header before the first piece, and the check value
        // of the whole is put after the last one when it is written.
        isal_zstream stream;
        isal_deflate_stateless_init(&stream);
        stream.level = kDeflateLevel;
        stream.level_buf = coder.pLevelBuffer.get();
        stream.level_buf_size = static_cast<std::uint32_t>(kLevelBufferBytes);
        stream.gzip_flag = bFirst ? IGZIP_ZLIB : IGZIP_DEFLATE;
        stream.flush = bLast ? NO_FLUSH : FULL_FLUSH;
        stream.end_of_stream = bLast ? 1 : 0;
        stream.next_in = raw.data();
        stream.avail_in = static_cast<std::uint32_t>(iBytes);
        stream.next_out = output.pBytes.get();
        stream.avail_out = static_cast<std::uint32_t>(iCapacity - kCheckBytes);
        if (isal_deflate_stateless(&stream) != COMP_OK || stream.avail_in != 0)
        {
            piece.bFailed = true;
            return;
        }
        piece.iBytes = stream.total_out;
        if (!bLast)
        {
            if (coder.pFramer == nullptr)
                coder.pFramer =
                    png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
            const std::size_t iChunkRoom = kChunkFraming + piece.iBytes;
            Reserve(piece.buffer, iChunkRoom);
            piece.iBytes = coder.pFramer == nullptr
                               ? 0
                               : FrameImageChunk(coder.pFramer, output.pBytes.get(), piece.iBytes,
                                                 piece.buffer.pBytes.get(), iChunkRoom);
            if (piece.iBytes == 0)
            {
                piece.bFailed = true;
                return;
            }
            piece.bFramed = true;
        }
        piece.iAdler = isal_adler32(1, raw.data(), iBytes);
        piece.iRawBytes = static_cast<uLong>(iBytes);
    }
    catch (...)
    {
        piece.bFailed = true;
    }
}

// Compresses the rows in pieces of iRowsPerPiece on up to iThreads threads while the calling
// thread writes the finished ones in order as IDAT chunks. No more than a few pieces per thread
// wait to be written at any time, so that a slow file does not gather the whole compressed
// picture in memory. Returns false when a piece could not be compressed or a chunk not written.
class TImageData
{
public:
    TImageData(png_structp pPng, TAtomicFile& file, const std::uint32_t* pPixels, int iWidth,
               int iHeight, int iRowsPerPiece)
        : m_pPng(pPng), m_File(file), m_pPixels(pPixels), m_iWidth(iWidth), m_iHeight(iHeight),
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
        m_iAhead = 4 * static_cast<std::size_t>(std::max(iHelpers, 1));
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
        return bWritten;
    }

private:
    // Takes unclaimed pieces one at a time until none is left or the writing has stopped; the
    // calling thread (bWriter) also writes what has finished after each of its pieces, and
    // false means that writing failed.
    bool Compress(bool bWriter)
    {
        TCoder coder;
        for (;;)
        {
            std::size_t iPiece = 0;
            TPiece done;
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                m_Room.wait(lock, [&] { return m_bStopped || m_iClaimed < m_iWritten + m_iAhead; });
                if (m_bStopped || m_iClaimed == m_Pieces.size())
                    return true;
                iPiece = m_iClaimed++;
                if (!m_Spare.empty())
                {
                    done.buffer = std::move(m_Spare.back());
                    m_Spare.pop_back();
                }
            }
            const int iFirst = static_cast<int>(iPiece) * m_iRowsPerPiece;
            const int iEnd = std::min(m_iHeight, iFirst + m_iRowsPerPiece);
            CompressPiece(m_pPixels, m_iWidth, iFirst, iEnd, iPiece == 0,
                          iPiece + 1 == m_Pieces.size(), coder, done);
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
        {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            m_bStopped = true;
        }
        m_Room.notify_all();
    }

    // Writes the finished pieces that are next in order; with bAll, waits for every piece.
    bool WriteFinished(bool bAll)
    {
        while (m_iWritten < m_Pieces.size())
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
            if (piece.bFailed || !WritePiece(piece))
                return false;
            {
                const std::lock_guard<std::mutex> lock(m_Mutex);
                ++m_iWritten;
                try
                {
                    m_Spare.push_back(std::move(piece.buffer));
                }
                catch (...)
                {
                    // The buffer is freed instead of kept; the next piece makes its own.
                }
            }
            m_Room.notify_one();
        }
        return true;
    }

    // Sends the piece's chunk; the last piece's is framed here, and when there are several
    // pieces its data ends with the check value of the whole stream, joined from the pieces'.
    bool WritePiece(TPiece& piece)
    {
        m_iAdler = m_iWritten == 0 ? piece.iAdler
                                   : adler32_combine(m_iAdler, piece.iAdler,
                                                     static_cast<z_off_t>(piece.iRawBytes));
        png_byte* pBytes = piece.buffer.pBytes.get();
        if (piece.bFramed)
            return m_File.Write(pBytes, piece.iBytes);
        if (m_iWritten > 0)
        {
            png_save_uint_32(pBytes + piece.iBytes, static_cast<png_uint_32>(m_iAdler));
            piece.iBytes += kCheckBytes;
        }
        return WriteImageChunk(m_pPng, pBytes, piece.iBytes);
    }

    png_structp m_pPng;
    TAtomicFile& m_File;
    const std::uint32_t* m_pPixels;
    int m_iWidth;
    int m_iHeight;
    int m_iRowsPerPiece;
    // Guarded by m_Mutex: the pieces' results, how many are claimed and written, the buffers
    // free for the next pieces, and the stop.
    std::mutex m_Mutex;
    std::condition_variable m_Finished;
    std::condition_variable m_Room;
    std::vector<TPiece> m_Pieces;
    std::size_t m_iClaimed = 0;
    std::size_t m_iWritten = 0;
    std::size_t m_iAhead = 1;
    std::vector<TDataBuffer> m_Spare;
    bool m_bStopped = false;
    // The writer's own: the combined check value of the pieces written.
    uLong m_iAdler = 1;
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
    // The encoder takes less than 4 GiB at a time and a chunk holds less than 2 GiB; a piece
    // stays well below both.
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
        // thread only; libpng frames each piece as a chunk of its own and writes the header and
        // the closing chunk (png_write_end would refuse a file whose image data it did not
        // compress itself).
        bWritten = WriteHeader(pPng, pInfo, iWidth, iHeight);
        if (bWritten)
        {
            try
            {
                TImageData data(pPng, file, pPixels, iWidth, iHeight, iRowsPerPiece);
                bWritten = data.Write(iThreads);
            }
            catch (const std::exception&)
            {
                bWritten = false;
            }
        }
        bWritten = bWritten && WriteEnd(pPng);
    }
    png_destroy_write_struct(&pPng, &pInfo);
    if (!bWritten || !file.Commit())
        return psCanNotWrite;
    return psWritten;
}
