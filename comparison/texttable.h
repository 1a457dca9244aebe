// Tables of text for compare and history: aligned columns for a terminal,
// Markdown to paste into an issue or a wiki, CSV for a spreadsheet.
#pragma once

#include <string>
#include <vector>

struct texttable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::vector<bool> right;  // columns aligned to the right (numbers)
};

// Columns padded to their widest cell, two blanks apart, no trailing blanks.
std::string astext(const texttable& t);

// A Markdown table; a '|' in a cell is escaped.
std::string asmarkdown(const texttable& t);

// RFC 4180 CSV: a header line, then a line per row, "\n" line ends.
std::string ascsv(const texttable& t);

// A field as CSV quotes it: as it is, or in double quotes with its double
// quotes doubled where it holds a comma, a quote or a line end.
std::string csvfield(const std::string& text);
