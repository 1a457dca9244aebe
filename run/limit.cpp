#include "run/limit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "benchmark/report.h"
#include "records/log.h"

namespace {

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

std::string mib(int64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

// The one place where kelva-run reads a calibration record.
std::string readlimitsource(const std::string& path, limitsource& out) {
  std::vector<entry> read;
  std::vector<std::string> skipped;
  if (std::string problem = readlog(path, read, skipped); !problem.empty()) {
    return problem;
  }
  if (read.size() != 1 || !skipped.empty()) {
    return path + " holds " + std::to_string(read.size() + skipped.size()) +
           " records or lines: the limit comes from one calibration";
  }
  const calibration& c = read[0].c;
  out = limitsource{};
  out.what = limitsource::kind::calibration;
  out.file = path;
  out.schemaversion = SCHEMA_VERSION;
  out.program = "kelva-calibrate";
  out.valid = c.invalidbecause.empty();
  out.invalidbecause = c.invalidbecause;
  out.recordedat = c.recordedat;
  out.medianms = c.e.median;
  out.lowms = c.e.low;
  out.highms = c.e.high;
  out.coverage = c.e.coverage;
  out.version = c.b.version;
  out.commit = c.b.commit;
  out.buildtype = c.b.type;
  out.target = c.b.target;
  out.cpu = c.m.cpu;
  out.logicalcpus = c.m.logicalcpus;
  out.cores = c.m.cores;
  out.memorybytes = c.m.memorybytes;
  out.os = c.m.os;
  out.host = c.m.host;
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
