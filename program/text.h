// Numbers and text as the programs write them, in one place: a fixed number
// of decimals ("19.53"), the shortest form ("2", "0.5"), percentages, and
// text from outside (a record, a file name) made safe to show; and the one
// form of the numbers they read from a command line.
#pragma once

#include <string>
#include <string_view>

namespace kelva {

// value with this many decimals, as printf's "%.*f" writes it.
std::string fixed(double value, int decimals);

// value in its shortest form, as printf's "%g" writes it.
std::string shortest(double value);

// True when text is a number in decimal digits, with a fraction when
// fraction allows it ("2", "0.5"): no sign, no exponent, no hexadecimal,
// no inf or nan, no blanks, digits on both sides of the point.
bool decimal(const std::string& text, bool fraction);

// A fraction as a percentage with this many decimals: "12.3%".
std::string percent(double fraction, int decimals = 1);

// Text for one line of a terminal, a table's cell or a markup file: valid
// UTF-8 with nothing in it that a terminal acts on or that breaks a line.
// Each of these is written out visibly instead, in the C style:
//   line feed, carriage return, tab:        \n \r \t
//   other C0 controls, DEL:                 \x00 .. \x1f, \x7f
//   C1 controls (U+0080..U+009F), the bidirectional controls (U+061C,
//   U+200E, U+200F, U+202A..U+202E, U+2066..U+2069), the line and
//   paragraph separators (U+2028, U+2029), U+FFFE and U+FFFF:  \u0085 ...
//   each byte that is not part of valid UTF-8 (a stray continuation, an
//   overlong form, a surrogate, beyond U+10FFFF, a cut sequence): \xff ...
// Everything else, a backslash included, is kept as it is: the form is for
// reading, so "\x1b" typed as four characters looks like an escape shown.
std::string shown(std::string_view text);

// A value as a usage message quotes it: 'abc'.
std::string inquotes(const std::string& text);

// The columns text takes on a terminal: two for an East Asian wide or full
// width character, none for a mark, a format character or a joining jamo,
// one for anything else, by Unicode's tables (program/widths.h); text as
// shown() gives it.
size_t columns(std::string_view text);

}  // namespace kelva
