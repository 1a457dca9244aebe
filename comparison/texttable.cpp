#include "comparison/texttable.h"

#include <algorithm>

#include "program/text.h"

namespace kelva {

namespace {

bool oneof(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

// A plain decimal number: an optional minus, digits, an optional fraction
// and an optional exponent.
bool plainnumber(std::string_view s) {
  size_t at = !s.empty() && s[0] == '-' ? 1 : 0;
  const auto digits = [&]() {
    const size_t from = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      at++;
    }
    return at > from;
  };
  if (!digits()) {
    return false;
  }
  if (at < s.size() && s[at] == '.') {
    at++;
    if (!digits()) {
      return false;
    }
  }
  if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
    at++;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
      at++;
    }
    if (!digits()) {
      return false;
    }
  }
  return at == s.size();
}

// Whether the run of underscores at s[k] has a letter or digit on both
// sides, as in "x86_64": such a run neither opens nor closes emphasis.
bool inword(std::string_view s, size_t k) {
  const auto alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  size_t from = k;
  while (from > 0 && s[from - 1] == '_') {
    from--;
  }
  size_t to = k;
  while (to < s.size() && s[to] == '_') {
    to++;
  }
  return from > 0 && to < s.size() && alnum(s[from - 1]) && alnum(s[to]);
}

// The bytes of the character at s[at]: those of its UTF-8 sequence, or
// the one byte of what is none.
size_t charbytes(std::string_view s, size_t at) {
  const auto lead = static_cast<unsigned char>(s[at]);
  const size_t n = lead < 0xc0 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
  size_t k = 1;
  while (k < n && at + k < s.size() && (static_cast<unsigned char>(s[at + k]) & 0xc0) == 0x80) {
    k++;
  }
  return k;
}

// One line (without its line end) as fitted() breaks it, onto out.
void fitline(std::string_view line, size_t width, std::string& out) {
  size_t lead = 0;
  while (lead < line.size() && line[lead] == ' ') {
    lead++;
  }
  const std::string indent(std::min(lead + 4, width / 2), ' ');
  std::string_view rest = line;
  std::string_view prefix;  // the continuations' indent
  for (;;) {
    const size_t room = width > prefix.size() ? width - prefix.size() : 1;
    if (columns(rest) <= room) {
      out.append(prefix).append(rest) += '\n';
      return;
    }
    // The first character that takes a column beyond the room; the last
    // blank before it that has more than blanks before it, and the last
    // that follows a comma or a semicolon past half the room.
    const size_t first = prefix.empty() ? lead : 0;
    size_t used = 0;
    size_t cut = 0;
    size_t blank = std::string_view::npos;
    size_t clause = std::string_view::npos;
    const auto breakat = [&](size_t at) {
      if (rest[at] == ' ' && at > first) {
        blank = at;
        if ((rest[at - 1] == ',' || rest[at - 1] == ';') && 2 * used >= room) {
          clause = at;
        }
      }
    };
    while (cut < rest.size()) {
      const size_t n = charbytes(rest, cut);
      const size_t w = columns(rest.substr(cut, n));
      if (used + w > room && w > 0) {
        break;
      }
      breakat(cut);
      used += w;
      cut += n;
    }
    if (cut < rest.size()) {
      breakat(cut);
    }
    blank = clause != std::string_view::npos ? clause : blank;
    size_t end = blank != std::string_view::npos ? blank : cut > 0 ? cut : charbytes(rest, 0);
    size_t next = end;
    while (end > first && rest[end - 1] == ' ') {
      end--;
    }
    while (next < rest.size() && rest[next] == ' ') {
      next++;
    }
    out.append(prefix).append(rest.substr(0, end)) += '\n';
    rest = rest.substr(next);
    prefix = indent;
    if (rest.empty()) {
      return;
    }
  }
}

}  // namespace

std::string fitted(std::string_view text, size_t width) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end;
    fitline(text.substr(at, end - at), width, out);
    at = end + 1;
  }
  return out;
}

std::string astext(const texttable& t) {
  // The widths first, then the lines: each cell shown twice, not held
  // twice (a ranking of a fleet has many).
  std::vector<size_t> widths(t.header.size(), 0);
  const auto measure = [&widths](const std::vector<std::string>& row) {
    for (size_t c = 0; c < row.size() && c < widths.size(); c++) {
      widths[c] = std::max(widths[c], columns(shown(row[c])));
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
      const std::string cell = shown(row[c]);
      const std::string pad(widths[c] - columns(cell), ' ');
      const bool right = c < t.right.size() && t.right[c];
      l += (c == 0 ? "" : "  ") + (right ? pad + cell : cell + pad);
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

std::string markdowntext(std::string_view text) {
  const std::string s = shown(text);
  std::string out;
  size_t at = 0;
  for (; at < s.size() && s[at] == ' '; at++) {
    out += "&#32;";
  }
  // What starts a block at the start of a line: a list, a heading, a
  // quote, a rule, an underline.
  if (at < s.size() && oneof("-+=", s[at])) {
    out += '\\';
  }
  size_t digits = at;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') {
    digits++;
  }
  const size_t listmark = digits > at && digits < s.size() && (s[digits] == '.' || s[digits] == ')')
                              ? digits
                              : std::string::npos;
  for (size_t k = at; k < s.size(); k++) {
    if (k == listmark || oneof("\\`*~[]<>&|#$", s[k]) || (s[k] == '_' && !inword(s, k))) {
      out += '\\';
    }
    out += s[k];
  }
  return out;
}

std::string asmarkdown(const texttable& t) {
  const auto line = [](const std::vector<std::string>& row) {
    std::string l = "|";
    for (const std::string& cell : row) {
      l += " " + markdowntext(cell) + " |";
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

std::string csvfield(std::string_view text) {
  std::string s = shown(text);
  if (!s.empty() && oneof("=+-@", s[0]) && !plainnumber(s)) {
    s.insert(0, 1, '\'');
  }
  const bool quote = s.find_first_of(",;\"") != std::string::npos ||
                     (!s.empty() && (s.front() == ' ' || s.back() == ' '));
  if (!quote) {
    return s;
  }
  std::string quoted = "\"";
  for (const char ch : s) {
    quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  }
  return quoted + "\"";
}

std::string csvcells(const std::vector<std::string>& row) {
  std::string l;
  for (size_t c = 0; c < row.size(); c++) {
    l += (c == 0 ? "" : ",") + csvfield(row[c]);
  }
  return l;
}

std::string ascsv(const texttable& t) {
  std::string text = csvcells(t.header) + "\r\n";
  for (const auto& row : t.rows) {
    text += csvcells(row) + "\r\n";
  }
  return text;
}

}  // namespace kelva
