#pragma once

#include <QString>

#include <stdexcept>
#include <string>

// The conversion error of the number rule: an edit held no number. Whatever command read the
// edit is abandoned and the standard error box shows the message.
class EConvertError : public std::runtime_error
{
public:
    explicit EConvertError(const std::string& text);
};

// The number rule of every edit in the program: a text with a point is read leniently (the
// longest numeric prefix, 0 when there is none; never fails); any other text strictly with the
// comma as decimal separator, throwing EConvertError when it is not a number.
double ReadNumberText(const QString& text);

// The leading number of a text, read like the C library's strtod in the "C" locale: blanks
// skipped, the longest prefix of sign, digits, point, fraction and exponent; 0 when none.
double LeadingNumber(const QString& text);

// A number in fixed notation with iDecimals decimals and the comma as decimal separator,
// whatever the user's locale; values with more than eight integer digits switch to an
// exponent, as an eight-digit precision allows no more.
QString FormatFixed(double dValue, int iDecimals);

// A path of 50 characters or more shortened for a caption: its first 7 characters, " ... " and
// its last 25.
QString ShortenPath(const QString& path);
