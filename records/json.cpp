#include "records/json.h"

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "program/program.h"

namespace kelva {

using json = nlohmann::ordered_json;

bool runof(std::string_view text, size_t& at, std::string_view chars, size_t least, size_t most) {
  size_t n = 0;
  while (at < text.size() && n < most && chars.find(text[at]) != std::string_view::npos) {
    at++;
    n++;
  }
  return n >= least;
}

bool isversion(std::string_view t) {
  size_t at = 0;
  for (int part = 0; part < 3; part++) {
    if ((part > 0 && (at >= t.size() || t[at++] != '.')) || !runof(t, at, DIGITS, 1, t.size())) {
      return false;
    }
  }
  return at == t.size();
}

bool isutc(std::string_view t) {
  const auto number = [t](size_t at, size_t n) {
    int v = 0;
    for (size_t k = at; k < at + n; k++) {
      if (DIGITS.find(t[k]) == std::string_view::npos) {
        return -1;
      }
      v = 10 * v + (t[k] - '0');
    }
    return v;
  };
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
      t[16] != ':' || t[19] != 'Z' || number(0, 4) < 0) {
    return false;
  }
  const int year = number(0, 4);
  const int month = number(5, 2);
  const int day = number(8, 2);
  const int hour = number(11, 2);
  const int minute = number(14, 2);
  const int second = number(17, 2);
  if (year < FIRST_YEAR || month < 1 || month > 12) {
    return false;
  }
  // The Gregorian calendar's days in the month: February's leap day every
  // fourth year, but not in a century's year, unless it is a fourth one.
  constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
  return day >= 1 && day <= days && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
         second >= 0 && second <= 59;
}

bool istarget(std::string_view t) {
  size_t at = 0;
  return runof(t, at, "abcdefghijklmnopqrstuvwxyz", 1, t.size()) && at < t.size() &&
         t[at++] == '-' && runof(t, at, "abcdefghijklmnopqrstuvwxyz0123456789_", 1, t.size()) &&
         at == t.size();
}

bool iscommit(std::string_view t) {
  size_t at = 0;
  constexpr std::string_view DIRTY = "-dirty";
  return runof(t, at, "0123456789abcdef", 7, 64) && (at == t.size() || t.substr(at) == DIRTY);
}

bool ispositions(std::string_view t) {
  size_t at = 0;
  while (runof(t, at, "1234567", 1, t.size())) {
    if (at == t.size()) {
      return true;
    }
    if (t[at++] != ' ') {
      return false;
    }
  }
  return false;
}

std::string shortly(const json& v) {
  constexpr size_t LONGEST = 40;
  const std::string text = v.dump(-1, ' ', false, json::error_handler_t::replace);
  return text.size() <= LONGEST ? text : v.is_array() ? "the list" : "the value";
}

int lineat(std::string_view text, size_t at) {
  int line = 1;
  for (size_t k = 0; k + 1 < at && k < text.size(); k++) {
    line += text[k] == '\n' ? 1 : 0;
  }
  return line;
}

