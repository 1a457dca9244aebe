#include "run/limit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "benchmark/report.h"

namespace {

using json = nlohmann::json;

// A file's whole text; false (with errno's reason) when it cannot be read.
bool filetext(const std::string& path, std::string& text, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = strerror(errno);
    return false;
  }
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    why = "cannot read it";
    return false;
  }
  return true;
}

// The field at a dotted path ("interval.low_ms"), or nullptr.
const json* at(const json& j, const std::string& path) {
  const json* v = &j;
  std::istringstream keys(path);
  for (std::string key; std::getline(keys, key, '.');) {
    if (!v->is_object() || !v->contains(key)) {
      return nullptr;
    }
    v = &(*v)[key];
  }
  return v;
}

// Reads the fields of a record; each failure is the field's name.
struct fields {
  const json& j;
  std::string missing;

  template <typename T>
  void number(const char* path, T& out) {
    const json* v = at(j, path);
    if (v != nullptr && v->is_number()) {
      out = v->get<T>();
    } else if (missing.empty()) {
      missing = path;
    }
  }
  // A number that may be null: out stays as it was.
  template <typename T>
  void maybenumber(const char* path, T& out) {
    const json* v = at(j, path);
    if (v != nullptr && v->is_number()) {
      out = v->get<T>();
    } else if ((v == nullptr || !v->is_null()) && missing.empty()) {
      missing = path;
    }
  }
  // Text that may be null ("").
  void text(const char* path, std::string& out, bool optional = false) {
    const json* v = at(j, path);
    if (v != nullptr && v->is_string()) {
      out = v->get<std::string>();
    } else if (!(v == nullptr && optional) && !(v != nullptr && v->is_null()) && missing.empty()) {
      missing = path;
    }
  }
  void truth(const char* path, bool& out) {
    const json* v = at(j, path);
    if (v != nullptr && v->is_boolean()) {
      out = v->get<bool>();
    } else if (missing.empty()) {
      missing = path;
    }
  }
};

std::string mib(int64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

// The one place where kelva-run reads a calibration record.
std::string readlimitsource(const std::string& path, limitsource& out) {
  std::string text;
  std::string why;
  if (!filetext(path, text, why)) {
    return "cannot read the calibration record " + path + ": " + why;
  }
  const json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    return path + " is not a calibration record: not one JSON object";
  }
  out = limitsource{};
  out.what = limitsource::kind::calibration;
  out.file = path;
  fields f{j, ""};
  f.text("program", out.program);
  if (out.program == "kelva-run") {
    return path + " is the record of a run (kelva-run), not a calibration";
  }
  if (out.program != "kelva-calibrate") {
    return path + " is not a calibration record: its program is not kelva-calibrate";
  }
  f.number("schema_version", out.schemaversion);
  if (f.missing.empty() && out.schemaversion != 1) {
    return path + ": a record of schema version " + std::to_string(out.schemaversion) +
           "; this kelva-run reads version 1";
  }
  f.truth("valid", out.valid);
  f.text("invalid_because", out.invalidbecause);
  f.text("recorded_at", out.recordedat);
  f.number("median_ms", out.medianms);
  f.number("interval.low_ms", out.lowms);
  f.number("interval.high_ms", out.highms);
  f.number("interval.coverage", out.coverage);
  f.text("build.version", out.version);
  f.text("build.commit", out.commit);
  f.text("build.build_type", out.buildtype);
  f.text("build.target", out.target);
  f.text("machine.cpu", out.cpu);
  f.number("machine.logical_cpus", out.logicalcpus);
  f.maybenumber("machine.cores", out.cores);
  f.maybenumber("machine.memory_bytes", out.memorybytes);
  f.text("machine.os", out.os);
  f.text("machine.host", out.host, true);  // older records have none
  if (!f.missing.empty()) {
    return path + " is not a calibration record: no " + f.missing;
  }
  if (out.medianms <= 0) {
    return path + ": its median, " + std::to_string(out.medianms) + " ms, is not a time";
  }
  return "";
}

