#pragma once

#include <string>
#include <string_view>

// A real number as the program shows it: the shortest general form with up to 15 significant
// digits and the comma as decimal separator, whatever the C locale says. Fixed notation while
// the value has at most 15 integer digits and is at least 0,00001 in magnitude, otherwise an
// exponent: 0.5 -> "0,5", -32767 -> "-32767", 1e20 -> "1E20", 1.5e-7 -> "1,5E-7".
std::string ShortestFloatText(double dValue);

// The shortest text that reads back to the same number, in the C locale's form with a decimal
// point: for the command line's messages and the files it reads back, e.g. 0.5 -> "0.5".
std::string NumberText(double dValue);

// Reads the whole of text as one number in that form; a leading '+' is allowed ("+-1" and "++1"
// are not). "inf" and "nan" read too, so a caller that wants a finite value checks for it.
bool ParsePlainNumber(std::string_view text, double& dValue);
