#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reading the files the program loads: a source sound, a block file. Only regular files are
// read, so that a FIFO or a device given as a source neither blocks the open nor streams forever;
// a front end that means to read a stream copies it into a file first (CopyStreamToFile).

// Opens a file for reading only when it is a regular file, without waiting on a FIFO. Returns
// the descriptor (the caller closes it) and the file's size, or -1.
int OpenRegularFile(const std::string& fileName, std::int64_t& iSize) noexcept;

// Why the system refuses to open fileName for reading: the errno of the failed open, or 0 when
// it opens (whatever it holds) or names nothing. For a message that ends in the system's reason.
int OpenForReadingError(const std::string& fileName) noexcept;

// Reads up to iBytes bytes at iOffset, going on after short and interrupted reads. Returns the
// bytes read before the file's end or a failed read.
std::size_t ReadAt(int fd, void* pData, std::size_t iBytes, std::int64_t iOffset) noexcept;

// Reads the whole of a regular file into text (a scene, a path's points). False when it would not
// open or read whole, with iError the system's reason (0 when it gave none). Runs out of memory
// as std::bad_alloc, with the file closed.
bool ReadRegularFileText(const std::string& fileName, std::string& text, int& iError);

// Writes all iBytes bytes, at *pOffset from the file's start or, with no offset, where the file
// stands, going on after short and interrupted writes. False when they did not all go, with
// errno saying why (EIO for a device that took nothing and gave no reason).
bool WriteAll(int fd, const void* pData, std::size_t iBytes,
              const std::uint64_t* pOffset = nullptr) noexcept;

// Where CopyStreamToFile stopped, when it failed.
enum TCopyFailure
{
    cfCreate, // no temporary file could be made in the folder
    cfRead,   // reading the stream failed
    cfWrite   // the temporary file did not take the data
};

// Copies everything fdStream gives until its end (a pipe, a FIFO, a terminal: anything read()
// takes from) into a new temporary file in folder that has no name, made with O_TMPFILE where
// the file system offers it and otherwise under a fresh name that is removed at once. A buffer
// of 1 MiB carries the data, so the stream is not held in memory. Returns the file's descriptor,
// open for reading and writing (the caller closes it; the file goes with its last descriptor),
// or -1 with errno saying why and eFailure saying where; fdStream stays open either way.
int CopyStreamToFile(int fdStream, const std::string& folder, TCopyFailure& eFailure) noexcept;
