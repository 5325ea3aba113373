#include "signal/PngFile.h"

#include "base/AtomicFile.h"
#include "base/Parallel.h"
#include "signal/LiteralDeflate.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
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

const char* const kPngEncoderNames[peEncoders] = {"literal",
                                                  "zlib_huffman_only",
                                                  "zlib_fastest",
                                                  "isal_1",
                                                  "isal_2",
                                                  "isal_1_libpng_chunks",
                                                  "zlib_huffman_only_libpng_chunks",
                                                  "isal_2_libpng_chunks"};

namespace
{

// A spectrum picture is mostly noise-like texture that string matching gains little on: Huffman
// coding alone, without row filters, writes it many times faster than zlib's default level with
// adaptive filters, and a little smaller, so that writing a long source's picture stays small
// beside the analysis that made it. LiteralDeflate does that coding faster than zlib does.

// The rows are compressed in pieces of about this many filtered bytes, each on its own, so that
// every core can take some; a picture of at most one piece is written on the calling thread.
constexpr std::size_t kPieceBytes = std::size_t{4} << 20;

// Each piece becomes one IDAT chunk, built whole by the thread that compressed it: the length
// and name before the data, room for the stream's check value (the last piece's) and the CRC
// after it, so that the writing thread only sends it.
constexpr std::size_t kChunkHead = 8;
constexpr std::size_t kChunkTail = 8;

// The zlib stream's header: deflate with a 32 KiB window, fastest level, check bits so that the
// two bytes read as a multiple of 31. (A literal-only stream refers back to nothing, so any
// window would do.)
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

// The closing chunk.
bool WriteEnd(png_structp pPng)
{
    if (setjmp(png_jmpbuf(pPng)))
        return false;
    png_write_chunk(pPng, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    return true;
}

// One IDAT chunk framed by libpng.
bool WriteDataChunk(png_structp pPng, const png_byte* pData, std::size_t iBytes)
{
    if (setjmp(png_jmpbuf(pPng)))
        return false;
    png_write_chunk(pPng, reinterpret_cast<png_const_bytep>("IDAT"), pData, iBytes);
    return true;
}

bool LibpngChunks(TPngEncoder encoder)
{
    return encoder == peIsal1LibpngChunks || encoder == peZlibHuffmanOnlyLibpngChunks ||
           encoder == peIsal2LibpngChunks;
}

// Each compressing thread's own: the filtered rows and the coders' state.
struct TCoder
{
    explicit TCoder(TPngEncoder e) : encoder(e) {}
    ~TCoder()
    {
        if (bZlib)
            deflateEnd(&zlib);
    }
    TCoder(const TCoder&) = delete;
    TCoder& operator=(const TCoder&) = delete;
    TPngEncoder encoder;
    std::vector<png_byte> raw;
    z_stream zlib = {};
    bool bZlib = false;
    std::vector<std::uint8_t> levelBuffer;
};

// Deflates iBytes of raw into pOut (iRoom bytes) as a part of one stream; 0 on failure.
std::size_t DeflatePart(TCoder& coder, std::size_t iBytes, bool bLast, png_byte* pOut,
                        std::size_t iRoom)
{
    png_byte* pIn = coder.raw.data();
    switch (coder.encoder)
    {
    case peLiteral:
        return LiteralDeflate(pIn, iBytes, bLast, pOut);
    case peZlibHuffmanOnly:
    case peZlibHuffmanOnlyLibpngChunks:
    case peZlibFastest:
    {
        if (!coder.bZlib)
        {
            const bool bHuffman = coder.encoder != peZlibFastest;
            if (deflateInit2(&coder.zlib, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8,
                             bHuffman ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY) != Z_OK)
                return 0;
            coder.bZlib = true;
        }
        else if (deflateReset(&coder.zlib) != Z_OK)
            return 0;
        coder.zlib.next_in = pIn;
        coder.zlib.avail_in = static_cast<uInt>(iBytes);
        coder.zlib.next_out = pOut;
        coder.zlib.avail_out = static_cast<uInt>(iRoom);
        const int iResult = deflate(&coder.zlib, bLast ? Z_FINISH : Z_FULL_FLUSH);
        if (iResult != (bLast ? Z_STREAM_END : Z_OK) || coder.zlib.avail_in != 0)
            return 0;
        return iRoom - coder.zlib.avail_out;
    }
    case peIsal1:
    case peIsal1LibpngChunks:
    case peIsal2:
    case peIsal2LibpngChunks:
    {
        const bool bTwo = coder.encoder == peIsal2 || coder.encoder == peIsal2LibpngChunks;
        const std::size_t iLevelBytes = bTwo ? ISAL_DEF_LVL2_DEFAULT : ISAL_DEF_LVL1_DEFAULT;
        if (coder.levelBuffer.size() != iLevelBytes)
            coder.levelBuffer.resize(iLevelBytes);
        isal_zstream stream;
        isal_deflate_stateless_init(&stream);
        stream.level = bTwo ? 2 : 1;
        stream.level_buf = coder.levelBuffer.data();
        stream.level_buf_size = static_cast<std::uint32_t>(iLevelBytes);
        stream.next_in = pIn;
        stream.avail_in = static_cast<std::uint32_t>(iBytes);
        stream.next_out = pOut;
        stream.avail_out = static_cast<std::uint32_t>(iRoom);
        stream.flush = bLast ? NO_FLUSH : FULL_FLUSH;
        stream.end_of_stream = bLast ? 1 : 0;
        if (isal_deflate_stateless(&stream) != COMP_OK || stream.avail_in != 0)
            return 0;
        return stream.total_out;
    }
    case peEncoders:
        break;
    }
    return 0;
}

std::size_t DeflateRoom(TPngEncoder encoder, std::size_t iBytes)
{
    if (encoder == peLiteral)
        return LiteralDeflateBound(iBytes);
    // zlib's bound for a raw stream, and the empty stored block of a full flush.
    if (encoder == peZlibHuffmanOnly || encoder == peZlibHuffmanOnlyLibpngChunks ||
        encoder == peZlibFastest)
        return iBytes + (iBytes >> 12) + (iBytes >> 14) + (iBytes >> 25) + 16;
    // Stored blocks of at most 65535 bytes with 5 bytes of framing each, a closing empty block,
    // and some slack for a block header beyond that.
    return iBytes + 5 * (iBytes / 65535 + 2) + 1024;
}

void PutBigEndian(png_byte* p, std::uint32_t iValue)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<png_byte>(iValue >> (24 - 8 * i));
}

// A buffer for one piece's chunk, kept for the next piece once its chunk is written, so that
// the compression does not fault in fresh memory for every piece.
struct TChunkBuffer
{
    std::unique_ptr<png_byte[]> pBytes;
    std::size_t iCapacity = 0;
};

// A piece of whole rows, deflated on its own into a part of the one zlib stream: every piece
// but the last ends on a byte boundary without the final-block mark, so that the parts read as
// one stream when put one after the other. The chunk's length and CRC are filled in when it is
// written, as the last piece's data ends with the check value of every piece before it.
struct TPiece
{
    TChunkBuffer buffer;
    // The zlib data: kChunkHead bytes into the buffer.
    std::size_t iData = 0;
    // The CRC of the chunk's name and data so far.
    uLong iCrc = 0;
    uLong iAdler = 0;
    uLong iRawBytes = 0;
    bool bDone = false;
    bool bFailed = false;
};

// Filters (type 0, nothing to do but the type byte) and deflates the rows iFirst .. iEnd - 1
// into piece's chunk, which begins the zlib stream when bFirst and ends it when bLast; raw is
// the caller's buffer for the filtered rows. Throws nothing.
void CompressPiece(const std::uint32_t* pPixels, int iWidth, int iFirst, int iEnd, bool bFirst,
                   bool bLast, TCoder& coder, TPiece& piece) noexcept
{
    std::vector<png_byte>& raw = coder.raw;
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
        const std::size_t iBound = DeflateRoom(coder.encoder, iBytes);
        const std::size_t iHeader = bFirst ? sizeof kZlibHeader : 0;
        const std::size_t iCapacity = kChunkHead + iHeader + iBound + kChunkTail;
        TChunkBuffer& buffer = piece.buffer;
        if (buffer.iCapacity < iCapacity)
        {
            buffer.pBytes = std::make_unique_for_overwrite<png_byte[]>(iCapacity);
            buffer.iCapacity = iCapacity;
        }
        png_byte* pName = buffer.pBytes.get() + 4;
        std::memcpy(pName, "IDAT", 4);
        png_byte* pData = pName + 4;
        std::memcpy(pData, kZlibHeader, iHeader);
        const std::size_t iDeflated = DeflatePart(coder, iBytes, bLast, pData + iHeader, iBound);
        if (iDeflated == 0)
        {
            piece.bFailed = true;
            return;
        }
        piece.iData = iHeader + iDeflated;
        const bool bIsal = coder.encoder == peIsal1 || coder.encoder == peIsal2 ||
                           coder.encoder == peIsal1LibpngChunks ||
                           coder.encoder == peIsal2LibpngChunks;
        if (!LibpngChunks(coder.encoder))
            piece.iCrc =
                bIsal ? crc32_gzip_refl(0, pName, 4 + piece.iData)
                      : crc32(crc32(0, nullptr, 0), pName, static_cast<uInt>(4 + piece.iData));
        piece.iAdler = bIsal
                           ? isal_adler32(1, raw.data(), iBytes)
                           : adler32(adler32(0, nullptr, 0), raw.data(), static_cast<uInt>(iBytes));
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
    TImageData(TPngEncoder encoder, png_structp pPng, TAtomicFile& file,
               const std::uint32_t* pPixels, int iWidth, int iHeight, int iRowsPerPiece)
        : m_Encoder(encoder), m_pPng(pPng), m_File(file), m_pPixels(pPixels), m_iWidth(iWidth),
          m_iHeight(iHeight), m_iRowsPerPiece(iRowsPerPiece),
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
        TCoder coder(m_Encoder);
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

    // Completes the piece's chunk (the last one's data ends with the check value of the whole
    // stream) and sends it.
    bool WritePiece(TPiece& piece)
    {
        m_iAdler = m_iWritten == 0 ? piece.iAdler
                                   : adler32_combine(m_iAdler, piece.iAdler,
                                                     static_cast<z_off_t>(piece.iRawBytes));
        png_byte* pChunk = piece.buffer.pBytes.get();
        png_byte* pEnd = pChunk + kChunkHead + piece.iData;
        if (m_iWritten + 1 == m_Pieces.size())
        {
            PutBigEndian(pEnd, static_cast<std::uint32_t>(m_iAdler));
            piece.iCrc = crc32(piece.iCrc, pEnd, 4);
            piece.iData += 4;
            pEnd += 4;
        }
        if (LibpngChunks(m_Encoder))
            return WriteDataChunk(m_pPng, pChunk + kChunkHead, piece.iData);
        PutBigEndian(pChunk, static_cast<std::uint32_t>(piece.iData));
        PutBigEndian(pEnd, static_cast<std::uint32_t>(piece.iCrc));
        return m_File.Write(pChunk, kChunkHead + piece.iData + 4);
    }

    TPngEncoder m_Encoder;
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
    std::vector<TChunkBuffer> m_Spare;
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
    return WritePngWith(peLiteral, fileName, iWidth, iHeight, pPixels, iRowsPerPiece);
}

TPngStatus WritePngWith(TPngEncoder encoder, const std::string& fileName, int iWidth, int iHeight,
                        const std::uint32_t* pPixels, int iRowsPerPiece)
{
    // PNG has no empty picture, and a row must fit a PNG's size fields.
    if (iWidth < 1 || iHeight < 1 || pPixels == nullptr || iWidth > (1 << 29))
        return psCanNotWrite;
    const int iThreads = ResolveThreadCount(0);
    if (iRowsPerPiece < 1)
        iRowsPerPiece = ChooseRowsPerPiece(iWidth, iHeight, iThreads);
    // zlib takes at most 4 GiB at a time and a chunk holds less than 2 GiB; a piece stays well
    // below both.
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
        // The image data is compressed and its chunks made here rather than by libpng, which
        // compresses on one thread only; libpng still writes the header and the closing chunk
        // (png_write_end would refuse a file whose IDAT chunks it did not make itself).
        bWritten = WriteHeader(pPng, pInfo, iWidth, iHeight);
        if (bWritten)
        {
            try
            {
                TImageData data(encoder, pPng, file, pPixels, iWidth, iHeight, iRowsPerPiece);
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
