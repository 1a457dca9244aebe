// Tables of text for compare and history: aligned columns for a terminal,
// Markdown to paste into an issue or a wiki, CSV for a spreadsheet. Cells
// may hold anything a record holds; every writer makes it safe for its
// format first (program/text.h's shown(): control characters, escape
// sequences and bytes that are not UTF-8 written out as \x1b, \n, \u009b),
// so no cell reaches a terminal raw, breaks a row or becomes markup.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelva {

struct texttable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::vector<bool> right;  // columns aligned to the right (numbers)
};

// Columns padded to their widest cell, two blanks apart, no trailing blanks,
// "\n" line ends.
std::string astext(const texttable& t);

// The columns that compare's and history's text keeps to, for a terminal of
// the usual width.
constexpr size_t TEXT_WIDTH = 80;

// Lines of text (each ended by "\n", their cells as shown() gives them)
// within width columns: a line that takes more is broken at a blank that
// leaves a part within them (the last one after a comma or a semicolon
// that leaves its line at least half full, else the last one), the blanks
// at the break dropped, and goes on on the next line, indented four
// columns more than the line it continues (at most half the width); a word
// longer than its line's room is cut where the room ends, between
// characters. Lines within width stay as they are.
std::string fitted(std::string_view text, size_t width);

// A GitHub-flavoured Markdown table, each cell as markdowntext() has it.
std::string asmarkdown(const texttable& t);

// Text that Markdown renders as itself, for a table's cell, a heading or a
// list item: shown(), then a backslash before each character that could
// start markup inside a line (\ ` * _ ~ [ ] < > & | # $; an underscore
// between letters or digits, as in "x86_64", cannot and is left alone), so
// no emphasis, code, link, HTML tag, entity or cell boundary comes of it; a leading
// character that would start a block ("-", "+", "=", "1." ...) escaped too,
// and leading blanks written as &#32; so they make no code block.
std::string markdowntext(std::string_view text);

// CSV as RFC 4180 has it: a header line, then a line per row, every line
// ended by CRLF; each cell as csvfield() has it.
std::string ascsv(const texttable& t);

// The cells of one of those lines, as csvfield() has them, a comma apart
// (without its CRLF): for a writer whose table is too long to hold whole.
std::string csvcells(const std::vector<std::string>& row);

// A cell of CSV: shown() (so a field never holds a line end, a NUL or any
// other control character, and each row is one line); then, as OWASP
// advises against formula injection, a single quote before a cell that
// starts with '=', '+', '-' or '@' and a spreadsheet would evaluate, except
// a plain decimal number ("-1.5", "-2e3" stay numbers; a tab or carriage
// return at the start is already shown as "\t" or "\r"); then in double
// quotes, with its double quotes doubled, where it holds a comma, a
// semicolon (some locales' separator), a double quote, or starts or ends
// with a blank.
std::string csvfield(std::string_view text);

}  // namespace kelva
