// Windows gives a program its arguments as one command line, which the C
// library's startup code splits into words again.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kelva {

// argv as one command line that the C library's startup code splits back
// into the same words: quotes around words with blanks or quotes, and
// backslashes doubled where they precede a quote.
inline std::string commandline(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) {
    if (!line.empty()) {
      line += ' ';
    }
    if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += a;
      continue;
    }
    line += '"';
    size_t slashes = 0;
    for (const char ch : a) {
      if (ch == '\\') {
        slashes++;
        continue;
      }
      line.append(ch == '"' ? 2 * slashes + 1 : slashes, '\\');
      slashes = 0;
      line += ch;
    }
    line.append(2 * slashes, '\\');
    line += '"';
  }
  return line;
}

}  // namespace kelva