failure parsed(std::string_view text, json& j, const recordkind& k) {
  if (text.substr(0, 3) == "\xef\xbb\xbf") {
    return failure::because("not JSON: it begins with a byte-order mark");
  }
  const std::string isnot = "not " + std::string(k.parsedas) + ": ";
  // The brackets outside strings, before anything is built of them.
  int depth = 0;
  bool quoted = false;
  for (size_t at = 0; at < text.size(); at++) {
    const char ch = text[at];
    if (quoted) {
      at += ch == '\\' ? 1 : 0;
      quoted = ch != '"';
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == '[' || ch == '{') {
      if (++depth > k.depth) {
        return failure::because(isnot + "nested deeper than " + std::to_string(k.depth) +
                                " levels");
      }
    } else if (ch == ']' || ch == '}') {
      depth--;
    }
  }
  try {
    j = json::parse(text.begin(), text.end());
  } catch (const json::out_of_range&) {
    return failure::because(isnot + "a number beyond what the record's numbers hold");
  } catch (const json::parse_error& e) {
    // The line, where the text has several.
    return failure::because(text.find('\n') < text.size() - 1
                                ? "not JSON (line " + std::to_string(lineat(text, e.byte)) + ")"
                                : "not JSON");
  }
  if (j.is_object()) {
    const auto program = j.find("program");
    if (program != j.end() && *program == k.other) {
      return failure::because(k.otherwhy);
    }
    const auto version = j.find("schema_version");
    if (version != j.end() && version->is_number() && *version > k.version) {
      return failure::because(k.parsedas + std::string(" of schema version ") + version->dump() +
                              "; this " + programname() + " reads versions 1 to " +
                              std::to_string(k.version));
    }
  }
  return {};
}

const json& walk::take(const char* key, bool optional) {
  static const json none = nullptr;
  level& here = levels_.back();
  const auto found = here.at->find(key);
  if (found == here.at->end() && optional) {
    return none;
  }
  if (found == here.at->end()) {
    throw refused{path(key) + ": missing"};
  }
  here.taken.insert(key);
  return *found;
}

bool walk::has(const char* key) const { return levels_.back().at->contains(key); }

std::string walk::path(const char* key) const {
  if (levels_.empty() || levels_.back().prefix.empty()) {
    return key;
  }
  return levels_.back().prefix + "." + key;
}

void walk::push(const json& v, const std::string& where) {
  if (!v.is_object()) {
    throw refused{(where.empty() ? std::string("the record") : where) + ": not an object"};
  }
  levels_.push_back({&v, where, {}});
}

void walk::pop() {
  // What the fields did not take is no field of the record.
  for (const auto& item : levels_.back().at->items()) {
    if (levels_.back().taken.count(item.key()) == 0) {
      throw refused{path(item.key().c_str()) + ": not a field of the record"};
    }
  }
  levels_.pop_back();
}

std::string walk::element(const char* key, size_t k) const {
  return path(key) + "[" + std::to_string(k) + "]";
}

const jsonvalue* jsonvalue::find(std::string_view key) const {
  for (const jsonvalue& member : *this) {
    if (member.key_ == key) {
      return &member;
    }
  }
  return nullptr;
}

namespace {

// The longest number read here; a longer one is left to nlohmann's parser.
constexpr size_t LONGEST_NUMBER = 64;

bool digit(char c) { return c >= '0' && c <= '9'; }

// The bytes after a UTF-8 sequence's first byte b that may follow it, as
// the well-formed sequences have them (RFC 3629): how many, and the range
// of the first of them (the rest are 0x80 to 0xBF); 0 for a byte that
// starts none.
struct sequence {
  int more;
  unsigned char low, high;
};

sequence sequenceof(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) {
    return {1, 0x80, 0xBF};
  }
  if (b == 0xE0) {
    return {2, 0xA0, 0xBF};
  }
  if (b == 0xED) {
    return {2, 0x80, 0x9F};
  }
  if (b >= 0xE1 && b <= 0xEF) {
    return {2, 0x80, 0xBF};
  }
  if (b == 0xF0) {
    return {3, 0x90, 0xBF};
  }
  if (b >= 0xF1 && b <= 0xF3) {
    return {3, 0x80, 0xBF};
  }
  if (b == 0xF4) {
    return {3, 0x80, 0x8F};
  }
  return {0, 0, 0};
}

