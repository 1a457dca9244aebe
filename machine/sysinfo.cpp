/*
 * Turns the text of system files, already read by the caller, into numbers and short display
 * strings; nothing here opens a file or keeps state between calls. Most parsers cut the text with
 * nextline, words and trimmed, whose views point into the caller's buffer, and hand the pieces to
 * number or decimal, which accept a piece only as a whole. Some results feed other functions: two
 * readstat results give stealpercent its interval, and cachestext formats its sizes with sizetext.
 * Text that does not parse ends in a sentinel value, not an exception.
 */
#include "machine/sysinfo.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace kelva {

namespace {

constexpr std::string_view blanks = " \t\r\n";

// The whole of s as a number in base, or false.
template <typename T>
bool number(std::string_view s, T& value, int base = 10) {
  if (s.empty()) {
    return false;
  }
  // from_chars stops at the first character it cannot use, so only the end test rejects "12x". By
  // then value already holds 12, so a caller must not use it after false.
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  return error == std::errc() && end == s.data() + s.size();
}

// The whole of s as a decimal number such as "2596.138", or false.
bool decimal(std::string_view s, double& value) {
  // These tests keep out forms that strtod would take, such as signs, exponents, hex and "inf", as
  // well as "." alone and "1.2.3".
  if (s.empty() || s.find_first_not_of("0123456789.") != std::string_view::npos ||
      s.find_first_of("0123456789") == std::string_view::npos ||
      std::count(s.begin(), s.end(), '.') > 1) {
    return false;
  }
  // The copy supplies the terminating zero that strtod needs and a view does not have.
  value = std::strtod(std::string(s).c_str(), nullptr);
  return true;
}

// The words of s, split at blanks.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t at = s.find_first_not_of(blanks);
  while (at != std::string_view::npos) {
    const size_t end = s.find_first_of(blanks, at);
    out.push_back(s.substr(at, end == std::string_view::npos ? end : end - at));
    // After the last word end is npos, so this search gives npos too and the loop stops.
    at = s.find_first_not_of(blanks, end);
  }
  return out;
}

// The line of text that starts at at, without its newline; at moves past it.
std::string_view nextline(std::string_view text, size_t& at) {
  size_t end = text.find('\n', at);
  if (end == std::string_view::npos) {
    end = text.size();
  }
  const std::string_view line = text.substr(at, end - at);
  // Without a final newline this leaves at one past text.size(), so callers loop on at <
  // text.size() and must not call again beyond it.
  at = end + 1;
  return line;
}

// The start and end of the mapping that a /proc/self/smaps line begins,
// "00400000-0047e000 r--p ...", or false for a line of its fields.
bool mappingrange(std::string_view line, uint64_t& start, uint64_t& end) {
  const size_t dash = line.find('-');
  const size_t space = line.find(' ');
  // A field line such as "Size: 4 kB" has no dash before its first space. Both halves must also be
  // whole hex numbers.
  return dash != std::string_view::npos && space != std::string_view::npos && dash < space &&
         number(line.substr(0, dash), start, 16) &&
         number(line.substr(dash + 1, space - dash - 1), end, 16);
}

}  // namespace

std::string_view trimmed(std::string_view s, std::string_view around) {
  const size_t start = s.find_first_not_of(around);
  if (start == std::string_view::npos) {
    return {};
  }
  return s.substr(start, s.find_last_not_of(around) - start + 1);
}

int64_t readnumber(std::string_view text) {
  int64_t value = 0;
  // The parser accepts a minus sign, so "-5" gets this far and the sign test turns it into -1.
  return number(trimmed(text), value) && value >= 0 ? value : -1;
}

std::string cpuinfofield(std::string_view text, std::string_view key) {
  size_t at = 0;
  while (at < text.size()) {
    const std::string_view line = nextline(text, at);
    const size_t colon = line.find(':');
    // The name must match in full: "model" does not find "model name". Splitting at the first
    // colon leaves later colons in the value.
    if (colon != std::string_view::npos && trimmed(line.substr(0, colon)) == key) {
      return std::string(trimmed(line.substr(colon + 1)));
    }
  }
  return "";
}

