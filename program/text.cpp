#include "program/text.h"

#include <cstdint>
#include <cstdio>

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

// East Asian wide and full-width characters, and the wide emoji: two columns.
bool wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Combining marks and zero-width characters: no column of their own.
bool zerowidth(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200D) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xFE20 && c <= 0xFE2F) || c == 0xFEFF;
}

}  // namespace

std::string shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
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
