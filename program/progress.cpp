#include "program/progress.h"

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

void show(statusline& s, const statustext& t) {
  size_t n = 0;
  s.bytes[n++] = '\r';
  for (size_t k = 0; k < t.length; k++) {
    s.bytes[n++] = t.text[k];
  }
  for (size_t k = t.length; k < s.shown; k++) {
    s.bytes[n++] = ' ';  // over the rest of a longer line
  }
  s.length = n;
  s.shown = t.length;
}

void clear(statusline& s) {
  if (s.shown == 0) {
    s.length = 0;
    return;
  }
  size_t n = 0;
  s.bytes[n++] = '\r';
  for (size_t k = 0; k < s.shown; k++) {
    s.bytes[n++] = ' ';
  }
  s.bytes[n++] = '\r';
  s.length = n;
  s.shown = 0;
}