std::string readreport(const std::string& path, int n, limitsource& out) {
  std::string text;
  std::string why;
  if (!filetext(path, text, why)) {
    return "cannot read the report " + path + ": " + why;
  }
  out = limitsource{};
  out.what = limitsource::kind::report;
  out.file = path;
  const std::string start = std::to_string(n) + " nurses ---> ";
  std::istringstream lines(text);
  std::vector<std::string> sizes;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const size_t arrow = line.find(" nurses ---> ");
    const size_t unit = line.rfind(" seconds");
    if (arrow == std::string::npos || unit == std::string::npos || unit + 8 != line.size()) {
      continue;
    }
    sizes.push_back(line.substr(0, arrow));
    if (line.compare(0, start.size(), start) != 0) {
      continue;
    }
    const std::string digits = line.substr(start.size(), unit - start.size());
    char* end = nullptr;
    const double seconds = strtod(digits.c_str(), &end);
    if (digits.empty() || digits.find_first_not_of("0123456789.") != std::string::npos ||
        *end != '\0' || !(seconds > 0 && seconds <= MAX_LIMIT_SECONDS)) {
      return path + ": its line for " + std::to_string(n) + " nurses gives no time: " += line;
    }
    out.line = line;
    out.seconds = seconds;
    return "";
  }
  if (sizes.empty()) {
    return path + " is not an allowance report: no line 'N nurses ---> S seconds'";
  }
  std::string list;
  for (const std::string& s : sizes) {
    list += (list.empty() ? "" : ", ") + s;
  }
  return path + " has no line for " + std::to_string(n) + " nurses (it has " + list + ")";
}

double limitseconds(const limitsource& s, int n) {
  switch (s.what) {
    case limitsource::kind::calibration:
      return allowanceseconds(n, s.medianms);
    case limitsource::kind::report:
      return s.seconds;
    case limitsource::kind::ms:
      break;
  }
  return allowanceseconds(n, s.ms);
}

std::vector<std::string> otherhost(const limitsource& s, const machine& here,
                                   const std::string& target) {
  std::vector<std::string> differ;
  if (!s.host.empty() && s.host != here.host) {
    differ.push_back("host " + s.host + ", here " + (here.host.empty() ? "unknown" : here.host));
  }
  if (s.cpu != here.cpu) {
    differ.push_back("processor " + (s.cpu.empty() ? std::string("unnamed") : s.cpu) + ", here " +
                     (here.cpu.empty() ? std::string("unnamed") : here.cpu));
  }
  if (s.logicalcpus != here.logicalcpus) {
    differ.push_back(std::to_string(s.logicalcpus) + " logical processors, here " +
                     std::to_string(here.logicalcpus));
  }
  if (s.memorybytes >= 0 && here.memorybytes >= 0 &&
      std::llabs(s.memorybytes - here.memorybytes) > MEMORY_SLACK) {
    differ.push_back("memory " + mib(s.memorybytes) + ", here " + mib(here.memorybytes));
  }
  if (s.target != target) {
    differ.push_back("target " + s.target + ", here " + target);
  }
  return differ;
}

std::string refusal(const limitsource& s, const std::vector<std::string>& differences,
                    bool anyhost) {
  if (s.what != limitsource::kind::calibration) {
    return "";
  }
  if (!s.valid) {
    return "the calibration " + s.file + " is not valid (" +
           (s.invalidbecause.empty() ? std::string("its record says so") : s.invalidbecause) +
           "): its time is not the benchmark's";
  }
  if (differences.empty() || anyhost) {
    return "";
  }
  std::string list;
  for (const std::string& d : differences) {
    list += (list.empty() ? "" : "; ") + d;
  }
  return "the calibration " + s.file + " is another machine's (" + list +
         "): its allowance is not this machine's (--any-host runs with it anyway)";
}
