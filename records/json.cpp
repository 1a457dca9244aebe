#include "records/json.h"

#include <cmath>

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

bool wholenumber(const json& v, int64_t least, int64_t most, int64_t& n) {
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(most)) {
      return false;
    }
    n = static_cast<int64_t>(u);
  } else if (v.is_number_integer()) {
    n = v.get<int64_t>();
  } else if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!(d >= static_cast<double>(least) && d <= static_cast<double>(most)) ||
        d != std::floor(d)) {
      return false;
    }
    n = static_cast<int64_t>(d);
  } else {
    return false;
  }
  return n >= least && n <= most;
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

}  // namespace kelva