// How many bytes from text[at] on are plain in a text: ASCII, neither a
// control character, a quote nor a backslash; counted eight at a time, up
// to the first eight that hold another.
size_t plainbytes(std::string_view text, size_t at) {
  constexpr uint64_t ONES = 0x0101010101010101;
  constexpr uint64_t HIGHS = 0x8080808080808080;
  size_t n = 0;
  while (at + n + 8 <= text.size()) {
    uint64_t w = 0;
    std::memcpy(&w, text.data() + at + n, 8);
    // The high bit of a byte of 0x80 and above, and (of a word without
    // one) a high bit for the first byte below 0x20, and for the first
    // that is a quote or a backslash (a byte's xor with it zero).
    const uint64_t quote = w ^ (ONES * '"');
    const uint64_t backslash = w ^ (ONES * '\\');
    const uint64_t found = (w & HIGHS) | ((w - ONES * 0x20) & ~w & HIGHS) |
                           ((quote - ONES) & ~quote & HIGHS) |
                           ((backslash - ONES) & ~backslash & HIGHS);
    if (found != 0) {
      break;
    }
    n += 8;
  }
  return n;
}

// The powers of ten that a double holds exactly.
constexpr double EXACT_TENS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A number's value where one operation gives it: digits d (at most 2^53,
// exact in a double) times or over a power of ten that a double holds
// exactly is a single rounding of the exact value, as strtod rounds it.
// False where that is not so, or where doubles are not evaluated as
// doubles (x87 without SSE2).
bool exactly(std::string_view token, double& value) {
#if FLT_EVAL_METHOD == 0
  constexpr uint64_t MOST_EXACT = uint64_t{1} << 53;
  size_t at = token[0] == '-' ? 1 : 0;
  uint64_t digits = 0;
  int power = 0;  // of ten, times digits
  bool point = false;
  for (; at < token.size() && token[at] != 'e' && token[at] != 'E'; at++) {
    if (token[at] == '.') {
      point = true;
      continue;
    }
    digits = digits * 10 + static_cast<uint64_t>(token[at] - '0');
    if (digits > MOST_EXACT) {
      return false;
    }
    power -= point ? 1 : 0;
  }
  if (at < token.size()) {
    const std::string_view exponent = token.substr(at + 1);
    const bool negative = exponent[0] == '-';
    const std::string_view figures = exponent.substr(exponent[0] == '-' || exponent[0] == '+');
    if (figures.size() > 3) {
      return false;
    }
    int e = 0;
    for (const char c : figures) {
      e = e * 10 + (c - '0');
    }
    power += negative ? -e : e;
  }
  const auto tens = static_cast<int>(std::size(EXACT_TENS));
  if (power <= -tens || power >= tens) {
    return false;
  }
  const auto d = static_cast<double>(digits);
  value = power < 0 ? d / EXACT_TENS[-power] : d * EXACT_TENS[power];
  value = token[0] == '-' ? -value : value;
  return true;
#else
  (void)token;
  (void)value;
  return false;
#endif
}

}  // namespace

