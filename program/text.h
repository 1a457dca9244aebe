// Numbers as the programs write them, in one place: a fixed number of
// decimals ("19.53"), the shortest form ("2", "0.5") and percentages.
#pragma once

#include <string>

// value with this many decimals, as printf's "%.*f" writes it.
std::string fixed(double value, int decimals);

// value in its shortest form, as printf's "%g" writes it.
std::string shortest(double value);

// A fraction as a percentage with this many decimals: "12.3%".
std::string percent(double fraction, int decimals = 1);
