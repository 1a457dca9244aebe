#include "program/progress.h"

#include "platform/signals.h"
#include "platform/streams.h"
#include "platform/terminal.h"

namespace kelva {

void add(statustext& t, std::string_view piece) {
  for (const char ch : piece) {
    if (t.length == STATUS_WIDTH) {
      return;
    }
    t.text[t.length++] = ch;
  }
}

void add(statustext& t, uint64_t number) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (n > 0) {
    add(t, std::string_view(&digits[--n], 1));
  }
}

void optional(statustext& t, size_t from) {
  if (t.optionals < STATUS_OPTIONAL && from < t.length) {
    t.optional[t.optionals++] = {from, t.length};
  }
}

namespace {

bool continues(char ch) { return (static_cast<unsigned char>(ch) & 0xC0) == 0x80; }

// The longest start of text that takes at most width columns and ends on
// a whole character.
size_t prefix(std::string_view text, size_t width) {
  size_t columns = 0;
  for (size_t k = 0; k < text.size(); k++) {
    if (!continues(text[k]) && columns++ == width) {
      return k;
    }
  }
  return text.size();
}

// t as it fits in width columns, in out; returns its bytes.
size_t fit(const statustext& t, size_t width, char* out) {
  // Leaves out the optional parts, in order, until the rest fits.
  bool kept[STATUS_WIDTH];
  for (size_t k = 0; k < t.length; k++) {
    kept[k] = true;
  }
  size_t n = 0;
  for (size_t part = 0;; part++) {
    n = 0;
    for (size_t k = 0; k < t.length; k++) {
      if (kept[k]) {
        out[n++] = t.text[k];
      }
    }
    if (columnsof({out, n}) <= width || part == t.optionals) {
      break;
    }
    for (size_t k = t.optional[part].from; k < t.optional[part].to && k < t.length; k++) {
      kept[k] = false;
    }
  }
  const std::string_view all(out, n);
  const size_t most = prefix(all, width);
  if (most == n) {
    return n;
  }
  // Then whole clauses from the end: the line up to a "; " or ", ".
  for (size_t k = most; k > 0; k--) {
    if (k + 1 < n && (out[k] == ';' || out[k] == ',') && out[k + 1] == ' ') {
      return k;
    }
  }
  return most;
}

// The columns a line of s may take now: one less than the terminal has, as
// a character in the last one may wrap the line.
size_t widthof(statusline& s) {
  if (s.follow) {
    const int columns = terminalcolumns();
    s.columns = columns > 0 ? static_cast<size_t>(columns) : 0;
  }
  return s.columns == 0 || s.columns - 1 > STATUS_WIDTH ? STATUS_WIDTH : s.columns - 1;
}

void draw(statusline& s, const statustext& t) {
  const size_t width = widthof(s);
  size_t n = 0;
  s.bytes[n++] = '\r';
  const size_t length = fit(t, width, s.bytes + n);
  const size_t columns = columnsof({s.bytes + n, length});
  n += length;
  // Blanks over the rest of a longer line, as far as the terminal's width
  // lets the line have been.
  const size_t wider = s.shown < width ? s.shown : width;
  for (size_t k = columns; k < wider; k++) {
    s.bytes[n++] = ' ';
  }
  s.length = n;
  s.shown = columns;
  s.last = t;
}

statusline* followed = nullptr;  // the line that fitterminal follows

void resized() {
  if (followed != nullptr) {
    redraw(*followed);
    writeerr(bytes(*followed));
  }
}

}  // namespace

size_t columnsof(std::string_view text) {
  size_t columns = 0;
  for (const char ch : text) {
    columns += continues(ch) ? 0 : 1;
  }
  return columns;
}

void show(statusline& s, const statustext& t) { draw(s, t); }

void redraw(statusline& s) {
  if (s.shown == 0 && s.last.length == 0) {
    s.length = 0;  // nothing shown, nothing to show again
    return;
  }
  const statustext t = s.last;
  draw(s, t);
}

void clear(statusline& s) {
  s.last.length = 0;
  s.last.optionals = 0;
  if (s.shown == 0) {
    s.length = 0;
    return;
  }
  // As far as the terminal's width lets the line have been.
  const size_t width = widthof(s);
  const size_t wide = s.shown < width ? s.shown : width;
  size_t n = 0;
  s.bytes[n++] = '\r';
  for (size_t k = 0; k < wide; k++) {
    s.bytes[n++] = ' ';
  }
  s.bytes[n++] = '\r';
  s.length = n;
  s.shown = 0;
}

void fitterminal(statusline& s) {
  s.follow = true;
  followed = &s;
  onresize(resized);
}

}  // namespace kelva