void jsondoc::blanks() {
  while (at_ < text_.size() &&
         (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
    at_++;
  }
}

bool jsondoc::parse(std::string_view text, int depth) {
  text_ = text;
  at_ = 0;
  values_.clear();
  values_.reserve(text.size() / 16 + 8);
  unescaped_.clear();
  // Numbers are read as the C library reads them, with its decimal point.
  if (localeconv()->decimal_point[0] != '.') {
    return false;
  }
  blanks();
  if (!value(depth)) {
    return false;
  }
  blanks();
  return at_ == text_.size();
}

bool jsondoc::value(int depth) {
  const size_t here = values_.size();
  values_.emplace_back();
  if (at_ >= text_.size()) {
    return false;
  }
  const char c = text_[at_];
  const auto literal = [&](std::string_view word) {
    if (text_.substr(at_, word.size()) != word) {
      return false;
    }
    at_ += word.size();
    return true;
  };
  if (c == '{' || c == '[') {
    if (depth < 1) {
      return false;
    }
    const bool object = c == '{';
    values_[here].kind_ = object ? jsonvalue::kind::members : jsonvalue::kind::list;
    at_++;
    blanks();
    const char close = object ? '}' : ']';
    uint32_t count = 0;
    if (at_ < text_.size() && text_[at_] == close) {
      at_++;
    } else {
      for (;;) {
        std::string_view key;
        if (object) {
          if (at_ >= text_.size() || text_[at_] != '"' || !quoted(key)) {
            return false;
          }
          blanks();
          if (at_ >= text_.size() || text_[at_] != ':') {
            return false;
          }
          at_++;
          blanks();
        }
        const size_t member = values_.size();
        if (!value(depth - 1)) {
          return false;
        }
        values_[member].key_ = key;
        count++;
        blanks();
        if (at_ < text_.size() && text_[at_] == ',') {
          at_++;
          blanks();
          continue;
        }
        if (at_ < text_.size() && text_[at_] == close) {
          at_++;
          break;
        }
        return false;
      }
    }
    values_[here].count_ = count;
    values_[here].span_ = static_cast<uint32_t>(values_.size() - here);
    return true;
  }
  if (c == '"') {
    std::string_view s;
    if (!quoted(s)) {
      return false;
    }
    values_[here].kind_ = jsonvalue::kind::text;
    values_[here].text_ = s;
    return true;
  }
  if (c == '-' || digit(c)) {
    return number(values_[here]);
  }
  if (c == 'n') {
    return literal("null");
  }
  values_[here].kind_ = jsonvalue::kind::boolean;
  values_[here].value_.b = c == 't';
  return c == 't' ? literal("true") : literal("false");
}

bool jsondoc::quoted(std::string_view& s) {
  at_++;  // the opening quote
  size_t from = at_;
  bool copied = false;  // the text so far is in unescaped_, from start on
  size_t start = 0;
  at_ += plainbytes(text_, at_);
  while (at_ < text_.size()) {
    const auto b = static_cast<unsigned char>(text_[at_]);
    if (b >= 0x20 && b < 0x80 && b != '"' && b != '\\') {
      at_++;
      continue;
    }
    if (b == '"') {
      if (copied) {
        unescaped_.append(text_.substr(from, at_ - from));
        s = std::string_view(unescaped_).substr(start);
      } else {
        s = text_.substr(from, at_ - from);
      }
      at_++;
      return true;
    }
    if (b == '\\') {
      if (!copied) {
        // Room, at the document's first escape, for all its texts: they
        // are never longer than the JSON text, so the buffer never moves
        // under the views of those before.
        if (unescaped_.capacity() < text_.size()) {
          unescaped_.reserve(text_.size());
        }
        start = unescaped_.size();
        copied = true;
      }
      unescaped_.append(text_.substr(from, at_ - from));
      if (at_ + 1 >= text_.size()) {
        return false;
      }
      const char e = text_[at_ + 1];
      const char* const escapes = "\"\\/bfnrt";
      const char* const meanings = "\"\\/\b\f\n\r\t";
      const char* found = std::strchr(escapes, e);
      if (e == '\0' || found == nullptr) {
        return false;  // \u, or no escape at all
      }
      unescaped_.push_back(meanings[found - escapes]);
      at_ += 2;
      from = at_;
      at_ += plainbytes(text_, at_);
      continue;
    }
    if (b < 0x20) {
      return false;
    }
    const sequence q = sequenceof(b);
    if (q.more == 0 || at_ + static_cast<size_t>(q.more) >= text_.size()) {
      return false;
    }
    for (int k = 1; k <= q.more; k++) {
      const auto next = static_cast<unsigned char>(text_[at_ + static_cast<size_t>(k)]);
      const unsigned char low = k == 1 ? q.low : 0x80;
      const unsigned char high = k == 1 ? q.high : 0xBF;
      if (next < low || next > high) {
        return false;
      }
    }
    at_ += static_cast<size_t>(q.more) + 1;
    at_ += plainbytes(text_, at_);
  }
  return false;
}

bool jsondoc::number(jsonvalue& v) {
  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  const size_t from = at_;
  const bool negative = text_[at_] == '-';
  at_ += negative ? 1 : 0;
  const auto digits = [&] {
    const size_t first = at_;
    while (at_ < text_.size() && digit(text_[at_])) {
      at_++;
    }
    return at_ > first;
  };
  if (at_ < text_.size() && text_[at_] == '0') {
    at_++;
  } else if (!digits()) {
    return false;
  }
  bool integral = true;
  if (at_ < text_.size() && text_[at_] == '.') {
    at_++;
    if (!digits()) {
      return false;
    }
    integral = false;
  }
  if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
    at_++;
    if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
      at_++;
    }
    if (!digits()) {
      return false;
    }
    integral = false;
  }
  const std::string_view token = text_.substr(from, at_ - from);
  if (integral) {
    // An integer that fits: unsigned when not negative, signed when it is
    // (to -2^63), as strtoull and strtoll read them; else a float.
    uint64_t magnitude = 0;
    bool fits = true;
    for (const char c : token.substr(negative ? 1 : 0)) {
      const auto d = static_cast<uint64_t>(c - '0');
      fits = fits && magnitude <= (UINT64_MAX - d) / 10;
      magnitude = fits ? magnitude * 10 + d : magnitude;
    }
    if (fits && !negative) {
      v.kind_ = jsonvalue::kind::whole;
      v.value_.u = magnitude;
      return true;
    }
    if (fits && magnitude <= uint64_t{1} << 63) {
      v.kind_ = jsonvalue::kind::integer;
      v.value_.i = magnitude == uint64_t{1} << 63 ? INT64_MIN : -static_cast<int64_t>(magnitude);
      return true;
    }
  }
  if (token.size() > LONGEST_NUMBER) {
    return false;
  }
  if (exactly(token, v.value_.d)) {
    v.kind_ = jsonvalue::kind::fraction;
    return true;
  }
  char copy[LONGEST_NUMBER + 1];
  token.copy(copy, token.size());
  copy[token.size()] = '\0';
  const double d = std::strtod(copy, nullptr);
  if (!std::isfinite(d)) {
    return false;  // nlohmann's parser refuses it, with its own message
  }
  v.kind_ = jsonvalue::kind::fraction;
  v.value_.d = d;
  return true;
}

