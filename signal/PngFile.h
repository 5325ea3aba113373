#pragma once

#include <cstdint>
#include <string>

// How a picture's save ended: written, nothing could be created at the name, or the data did
// not get there (the name keeps what it held before).
enum TPngStatus
{
    psWritten,
    psCanNotCreate,
    psCanNotWrite
};

// Writes an iWidth by iHeight picture of 0xRRGGBB pixels (row-major, top row first) as an 8-bit
// RGB PNG file through TAtomicFile. The rows are compressed on every core, in pieces of
// iRowsPerPiece rows (chosen from the picture's size when not positive). Throws nothing.
TPngStatus WritePng(const std::string& fileName, int iWidth, int iHeight,
                    const std::uint32_t* pPixels, int iRowsPerPiece = 0);

// The encoders the picture benchmark sets side by side: the rows' deflate coder and whether the
// IDAT chunks are framed here (on the thread that compressed them) or by libpng (on the thread
// that writes).
enum TPngEncoder
{
    peLiteral,
    peZlibHuffmanOnly,
    peZlibFastest,
    peIsal1,
    peIsal2,
    peIsal1LibpngChunks,
    peZlibHuffmanOnlyLibpngChunks,
    peIsal2LibpngChunks,
    peEncoders
};
extern const char* const kPngEncoderNames[peEncoders];
TPngStatus WritePngWith(TPngEncoder encoder, const std::string& fileName, int iWidth, int iHeight,
                        const std::uint32_t* pPixels, int iRowsPerPiece = 0);
