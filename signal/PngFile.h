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
