#include "program/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "program/widths.h"

namespace kelva {

std::string fixed(double value, int decimals) {
  char text[64];
  snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string shortest(double value) {
  char text[64];
  snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string percent(double fraction, int decimals) { return fixed(100 * fraction, decimals) + "%"; }

bool decimal(const std::string& text, bool fraction) {
  const size_t point = fraction ? text.find('.') : std::string::npos;
  const auto digits = [](const std::string& t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
  };
  return digits(text.substr(0, point)) &&
         (point == std::string::npos || digits(text.substr(point + 1)));
}

namespace {

// The code point of the valid UTF-8 sequence at text[at], its length in
// bytes in length; length 0 where the bytes there are not one.
char32_t decode(std::string_view text, size_t at, size_t& length) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(at);
  length = 0;
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  size_t n = 0;
  char32_t c = 0;
  char32_t least = 0;  // the smallest code point of that length: no overlong forms
  if ((lead & 0xE0) == 0xC0) {
    n = 2;
    c = lead & 0x1F;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3;
    c = lead & 0x0F;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4;
    c = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  if (at + n > text.size()) {
    return 0;
  }
  for (size_t k = 1; k < n; k++) {
    if ((byte(at + k) & 0xC0) != 0x80) {
      return 0;
    }
    c = (c << 6) | (byte(at + k) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return 0;
  }
  length = n;
  return c;
}

// Code points shown as \uXXXX: they steer a terminal, reorder the text
// around them or break a line.
bool hidden(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFFFE || c == 0xFFFF;
}

std::string hex(const char* prefix, uint32_t value, int digits) {
  char text[16];
  snprintf(text, sizeof text, "%s%0*x", prefix, digits, static_cast<unsigned>(value));
  return text;
}

// Whether c lies in one of the ranges (in order).
template <size_t N>
bool among(const std::pair<char32_t, char32_t> (&ranges)[N], char32_t c) {
  const auto* at = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                    [](char32_t x, const auto& r) { return x < r.first; });
  return at != std::begin(ranges) && c <= (at - 1)->second;
}

// Two columns on a terminal, as Unicode's East Asian Width has them.
bool wide(char32_t c) { return among(WIDE_RANGES, c); }

// Combining marks, format characters and joining jamo: no column of their
// own.
bool zerowidth(char32_t c) { return among(ZERO_RANGES, c); }

}  // namespace

std::string shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    // Printable ASCII is itself: a run of it at once.
    const size_t from = at;
    while (at < text.size() && text[at] >= 0x20 && text[at] < 0x7F) {
      at++;
    }
    out.append(text.substr(from, at - from));
    if (at == text.size()) {
      break;
    }
    size_t length = 0;
    const char32_t c = decode(text, at, length);
    if (length == 0) {
      out += hex("\\x", static_cast<uint8_t>(text[at]), 2);
      at++;
      continue;
    }
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += hex("\\x", c, 2);
    } else if (hidden(c)) {
      out += hex("\\u", c, 4);
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

size_t columns(std::string_view text) {
  size_t n = 0;
  for (size_t at = 0; at < text.size();) {
    // Printable ASCII takes a column a character.
    if (text[at] >= 0x20 && text[at] < 0x7F) {
      n++;
      at++;
      continue;
    }
    size_t length = 0;
    const char32_t c = decode(text, at, length);
    if (length == 0) {
      n++;
      at++;
      continue;
    }
    n += wide(c) ? 2 : zerowidth(c) ? 0 : 1;
    at += length;
  }
  return n;
}

std::string inquotes(const std::string& text) { return "'" + text + "'"; }

}  // namespace kelva
