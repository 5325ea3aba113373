#pragma once

#include "signal/Block.h"

#include <string>
#include <vector>

// The death-test pattern for a broken precondition of the block library: the start of the
// message the program prints, with the condition text matched literally (conditions contain
// "|", "(" and other characters that mean something in a pattern).
inline std::string AssertionText(const std::string& condition)
{
    std::string pattern = "Assertion failed: ";
    for (char c : condition)
    {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern + ", file ";
}

// A block holding the given values, and a block's values, for comparing with a table.
inline Block MakeBlock(const std::vector<double>& values)
{
    Block block(static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        block[static_cast<int>(i)] = values[i];
    return block;
}

inline std::vector<double> Values(const Block& block)
{
    return std::vector<double>(block.Data(), block.Data() + block.GetSize());
}