int cpuinfomhz(std::string_view text, int cpu) {
  // Each processor's lines are a paragraph of their own.
  std::string mhz = cpuinfofield(text, "cpu MHz");
  const std::string wanted = std::to_string(cpu);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\n\n", at);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view paragraph = text.substr(at, end - at);
    if (cpuinfofield(paragraph, "processor") == wanted) {
      // A matching paragraph without a speed empties mhz, so the result is -1, not another
      // processor's speed.
      mhz = cpuinfofield(paragraph, "cpu MHz");
      break;
    }
    at = end + 2;
  }
  double value = 0;
  // From 0.5 up, rounding gives at least 1, so 0 is never returned; "2596.138" gives 2596.
  return decimal(mhz, value) && value >= 0.5 ? static_cast<int>(std::lround(value)) : -1;
}

bool cpuinfoflag(std::string_view text, std::string_view flag) {
  // The views in all point into this string, so it has to outlive them. Comparing whole words
  // keeps "avx" from matching "avx2".
  const std::string flags = cpuinfofield(text, "flags");
  const std::vector<std::string_view> all = words(flags);
  return std::find(all.begin(), all.end(), flag) != all.end();
}

std::string armvendor(std::string_view implementer) {
  constexpr std::pair<unsigned, const char*> vendors[] = {
      {0x41, "ARM"},       {0x42, "Broadcom"},  {0x43, "Cavium"},   {0x44, "DEC"},
      {0x46, "Fujitsu"},   {0x48, "HiSilicon"}, {0x49, "Infineon"}, {0x4d, "Motorola"},
      {0x4e, "NVIDIA"},    {0x50, "APM"},       {0x51, "Qualcomm"}, {0x53, "Samsung"},
      {0x56, "Marvell"},   {0x61, "Apple"},     {0x66, "Faraday"},  {0x69, "Intel"},
      {0x6d, "Microsoft"}, {0x70, "Phytium"},   {0xc0, "Ampere"},
  };
  const std::string_view code = trimmed(implementer);
  unsigned value = 0;
  // from_chars takes no "0x" prefix even in base 16, so it is checked and cut off here.
  if (code.size() < 3 || code.substr(0, 2) != "0x" || !number(code.substr(2), value, 16)) {
    return "";
  }
  for (const auto& [id, name] : vendors) {
    if (id == value) {
      return name;
    }
  }
  return "";
}

std::vector<int> cpulist(std::string_view text) {
  // More processors than any system has: the text is not a list of them.
  constexpr int most = 1 << 16;
  std::vector<int> cpus;
  std::string_view rest = trimmed(text);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const size_t dash = item.find('-');
    int first = 0;
    int last = 0;
    // For a single number such as "8" there is no dash, so the whole item is read as both first
    // and last. The bounds are checked before anything is added: last - first is one less than the
    // item's count, hence >= in the size test, which also limits repeated ranges.
    if (!number(item.substr(0, dash), first) ||
        !(dash == std::string_view::npos ? number(item, last)
                                         : number(item.substr(dash + 1), last)) ||
        first < 0 || last < first || last >= most ||
        cpus.size() + static_cast<size_t>(last - first) >= static_cast<size_t>(most)) {
      return {};
    }
    for (int cpu = first; cpu <= last; cpu++) {
      cpus.push_back(cpu);
    }
    // A trailing comma, as in "0-3,", leaves rest empty and would otherwise end the loop as if the
    // list were complete.
    if (comma != std::string_view::npos && rest.empty()) {
      return {};
    }
  }
  return cpus;
}

