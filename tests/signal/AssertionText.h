#pragma once

#include <string>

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
