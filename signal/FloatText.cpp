/*
 * Turns doubles into text and text back into doubles, independent of the locale. ShortestFloatText
 * rounds to 15 significant digits and writes a decimal comma, so its fractions do not pass
 * ParsePlainNumber, which takes a point. What NumberText writes for a finite value reads back
 * there as the same double.
 */
#include "signal/FloatText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace
{
constexpr int Precision = 15;
} // namespace

std::string ShortestFloatText(double dValue)
{
    if (std::isnan(dValue))
        return "NAN";
    if (std::isinf(dValue))
        return dValue > 0 ? "INF" : "-INF";
    if (dValue == 0.0)
        return "0";

    // 15 significant digits, correctly rounded, as d.dddddddddddddde+x; the exponent is taken
    // after rounding, so 999999999999999.9 counts as 1E15.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(dValue),
                                      std::chars_format::scientific, Precision - 1);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t iE = text.find('e');
    std::string digits;
    for (char c : text.substr(0, iE))
        if (c != '.')
            digits += c;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    // The exponent text carries a sign and at least two digits, such as +03, which atoi reads as
    // 3.
    const int iExponent = std::atoi(std::string(text.substr(iE + 1)).c_str());

    std::string out = dValue < 0 ? "-" : "";
    const int nDigits = static_cast<int>(digits.size());
    // Exponents -5 to 14 are written out: 0.00001234 gives 0,00001234, while 0.000001 gives 1E-6.
    if (iExponent >= Precision || iExponent < -5)
    {
        out += digits[0];
        if (nDigits > 1)
            out += ',' + digits.substr(1);
        out += 'E' + std::to_string(iExponent);
    }
    else if (iExponent >= 0)
    {
        // 1234.5 has digits 12345 and exponent 3, so four digits precede the comma; 1200 kept only
        // 12 and gets two zeros back.
        const auto iInteger = static_cast<std::size_t>(iExponent + 1);
        if (digits.size() <= iInteger)
            out += digits + std::string(iInteger - digits.size(), '0');
        else
            out += digits.substr(0, iInteger) + ',' + digits.substr(iInteger);
    }
    else
    {
        out += "0," + std::string(static_cast<std::size_t>(-iExponent - 1), '0') + digits;
    }
    return out;
}

std::string NumberText(double dValue)
{
    char text[32];
    const auto [pEnd, error] = std::to_chars(text, text + sizeof text, dValue);
    return error == std::errc() ? std::string(text, pEnd) : std::to_string(dValue);
}

bool ParsePlainNumber(std::string_view text, double& dValue)
{
    const char* pBegin = text.data();
    const char* pEnd = pBegin + text.size();
    // from_chars reads a "-" but not a "+"; a leading "+" still makes a plain number.
    if (pBegin != pEnd && *pBegin == '+')
    {
        ++pBegin;
        // Without this test "+-5" would pass as -5.
        if (pBegin != pEnd && (*pBegin == '-' || *pBegin == '+'))
            return false;
    }
    if (pBegin == pEnd)
        return false;
    const auto [pStop, error] = std::from_chars(pBegin, pEnd, dValue, std::chars_format::general);
    // The whole text must be consumed: "1,5" stops at the comma and fails, though dValue is by
    // then 1.
    return error == std::errc() && pStop == pEnd;
}