int64_t sizebytes(std::string_view text) {
  std::string_view s = trimmed(text);
  int shift = 0;
  if (!s.empty()) {
    const size_t unit = std::string_view("KMG").find(s.back());
    if (unit != std::string_view::npos) {
      // The place in "KMG" gives the power of 1024: for "32K" unit is 0, shift is 10 and the
      // result is 32 << 10 = 32768.
      shift = 10 * static_cast<int>(unit + 1);
      s.remove_suffix(1);
    }
  }
  const int64_t value = readnumber(s);
  // Comparing with the maximum shifted right rules out overflow before the shift left is done.
  return value >= 0 && value <= (std::numeric_limits<int64_t>::max() >> shift) ? value << shift
                                                                               : -1;
}

std::string sizetext(int64_t bytes) {
  if (bytes <= 0) {
    return "";
  }
  constexpr const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  size_t unit = 0;
  // Divides only while nothing is lost: 49152 becomes "48 KiB", but 1536 stays "1536 B". The
  // largest unit stops the loop for bigger sizes.
  while (bytes % 1024 == 0 && unit + 1 < std::size(units)) {
    bytes /= 1024;
    unit++;
  }
  return std::to_string(bytes) + " " + units[unit];
}

std::string cachestext(std::vector<cache> caches) {
  constexpr std::string_view types[] = {"Data", "Instruction", "Unified"};
  constexpr const char* suffixes[] = {"d", "i", ""};
  // The index in types is both the sort rank and the index into suffixes. An unknown type gives
  // std::size(types), which the removal below must filter out before suffixes is indexed.
  const auto kind = [&](const cache& c) {
    return static_cast<size_t>(std::find(std::begin(types), std::end(types), c.type) -
                               std::begin(types));
  };
  caches.erase(std::remove_if(caches.begin(), caches.end(),
                              [&](const cache& c) {
                                return c.level <= 0 || c.bytes <= 0 || kind(c) == std::size(types);
                              }),
               caches.end());
  const auto order = [&](const cache& a, const cache& b) {
    return std::make_pair(a.level, kind(a)) < std::make_pair(b.level, kind(b));
  };
  // Being stable, the sort keeps equal caches in the given order, so the first one listed supplies
  // the size shown.
  std::stable_sort(caches.begin(), caches.end(), order);
  std::string text;
  for (size_t i = 0; i < caches.size(); i++) {
    // In sorted order, a neighbour that is not less is equal.
    if (i > 0 && !order(caches[i - 1], caches[i])) {
      continue;  // another cache of the same level and type
    }
    text += (text.empty() ? "L" : ", L") + std::to_string(caches[i].level) +
            suffixes[kind(caches[i])] + " " + sizetext(caches[i].bytes);
  }
  return text;
}

loadreading readloadavg(std::string_view text) {
  loadreading l{};
  const std::vector<std::string_view> fields = words(text);
  double load1 = 0;
  if (!fields.empty() && decimal(fields[0], load1)) {
    l.load1 = load1;
  }
  // The fourth field holds runnable/total, so "2/260" gives 2. It is read independently of the
  // load, and either can stay -1 alone.
  const size_t slash = fields.size() > 3 ? fields[3].find('/') : std::string_view::npos;
  int runnable = 0;
  if (slash != std::string_view::npos && number(fields[3].substr(0, slash), runnable)) {
    l.runnable = runnable;
  }
  return l;
}

stattimes readstat(std::string_view text) {
  size_t at = 0;
  const std::vector<std::string_view> fields = words(nextline(text, at));
  constexpr size_t values = 8;  // user nice system idle iowait irq softirq steal
  if (fields.size() < 1 + values || fields[0] != "cpu") {
    return {};
  }
  int64_t total = 0;
  int64_t value = 0;
  for (size_t i = 1; i <= values; i++) {
    // The last test compares with the room left, so the sum itself cannot overflow.
    if (!number(fields[i], value) || value < 0 ||
        value > std::numeric_limits<int64_t>::max() - total) {
      return {};
    }
    total += value;
  }
  // Steal is the last of the eight fields, so value still holds it after the loop.
  return {value, total};
}

