#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reading the files the program loads: a source sound, a block file. Only regular files are
// read, so that a FIFO or a device given as a source neither blocks the open nor streams forever.

// Opens a file for reading only when it is a regular file, without waiting on a FIFO. Returns
// the descriptor (the caller closes it) and the file's size, or -1.
int OpenRegularFile(const std::string& fileName, std::int64_t& iSize) noexcept;

// Reads up to iBytes bytes at iOffset, going on after short and interrupted reads. Returns the
// bytes read before the file's end or a failed read.
std::size_t ReadAt(int fd, void* pData, std::size_t iBytes, std::int64_t iOffset) noexcept;
