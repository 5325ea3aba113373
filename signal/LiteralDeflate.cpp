#include "signal/LiteralDeflate.h"

#include "base/KvAssert.h"

#include <algorithm>
#include <cstring>

namespace
{
// Input bytes per block: the most a stored block holds, so that any block can be stored.
constexpr std::size_t kBlockBytes = 65535;
// The literal alphabet used: the 256 byte values and the end of the block.
constexpr int kLiterals = 257;
constexpr int kEndOfBlock = 256;
// Deflate's longest literal code and longest code-length code.
constexpr int kLongestLiteral = 15;
constexpr int kLongestLength = 7;
// The code-length alphabet: lengths 0 to 15 (the repeat codes 16 to 18 are not used).
constexpr int kLengthSymbols = 19;
// The order in which the code-length code's own lengths are sent.
constexpr std::uint8_t kLengthOrder[kLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
// The lengths sent for each block: every literal's, then two distance codes of one bit each,
// which no literal-only block uses but which every decoder accepts.
constexpr int kSentLengths = kLiterals + 2;
// The most bits a block's header and a stored block's framing take.
constexpr std::size_t kStoredFramingBits = 3 + 7 + 32;

// Deflate's bit order: each value goes out least significant bit first, filling bytes from
// their least significant bit. Bits are gathered in a 64-bit word and stored eight bytes at a
// time; the bytes past the last whole one are overwritten later, so the output needs 8 bytes of
// room beyond what is written.
class TBitWriter
{
public:
    explicit TBitWriter(std::uint8_t* pOut) : m_pOut(pOut) {}

    // Adds up to 15 bits; at most three additions may follow a Flush.
    void Add(std::uint32_t iBits, int iCount)
    {
        m_iBuffer |= std::uint64_t{iBits} << m_iCount;
        m_iCount += iCount;
    }

    // Stores the whole bytes gathered, keeping fewer than 8 bits. At most 7 + 3 * 15 bits are
    // held, so the shift stays below the word's width.
    void Flush()
    {
        for (int i = 0; i < 8; ++i)
            m_pOut[i] = static_cast<std::uint8_t>(m_iBuffer >> (8 * i));
        const int iBytes = m_iCount / 8;
        m_pOut += iBytes;
        m_iBuffer >>= 8 * iBytes;
        m_iCount -= 8 * iBytes;
    }

    void Put(std::uint32_t iBits, int iCount)
    {
        Add(iBits, iCount);
        Flush();
    }

    // Pads with zero bits to a whole byte.
    void AlignToByte()
    {
        Flush();
        if (m_iCount > 0)
            ++m_pOut;
        m_iBuffer = 0;
        m_iCount = 0;
    }

    // Copies bytes as they are; only after AlignToByte.
    void PutBytes(const std::uint8_t* pData, std::size_t iBytes)
    {
        if (iBytes > 0)
            std::memcpy(m_pOut, pData, iBytes);
        m_pOut += iBytes;
    }

    std::uint8_t* End() const { return m_pOut; }

private:
    std::uint8_t* m_pOut;
    std::uint64_t m_iBuffer = 0;
    int m_iCount = 0;
};

// The lengths of a Huffman code for the symbols' counts, none longer than iLongest bits; a
// symbol never counted gets none. At least two symbols get a code, so that the code is complete,
// as decoders require. When the best code is too long, the counts are halved (rounding up) and
// the code built again: the counts grow more alike each time, and equal counts give a code of
// at most ceil(log2(iSymbols)) bits, which every caller's limit allows.
void BuildLengths(const std::uint32_t* pCounts, int iSymbols, int iLongest, std::uint8_t* pLengths)
{
    KV_ASSERT(iSymbols <= kLiterals);
    std::uint32_t aWeights[kLiterals];
    int iUsed = 0;
    for (int s = 0; s < iSymbols; ++s)
    {
        aWeights[s] = pCounts[s];
        iUsed += pCounts[s] > 0 ? 1 : 0;
    }
    for (int s = 0; s < iSymbols && iUsed < 2; ++s)
        if (aWeights[s] == 0)
        {
            aWeights[s] = 1;
            ++iUsed;
        }

    // The symbols with a weight, lightest first; then the two-queue construction, in which the
    // merged nodes come out in order of weight: nodes 0 .. iUsed - 1 are the sorted symbols,
    // the merged ones follow, and every node's parent comes after it.
    int aSymbols[kLiterals];
    std::uint64_t aNodeWeight[2 * kLiterals];
    int aParent[2 * kLiterals];
    int aDepth[2 * kLiterals];
    for (;;)
    {
        int iCount = 0;
        for (int s = 0; s < iSymbols; ++s)
            if (aWeights[s] > 0)
                aSymbols[iCount++] = s;
        std::stable_sort(aSymbols, aSymbols + iCount,
                         [&](int a, int b) { return aWeights[a] < aWeights[b]; });
        for (int i = 0; i < iCount; ++i)
            aNodeWeight[i] = aWeights[aSymbols[i]];
        int iLeaf = 0;
        int iMerged = iCount;
        int iNext = iCount;
        const auto TakeLightest = [&]
        {
            if (iLeaf < iCount && (iMerged == iNext || aNodeWeight[iLeaf] <= aNodeWeight[iMerged]))
                return iLeaf++;
            return iMerged++;
        };
        for (int k = 0; k < iCount - 1; ++k, ++iNext)
        {
            const int a = TakeLightest();
            const int b = TakeLightest();
            aNodeWeight[iNext] = aNodeWeight[a] + aNodeWeight[b];
            aParent[a] = iNext;
            aParent[b] = iNext;
        }
        const int iRoot = iNext - 1;
        aDepth[iRoot] = 0;
        int iDeepest = 0;
        for (int n = iRoot - 1; n >= 0; --n)
        {
            aDepth[n] = aDepth[aParent[n]] + 1;
            iDeepest = std::max(iDeepest, aDepth[n]);
        }
        if (iDeepest <= iLongest)
        {
            std::fill(pLengths, pLengths + iSymbols, std::uint8_t{0});
            for (int i = 0; i < iCount; ++i)
                pLengths[aSymbols[i]] = static_cast<std::uint8_t>(aDepth[i]);
            return;
        }
        for (int s = 0; s < iSymbols; ++s)
            if (aWeights[s] > 0)
                aWeights[s] = (aWeights[s] + 1) / 2;
    }
}

// The canonical codes for the lengths, bit-reversed for deflate's bit order.
void AssignCodes(const std::uint8_t* pLengths, int iSymbols, std::uint16_t* pCodes)
{
    int aPerLength[kLongestLiteral + 1] = {};
    for (int s = 0; s < iSymbols; ++s)
        ++aPerLength[pLengths[s]];
    aPerLength[0] = 0;
    std::uint32_t aNext[kLongestLiteral + 1] = {};
    std::uint32_t iCode = 0;
    for (int iBits = 1; iBits <= kLongestLiteral; ++iBits)
    {
        iCode = (iCode + static_cast<std::uint32_t>(aPerLength[iBits - 1])) << 1;
        aNext[iBits] = iCode;
    }
    for (int s = 0; s < iSymbols; ++s)
    {
        const int iBits = pLengths[s];
        if (iBits == 0)
            continue;
        const std::uint32_t iValue = aNext[iBits]++;
        std::uint32_t iReversed = 0;
        for (int b = 0; b < iBits; ++b)
            iReversed |= ((iValue >> b) & 1u) << (iBits - 1 - b);
        pCodes[s] = static_cast<std::uint16_t>(iReversed);
    }
}

void WriteStoredBlock(TBitWriter& out, const std::uint8_t* pData, std::size_t iBytes, bool bFinal)
{
    out.Put(bFinal ? 1u : 0u, 3);
    out.AlignToByte();
    const auto iLength = static_cast<std::uint32_t>(iBytes);
    const std::uint8_t aLengths[4] = {
        static_cast<std::uint8_t>(iLength), static_cast<std::uint8_t>(iLength >> 8),
        static_cast<std::uint8_t>(~iLength), static_cast<std::uint8_t>(~iLength >> 8)};
    out.PutBytes(aLengths, sizeof aLengths);
    out.PutBytes(pData, iBytes);
}

// One block of 1 to kBlockBytes bytes, coded with its own Huffman code, or stored when that
// would not be shorter.
void WriteBlock(TBitWriter& out, const std::uint8_t* pData, std::size_t iBytes, bool bFinal)
{
    std::uint32_t aCounts[kLiterals] = {};
    for (std::size_t i = 0; i < iBytes; ++i)
        ++aCounts[pData[i]];
    aCounts[kEndOfBlock] = 1;
    std::uint8_t aLengths[kSentLengths];
    BuildLengths(aCounts, kLiterals, kLongestLiteral, aLengths);
    aLengths[kLiterals] = 1;
    aLengths[kLiterals + 1] = 1;

    std::uint32_t aLengthCounts[kLengthSymbols] = {};
    for (const std::uint8_t iLength : aLengths)
        ++aLengthCounts[iLength];
    std::uint8_t aLengthLengths[kLengthSymbols];
    BuildLengths(aLengthCounts, kLengthSymbols, kLongestLength, aLengthLengths);

    std::size_t iBits = 3 + 5 + 5 + 4 + 3 * kLengthSymbols;
    for (const std::uint8_t iLength : aLengths)
        iBits += aLengthLengths[iLength];
    for (int s = 0; s < kLiterals; ++s)
        iBits += std::size_t{aCounts[s]} * aLengths[s];
    if (iBits >= kStoredFramingBits + 8 * iBytes)
    {
        WriteStoredBlock(out, pData, iBytes, bFinal);
        return;
    }

    // The header: final flag, dynamic codes, 257 literal codes, 2 distance codes, all 19
    // code-length lengths.
    out.Put((bFinal ? 1u : 0u) | 2u << 1, 3);
    out.Put(kLiterals - 257, 5);
    out.Put(2 - 1, 5);
    out.Put(kLengthSymbols - 4, 4);
    for (const std::uint8_t iSymbol : kLengthOrder)
        out.Put(aLengthLengths[iSymbol], 3);
    std::uint16_t aLengthCodes[kLengthSymbols] = {};
    AssignCodes(aLengthLengths, kLengthSymbols, aLengthCodes);
    for (const std::uint8_t iLength : aLengths)
        out.Put(aLengthCodes[iLength], aLengthLengths[iLength]);

    std::uint16_t aCodes[kLiterals] = {};
    AssignCodes(aLengths, kLiterals, aCodes);
    std::size_t i = 0;
    for (; i + 3 <= iBytes; i += 3)
    {
        out.Add(aCodes[pData[i]], aLengths[pData[i]]);
        out.Add(aCodes[pData[i + 1]], aLengths[pData[i + 1]]);
        out.Add(aCodes[pData[i + 2]], aLengths[pData[i + 2]]);
        out.Flush();
    }
    for (; i < iBytes; ++i)
        out.Put(aCodes[pData[i]], aLengths[pData[i]]);
    out.Put(aCodes[kEndOfBlock], aLengths[kEndOfBlock]);
}
} // namespace

std::size_t LiteralDeflateBound(std::size_t iBytes)
{
    // Each block, and the empty stored block that may close the part, takes at most its bytes
    // and its framing, rounded up to whole bytes; then the writer's 8 bytes of room.
    const std::size_t iBlocks = iBytes / kBlockBytes + 2;
    return iBytes + iBlocks * ((kStoredFramingBits + 7) / 8) + 8;
}

std::size_t LiteralDeflate(const std::uint8_t* pData, std::size_t iBytes, bool bLast,
                           std::uint8_t* pOut)
{
    TBitWriter out(pOut);
    for (std::size_t iDone = 0; iDone < iBytes;)
    {
        const std::size_t iBlock = std::min(kBlockBytes, iBytes - iDone);
        WriteBlock(out, pData + iDone, iBlock, bLast && iDone + iBlock == iBytes);
        iDone += iBlock;
    }
    // The stream's end needs a final block even without data; a part that does not end it
    // closes with an empty stored block, which leaves it on a byte boundary.
    if (!bLast || iBytes == 0)
        WriteStoredBlock(out, nullptr, 0, bLast);
    out.AlignToByte();
    return static_cast<std::size_t>(out.End() - pOut);
}
