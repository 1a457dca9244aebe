#include "comparison/texttable.h"

#include <algorithm>

namespace {

// The width of UTF-8 text on a terminal, one column a character.
size_t width(const std::string& s) {
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::string astext(const texttable& t) {
  std::vector<size_t> widths(t.header.size(), 0);
  const auto measure = [&](const std::vector<std::string>& row) {
    for (size_t c = 0; c < row.size() && c < widths.size(); c++) {
      widths[c] = std::max(widths[c], width(row[c]));
    }
  };
  measure(t.header);
  for (const auto& row : t.rows) {
    measure(row);
  }
  std::string text;
  const auto line = [&](const std::vector<std::string>& row) {
    std::string l;
    for (size_t c = 0; c < row.size() && c < widths.size(); c++) {
      const std::string pad(widths[c] - width(row[c]), ' ');
      const bool right = c < t.right.size() && t.right[c];
      l += (c == 0 ? "" : "  ") + (right ? pad + row[c] : row[c] + pad);
    }
    while (!l.empty() && l.back() == ' ') {
      l.pop_back();
    }
    text += l + "\n";
  };
  line(t.header);
  for (const auto& row : t.rows) {
    line(row);
  }
  return text;
}

std::string asmarkdown(const texttable& t) {
  const auto line = [](const std::vector<std::string>& row) {
    std::string l = "|";
    for (const std::string& cell : row) {
      std::string escaped;
      for (const char ch : cell) {
        escaped += ch == '|' ? std::string("\\|") : std::string(1, ch);
      }
      l += " " + escaped + " |";
    }
    return l + "\n";
  };
  std::string text = line(t.header) + "|";
  for (size_t c = 0; c < t.header.size(); c++) {
    text += c < t.right.size() && t.right[c] ? " ---: |" : " --- |";
  }
  text += "\n";
  for (const auto& row : t.rows) {
    text += line(row);
  }
  return text;
}

std::string csvfield(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    return text;
  }
  std::string quoted = "\"";
  for (const char ch : text) {
    quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  }
  return quoted + "\"";
}

std::string ascsv(const texttable& t) {
  const auto line = [](const std::vector<std::string>& row) {
    std::string l;
    for (size_t c = 0; c < row.size(); c++) {
      l += (c == 0 ? "" : ",") + csvfield(row[c]);
    }
    return l + "\n";
  };
  std::string text = line(t.header);
  for (const auto& row : t.rows) {
    text += line(row);
  }
  return text;
}
