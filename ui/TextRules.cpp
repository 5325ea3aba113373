#include "ui/TextRules.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

EConvertError::EConvertError(const std::string& text)
    : std::runtime_error("'" + text + "' is not a valid floating point value")
{
}

namespace
{

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Converts a plain numeric text (optional sign, digits, '.', digits, exponent) that has already
// been checked. Values too large for a double become infinite, as strtod gives HUGE_VAL.
bool ConvertChecked(const std::string& number, double& dValue)
{
    std::size_t iFirst = 0;
    bool bNegative = false;
    if (!number.empty() && (number[0] == '+' || number[0] == '-'))
    {
        bNegative = number[0] == '-';
        iFirst = 1;
    }
    const char* pBegin = number.data() + iFirst;
    const char* pEnd = number.data() + number.size();
    double dMagnitude = 0.0;
    const auto result = std::from_chars(pBegin, pEnd, dMagnitude, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
    {
        // from_chars leaves the value alone on overflow and underflow; tell them apart by the
        // exponent's sign as strtod would (infinity or zero).
        const std::string tail(pBegin, pEnd);
        const auto iExp = tail.find_first_of("eE");
        const bool bTiny =
            iExp != std::string::npos && iExp + 1 < tail.size() && tail[iExp + 1] == '-';
        dMagnitude = bTiny ? 0.0 : HUGE_VAL;
    }
    else if (result.ec != std::errc() || result.ptr != pEnd)
        return false;
    dValue = bNegative ? -dMagnitude : dMagnitude;
    return true;
}

// Scans a number starting at position i: sign, digits, the separator and a fraction, and an
// exponent that counts only when a digit follows it. Appends what it took to out with '.' as
// separator and returns the position after it; iDigits receives the mantissa's digit count.
std::size_t ScanNumber(const std::string& text, std::size_t i, char cSeparator, std::string& out,
                       int& iDigits)
{
    iDigits = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        out += text[i++];
    while (i < text.size() && IsDigit(text[i]))
    {
        out += text[i++];
        ++iDigits;
    }
    if (i < text.size() && text[i] == cSeparator)
    {
        out += '.';
        ++i;
        while (i < text.size() && IsDigit(text[i]))
        {
            out += text[i++];
            ++iDigits;
        }
    }
    if (iDigits > 0 && i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            exponent += text[j++];
        if (j < text.size() && IsDigit(text[j]))
        {
            while (j < text.size() && IsDigit(text[j]))
                exponent += text[j++];
            out += exponent;
            i = j;
        }
    }
    return i;
}

double LenientNumber(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (IsBlank(text[i]) || text[i] == '\n' || text[i] == '\r'))
        ++i;
    std::string number;
    int iDigits = 0;
    ScanNumber(text, i, '.', number, iDigits);
    double dValue = 0.0;
    if (iDigits == 0 || !ConvertChecked(number, dValue))
        return 0.0;
    return dValue;
}

} // namespace

double LeadingNumber(const QString& text)
{
    return LenientNumber(text.toStdString());
}

double ReadNumberText(const QString& text)
{
    const std::string s = text.toStdString();
    if (s.find('.') != std::string::npos)
        return LenientNumber(s);

    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    std::string number;
    int iDigits = 0;
    i = ScanNumber(s, i, ',', number, iDigits);
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    double dValue = 0.0;
    if (iDigits == 0 || i != s.size() || !ConvertChecked(number, dValue) || !std::isfinite(dValue))
        throw EConvertError(s);
    return dValue;
}

QString FormatFixed(double dValue, int iDecimals)
{
    if (std::isnan(dValue))
        return QStringLiteral("NAN");
    if (std::isinf(dValue))
        return dValue > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    char buffer[64];
    std::to_chars_result result;
    if (std::fabs(dValue) >= 1e8)
        result =
            std::to_chars(buffer, buffer + sizeof buffer, dValue, std::chars_format::scientific, 7);
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, dValue, std::chars_format::fixed,
                               iDecimals);
    QString text = QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
    if (text == QStringLiteral("-0") || text.startsWith(QStringLiteral("-0.")))
    {
        // A value that rounds to zero shows without a sign.
        bool bAllZero = true;
        for (QChar c : text.mid(1))
            bAllZero = bAllZero && (c == u'0' || c == u'.');
        if (bAllZero)
            text.remove(0, 1);
    }
    text.replace(u'.', u',');
    text.replace(u'e', u'E');
    return text;
}

QString ShortenPath(const QString& path)
{
    if (path.size() < 50)
        return path;
    return path.left(7) + QStringLiteral(" ... ") + path.right(25);
}
