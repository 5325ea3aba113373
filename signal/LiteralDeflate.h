#pragma once

#include <cstddef>
#include <cstdint>

// A deflate encoder that codes every byte as a literal, with a Huffman code of its own for each
// block of input: what zlib's Huffman-only strategy writes, about twice as fast, for data such
// as a spectrum picture's, where repeated strings are too rare to be worth searching for. A
// block whose code would not beat its bytes as they are is stored instead.
//
// The output is raw deflate (no zlib header or check value). A part that does not end the
// stream closes with an empty stored block, as zlib's sync flush does, so that it ends on a byte
// boundary and parts coded on their own, one after the other, read as one stream.

// The most bytes LiteralDeflate writes for iBytes bytes of input.
std::size_t LiteralDeflateBound(std::size_t iBytes);

// Codes iBytes bytes at pData into pOut, which has room for LiteralDeflateBound(iBytes) bytes,
// as a part of a stream that ends here when bLast. Returns the number of bytes written.
std::size_t LiteralDeflate(const std::uint8_t* pData, std::size_t iBytes, bool bLast,
                           std::uint8_t* pOut);
