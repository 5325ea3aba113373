#pragma once

#include <string>

// A real number as the program shows it: the shortest general form with up to 15 significant
// digits and the comma as decimal separator, whatever the C locale says. Fixed notation while
// the value has at most 15 integer digits and is at least 0,00001 in magnitude, otherwise an
// exponent: 0.5 -> "0,5", -32767 -> "-32767", 1e20 -> "1E20", 1.5e-7 -> "1,5E-7".
std::string ShortestFloatText(double dValue);
