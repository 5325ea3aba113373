#include "signal/LiteralDeflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using TBytes = std::vector<std::uint8_t>;

// The raw deflate stream inflated by zlib; empty and bOk false unless it ends exactly where the
// data ends.
TBytes Inflate(const TBytes& stream, std::size_t iExpected, bool& bOk)
{
    TBytes out(iExpected + 16);
    z_stream inflater = {};
    bOk = inflateInit2(&inflater, -MAX_WBITS) == Z_OK;
    if (!bOk)
        return {};
    inflater.next_in = const_cast<std::uint8_t*>(stream.data());
    inflater.avail_in = static_cast<uInt>(stream.size());
    inflater.next_out = out.data();
    inflater.avail_out = static_cast<uInt>(out.size());
    bOk = inflate(&inflater, Z_FINISH) == Z_STREAM_END && inflater.avail_in == 0;
    out.resize(out.size() - inflater.avail_out);
    inflateEnd(&inflater);
    return out;
}

// The data coded as consecutive parts cut at the given sizes (the last part takes the rest),
// each on its own into a buffer of exactly its bound, the parts put one after the other.
TBytes DeflateInParts(const TBytes& data, const std::vector<std::size_t>& cuts)
{
    TBytes stream;
    std::size_t iDone = 0;
    for (std::size_t p = 0; p <= cuts.size(); ++p)
    {
        const bool bLast = p == cuts.size();
        const std::size_t iBytes = bLast ? data.size() - iDone : cuts[p];
        TBytes out(LiteralDeflateBound(iBytes));
        const std::size_t iWritten = LiteralDeflate(data.data() + iDone, iBytes, bLast, out.data());
        EXPECT_LE(iWritten + 8, out.size()) << "part " << p;
        stream.insert(stream.end(), out.begin(),
                      out.begin() + static_cast<std::ptrdiff_t>(iWritten));
        iDone += iBytes;
    }
    return stream;
}

TBytes Noise(std::size_t iBytes, std::uint32_t iMask)
{
    TBytes data(iBytes);
    std::uint32_t iState = 99;
    for (std::uint8_t& b : data)
    {
        iState = iState * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>((iState >> 24) & iMask);
    }
    return data;
}

// Counts that each exceed the sum of the two before: the best code for them is 20 bits deep,
// beyond deflate's 15.
TBytes DeepCounts()
{
    TBytes data;
    std::size_t a = 1;
    std::size_t b = 2;
    for (int s = 0; s < 20; ++s)
    {
        data.insert(data.end(), a, static_cast<std::uint8_t>(s * 11));
        const std::size_t c = a + b + 1;
        a = b;
        b = c;
    }
    return data;
}

struct TCase
{
    std::string name;
    TBytes data;
    // Most output bytes per input byte this data must be coded in (1.01: stored, nearly).
    double dMostRatio;
};

class LiteralDeflateCases : public ::testing::TestWithParam<int>
{
public:
    static std::vector<TCase> Cases()
    {
        TBytes everyValue;
        for (int r = 0; r < 300; ++r)
            for (int v = 0; v < 256; ++v)
                everyValue.push_back(static_cast<std::uint8_t>(v));
        return {
            {"empty", {}, 100.0},
            {"one byte", {7}, 100.0},
            {"one value, blocks and a bit", TBytes(65535 * 2 + 1, 0xAB), 0.2},
            {"every value equally often", everyValue, 1.01},
            {"noise, stored", Noise(200001, 0xFF), 1.01},
            {"noise of four values", Noise(65534, 0x03), 0.3},
            {"noise of sixteen values, one block exactly", Noise(65535, 0x0F), 0.55},
            {"noise of sixteen values, a byte over a block", Noise(65536, 0x0F), 0.55},
            {"counts deeper than deflate's codes", DeepCounts(), 0.4},
        };
    }
};

TEST_P(LiteralDeflateCases, InflatesBackExactlyWholeAndInParts)
{
    const TCase c = Cases()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(c.name);
    const std::size_t n = c.data.size();
    // Whole; in three uneven parts; a part of each single byte first; empty parts among them.
    const std::vector<std::vector<std::size_t>> cutsList = {
        {}, {n / 3, n / 2 - n / 3}, {std::min<std::size_t>(n, 1)}, {0, n / 2, 0}};
    for (const std::vector<std::size_t>& cuts : cutsList)
    {
        const TBytes stream = DeflateInParts(c.data, cuts);
        bool bOk = false;
        const TBytes back = Inflate(stream, n, bOk);
        EXPECT_TRUE(bOk) << cuts.size() << " cuts";
        EXPECT_TRUE(back == c.data) << cuts.size() << " cuts";
        if (cuts.empty())
        {
            EXPECT_LE(static_cast<double>(stream.size()), c.dMostRatio * static_cast<double>(n) + 8)
                << stream.size() << " bytes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Data, LiteralDeflateCases,
                         ::testing::Range(0,
                                          static_cast<int>(LiteralDeflateCases::Cases().size())));

} // namespace