double stealpercent(stattimes before, stattimes after) {
  // Rejects unread readings and counters that went back, and keeps the divisor above zero. From
  // {10, 1000} to {30, 2000} the result is 100 * 20 / 1000 = 2.
  if (before.steal < 0 || before.total < 0 || after.steal < before.steal ||
      after.total <= before.total) {
    return -1;
  }
  return 100.0 * static_cast<double>(after.steal - before.steal) /
         static_cast<double>(after.total - before.total);
}

std::string governortext(std::vector<std::string> governors) {
  for (std::string& g : governors) {
    // Trimming comes first so that "performance\n" and "performance" count as one; sorting must
    // precede unique, which drops only adjacent repeats.
    g = std::string(trimmed(g));
  }
  governors.erase(std::remove(governors.begin(), governors.end(), ""), governors.end());
  std::sort(governors.begin(), governors.end());
  governors.erase(std::unique(governors.begin(), governors.end()), governors.end());
  if (governors.size() <= 1) {
    return governors.empty() ? "" : governors[0];
  }
  std::string text = "mixed: " + governors[0];
  for (size_t i = 1; i < governors.size(); i++) {
    text += ", " + governors[i];
  }
  return text;
}

std::string switchtext(std::string_view text) {
  const std::string_view s = trimmed(text);
  return s == "1" ? "on" : s == "0" ? "off" : "";
}

std::string aslrtext(std::string_view text) {
  const std::string_view s = trimmed(text);
  return s == "2" ? "on" : s == "1" ? "partial" : s == "0" ? "off" : "";
}

std::string powertext(const std::vector<powersupply>& supplies) {
  std::string power;
  for (const powersupply& p : supplies) {
    const std::string_view type = trimmed(p.type);
    const std::string_view status = trimmed(p.status);
    if (trimmed(p.scope) == "Device") {
      continue;  // a mouse's or a keyboard's battery
    }
    if (type == "Battery" && status == "Discharging") {
      // One discharging battery decides at once, even if an earlier supply had set "ac".
      return "battery";
    }
    if ((type == "Mains" && trimmed(p.online) == "1") ||
        (type == "Battery" &&
         (status == "Charging" || status == "Full" || status == "Not charging"))) {
      power = "ac";
    }
  }
  return power;
}

int64_t smapshugebytes(std::string_view smaps, uint64_t address) {
  constexpr std::string_view key = "AnonHugePages:";
  bool inside = false;
  size_t at = 0;
  while (at < smaps.size()) {
    const std::string_view line = nextline(smaps, at);
    uint64_t start = 0;
    uint64_t end = 0;
    if (mappingrange(line, start, end)) {
      if (inside) {
        return -1;  // the mapping's fields ended without the line
      }
      // The end address is exclusive, so an address on the border belongs to the next mapping.
      inside = start <= address && address < end;
    } else if (inside && line.substr(0, key.size()) == key) {
      const std::vector<std::string_view> value = words(line.substr(key.size()));
      int64_t kib = 0;
      // The limit on kib keeps the multiplication from overflowing; "2048 kB" gives 2097152.
      return value.size() == 2 && value[1] == "kB" && number(value[0], kib) &&
                     kib <= std::numeric_limits<int64_t>::max() / 1024
                 ? kib * 1024
                 : -1;
    }
  }
  return -1;
}

std::string cpuinfomodel(std::string_view text) {
  std::string model = cpuinfofield(text, "model name");
  if (!model.empty()) {
    return model;
  }
  const std::string implementer = cpuinfofield(text, "CPU implementer");
  if (implementer.empty()) {
    return "";
  }
  model = "CPU implementer " + implementer;
  const std::string part = cpuinfofield(text, "CPU part");
  if (!part.empty()) {
    model += ", CPU part " + part;
  }
  return model;
}

}  // namespace kelva