std::string shortly(const jsonvalue& v) {
  return v.is_array() ? "the list" : v.is_object() ? "the object" : "the value";
}

const jsonvalue& docwalk::take(const char* key, bool optional) {
  static const jsonvalue none;
  level& here = levels_.back();
  const std::string_view name(key);
  // From the member after the one taken last, round to it: a reader that
  // takes the fields in the text's order finds each at once.
  const auto n = static_cast<uint32_t>(here.at->size());
  iterator at = here.next;
  uint32_t k = here.k;
  for (uint32_t looked = 0; looked < n; looked++, k++) {
    if (at == here.at->end()) {
      at = here.at->begin();
      k = 0;
    }
    const jsonvalue& member = *at;
    ++at;
    if (member.key() == name) {
      here.taken |= uint64_t{1} << k;
      here.next = at;
      here.k = k + 1;
      return member;
    }
  }
  if (!optional) {
    throw refused{std::string(key) + ": missing"};
  }
  return none;
}

bool docwalk::has(const char* key) const { return levels_.back().at->find(key) != nullptr; }

void docwalk::push(const jsonvalue& v) {
  if (!v.is_object() || v.size() > MOST_MEMBERS) {
    throw refused{"not an object"};
  }
  levels_.push_back({&v, 0, v.begin(), 0});
}

void docwalk::pop() {
  const size_t n = levels_.back().at->size();
  const uint64_t all = n == MOST_MEMBERS ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
  if (levels_.back().taken != all) {
    throw refused{"not a field of the record"};
  }
  levels_.pop_back();
}

}  // namespace kelva
