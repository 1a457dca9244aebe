/*
 * Turns a calibration record, a saved report or a plain time into the limit in seconds for a
 * problem size. The readers fill a limitsource, and its what field tells the later functions which
 * of its other fields count. A calibration is copied out of the log reader's entries, while a
 * report is parsed here line by line and accepted only in the exact form reportline writes.
 * otherhost lists how a calibration's machine differs, refusal judges that list, and limitseconds
 * then does the arithmetic without checking validity again, so refusal has to be asked first.
 * holdscalibration stands apart: it looks only at the JSON, not through the log reader.
 */
#include "run/limit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "allowance/allowance.h"
#include "platform/places.h"
#include "platform/streams.h"
#include "program/lines.h"
#include "program/text.h"
#include "records/log.h"

namespace kelva {

namespace {

// Shifting by 20 drops any part of a MiB, so 1572864 bytes (1.5 MiB) reads "1 MiB".
std::string mib(int64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

namespace {

// What kelva-run takes of a calibration record read from file.
limitsource sourceof(const calibration& c, const std::string& file) {
  limitsource out;
  out.what = limitsource::kind::calibration;
  out.file = file;
  // The schema version and the program are constants here, not values taken from the record.
  out.schemaversion = SCHEMA_VERSION;
  out.program = "kelva-calibrate";
  // Validity is not a field of its own in the record: an empty reason is what makes it valid.
  out.valid = c.invalidbecause.empty();
  out.invalidbecause = c.invalidbecause;
  out.recordedat = c.recordedat;
  out.medianms = c.estimated.median;
  out.lowms = c.estimated.low;
  out.highms = c.estimated.high;
  out.coverage = c.estimated.coverage;
  out.version = c.identity.version;
  out.commit = c.identity.commit;
  out.buildtype = c.identity.type;
  out.target = c.identity.target;
  out.cpu = c.host.cpu;
  out.logicalcpus = c.host.logicalcpus;
  out.cores = c.host.cores;
  out.memorybytes = c.host.memorybytes;
  out.os = c.host.os;
  out.host = c.host.host;
  out.probe = probeof(c);
  out.probepositions = c.probepositions;
  return out;
}

}  // namespace

// The one place where kelva-run reads a calibration record.
failure readlimitsource(const std::string& path, limitsource& out) {
  std::vector<entry> read;
  std::vector<std::string> skipped;
  if (failure problem = readlog(path, read, skipped)) {
    return problem;
  }
  // Skipped lines count too, so one good record beside one unreadable line is refused as 2, and a
  // file with neither as 0.
  if (read.size() != 1 || !skipped.empty()) {
    return failure::because(path + " holds " + std::to_string(read.size() + skipped.size()) +
                            " records or lines: the limit comes from one calibration");
  }
  out = sourceof(read[0].record, path);
  return {};
}

failure thiscalibration(const std::string& path, const machine& here, const std::string& target,
                        bool anyhost, limitsource& out, std::vector<std::string>& passed) {
  std::vector<entry> read;
  if (failure problem = readlog(path, read, passed)) {
    return problem;
  }
  // A lone record is taken without comparing machines, which is left to refusal. One record beside
  // a passed-over line counts as a log and goes through the search below.
  if (read.size() == 1 && passed.empty()) {
    out = sourceof(read[0].record, path);
    return {};
  }
  if (anyhost) {
    return failure::because("--any-host takes one calibration, and " + path + " holds " +
                            std::to_string(read.size()) + ": give the one to run with");
  }
  // This machine's newest valid one.
  const entry* newest = nullptr;
  // A set, so that a host with many records is named once in the message, in sorted order.
  std::set<std::string> hosts;
  for (const entry& e : read) {
    const limitsource s = sourceof(e.record, e.where);
    hosts.insert(s.host.empty() ? "(no host named)" : s.host);
    // The comparison is strict, so of two records with equal times the earlier in the log stays.
    if (s.valid && otherhost(s, here, target).empty() &&
        (newest == nullptr || e.record.recordedat > newest->record.recordedat)) {
      // This points into read, which must not grow or be reordered until the record is copied out
      // below.
      newest = &e;
    }
  }
  if (newest == nullptr) {
    std::string list;
    for (const std::string& h : hosts) {
      list += (list.empty() ? "" : ", ") + h;
    }
    return failure::because(path + " holds " + std::to_string(read.size()) +
                            " calibrations, and no valid one of this machine (" +
                            (here.host.empty() ? std::string("this host") : here.host) +
                            ": it has " + list + ")");
  }
  out = sourceof(newest->record, newest->where);
  return {};
}

namespace {

// The text of the report at path, read whole and at most MAX_REPORT_BYTES
// of it: no failure, or why not.
failure reportfile(const std::string& path, std::string& text) {
  // Looked at before opening, so that a device is never read and a directory gets a message of its
  // own.
  const filekind kind = kindof(path);
  if (kind == filekind::directory || kind == filekind::device) {
    return failure::because("the report " + path + " is a " +
                            (kind == filekind::directory ? "directory" : "device") +
                            ", not a file");
  }
  infile in;
  if (const int error = openin(in, path)) {
    return failure::because("cannot read the report " + path + ": " + strerror(error));
  }
  // One byte more than the limit, so a single read can show that a file is too long: 4096 bytes
  // pass, 4097 do not.
  char buf[MAX_REPORT_BYTES + 1];
  for (;;) {
    const long got = readin(in, buf, sizeof buf);
    if (got < 0) {
      return failure::because("cannot read the report " + path + ": " +
                              strerror(static_cast<int>(-got)));
    }
    // Only 0 ends the file; a short read just adds its bytes and the loop asks again.
    if (got == 0) {
      return {};
    }
    text.append(buf, static_cast<size_t>(got));
    if (text.size() > MAX_REPORT_BYTES) {
      return failure::because(path + ": longer than a report can be (" +
                              std::to_string(MAX_REPORT_BYTES) + " bytes)");
    }
  }
}

// A line of a report as a message shows it: quoted, made safe, its start.
std::string excerpt(const std::string& line) {
  constexpr size_t SHOWN = 60;
  return "'" + shown(line.substr(0, SHOWN)) + (line.size() > SHOWN ? "...'" : "'");
}

// A report's line for a size, exactly as reportline writes it with the
// allowance to two decimals, into n and its seconds as written; false for
// any other text.
bool sizeline(const std::string& line, int& n, std::string& seconds) {
  // Each single space starts a new word, so a doubled space leaves an empty word and the count is
  // no longer 5. Starting with one word keeps back() valid from the first character.
  std::vector<std::string> words(1);
  for (const char ch : line) {
    if (ch == ' ') {
      words.emplace_back();
    } else {
      words.back() += ch;
    }
  }
  // The count comes first because the rest indexes the words. At most 9 digits keeps stoi within
  // an int, and the bound on the seconds keeps stod in range.
  if (words.size() != 5 || words[0].size() > 9 || !decimal(words[0], false) ||
      words[3].size() > 20 || !decimal(words[3], true)) {
    return false;
  }
  n = std::stoi(words[0]);
  seconds = words[3];
  // Writing the values back catches what parsing lets through: "060" comes back as "60" and
  // "152.5" as "152.50", so both are refused. n and seconds are already set even when this is
  // false.
  return n > 0 && std::to_string(n) == words[0] && fixed(std::stod(seconds), 2) == seconds &&
         reportline(n, seconds) == line;
}

}  // namespace

failure readreport(const std::string& path, int n, limitsource& out) {
  std::string text;
  if (failure why = reportfile(path, text)) {
    return why;
  }
  // Reset only once the file has been read, so an earlier failure leaves out as it was; a later
  // one leaves it partly filled.
  out = limitsource{};
  out.what = limitsource::kind::report;
  out.file = path;
  if (text.empty()) {
    return failure::because(path + " is not an allowance report: it is empty");
  }
  std::vector<int> sizes;
  std::string seconds;
  long number = 0;
  for (size_t at = 0; at < text.size();) {
    // Without a final newline find gives npos and min makes it the end of the text. A final
    // newline starts no extra line, but an empty line in between is one and is refused.
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    at = end + 1;
    number++;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const std::string where = path + ": line " + std::to_string(number) + ": ";
    if (number == 1) {
      if (line != REPORT_HEADING) {
        return failure::because(where + "not a report's first line ('" + REPORT_HEADING +
                                "'): " + excerpt(line));
      }
      continue;
    }
    int size = 0;
    std::string written;
    if (!sizeline(line, size, written)) {
      return failure::because(where + "not a report's line: " + excerpt(line));
    }
    // Checked for every size, not just n, and the loop goes on after n is found, so a bad line
    // anywhere refuses the report.
    if (std::find(sizes.begin(), sizes.end(), size) != sizes.end()) {
      return failure::because(where + "a second line for " + std::to_string(size) + " nurses");
    }
    sizes.push_back(size);
    if (size == n) {
      out.line = line;
      seconds = written;
    }
  }
  // An accepted line is never empty, so an empty one here means that n was not among the sizes.
  if (out.line.empty()) {
    std::string list;
    for (const int s : sizes) {
      list += (list.empty() ? "" : ", ") + std::to_string(s);
    }
    return failure::because(path + " has no line for " + std::to_string(n) + " nurses (it has " +
                            (list.empty() ? "none" : list) + ")");
  }
  out.seconds = std::stod(seconds);
  // A line with "0.00" has the right form and gets through sizeline; it is refused here, and only
  // when it is the line for n.
  if (!(out.seconds > 0 && out.seconds <= MAX_LIMIT_SECONDS)) {
    return failure::because(path + ": its line for " + std::to_string(n) +
                            " nurses gives no time: " + out.line);
  }
  return {};
}

namespace {

// True when text is JSON whose "program" is kelva-calibrate.
bool calibrationjson(const std::string& text) {
  if (text.find("kelva-calibrate") == std::string::npos) {
    return false;
  }
  // With false as the last argument bad text gives a discarded value instead of an exception, and
  // is_object is false for it. contains must come before the lookup, since j is const and [] may
  // not be used on a missing key.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  return j.is_object() && j.contains("program") && j["program"] == "kelva-calibrate";
}

}  // namespace

bool holdscalibration(const std::string& path) {
  filelines f;
  if (kindof(path) != filekind::regular || openlines(f, path) != 0) {
    return false;
  }
  // A record on a line of its own, or one over the lines from the first.
  std::string whole;
  bool one = true;
  for (std::string line; nextline(f.in, line);) {
    if (calibrationjson(line)) {
      return true;
    }
    if (one) {
      whole += line + "\n";
      // Past LONGEST_RECORD the gathering stops, which bounds the memory used, but the later lines
      // are still tried one by one.
      one = whole.size() <= LONGEST_RECORD;
    }
  }
  return one && calibrationjson(whole);
}

double limitseconds(const limitsource& s, int n) {
  switch (s.what) {
    case limitsource::kind::calibration:
      return allowanceseconds(n, s.medianms);
    case limitsource::kind::report:
      // n plays no part here: readreport already picked the line for its own n, so both calls must
      // be given the same one.
      return s.seconds;
    case limitsource::kind::ms:
      break;
  }
  return allowanceseconds(n, s.ms);
}

std::vector<std::string> otherhost(const limitsource& s, const machine& here,
                                   const std::string& target) {
  std::vector<std::string> differ;
  // A record without a host is not held against it, but a named host differs from a machine whose
  // own name is empty.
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
  // A negative size on either side leaves memory out of the comparison. A gap of exactly 8 MiB
  // still passes: 16384 against 16376 MiB is the same machine, 16375 is not.
  if (s.memorybytes >= 0 && here.memorybytes >= 0 &&
      std::llabs(s.memorybytes - here.memorybytes) > MEMORY_SLACK) {
    differ.push_back("memory " + mib(s.memorybytes) + ", here " + mib(here.memorybytes));
  }
  if (s.target != target) {
    differ.push_back("target " + s.target + ", here " + target);
  }
  return differ;
}

failure refusal(const limitsource& s, const std::vector<std::string>& differences, bool anyhost) {
  if (s.what != limitsource::kind::calibration) {
    return {};
  }
  // Tested before anyhost, so --any-host cannot let an invalid calibration through.
  if (!s.valid) {
    return failure::because(
        "the calibration " + s.file + " is not valid (" +
        (s.invalidbecause.empty() ? std::string("its record says so") : s.invalidbecause) +
        "): its time is not the benchmark's");
  }
  if (differences.empty() || anyhost) {
    return {};
  }
  std::string list;
  for (const std::string& d : differences) {
    list += (list.empty() ? "" : "; ") + d;
  }
  return failure::because(
      "the calibration " + s.file + " is another machine's (" + list +
      "): its allowance is not this machine's (--any-host runs with it anyway)");
}

}  // namespace kelva
