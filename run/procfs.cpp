#include "run/procfs.h"

namespace kelva {

namespace {

// The next field after position at (skipping blanks), as a number; false
// when there is none or it is not one.
bool number(std::string_view line, size_t& at, uint64_t& value) {
  while (at < line.size() && line[at] == ' ') {
    at++;
  }
  const size_t start = at;
  value = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
    value = value * 10 + static_cast<uint64_t>(line[at] - '0');
    at++;
  }
  return at > start && (at == line.size() || line[at] == ' ' || line[at] == '\n');
}

// Skips the next field.
void skip(std::string_view line, size_t& at) {
  while (at < line.size() && line[at] == ' ') {
    at++;
  }
  while (at < line.size() && line[at] != ' ') {
    at++;
  }
}

}  // namespace

procstat parsestat(std::string_view line) {
  procstat s;
  const size_t open = line.find(" (");
  const size_t close = line.rfind(") ");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return s;
  }
  uint64_t value = 0;
  size_t at = 0;
  if (!number(line.substr(0, open), at, value)) {
    return s;
  }
  s.pid = static_cast<int>(value);
  at = close + 2;
  if (at >= line.size()) {
    return s;
  }
  s.state = line[at++];
  // Fields 4 on, counted from 1 as proc(5) does: ppid, pgrp, session,
  // tty_nr, tpgid, flags, minflt, cminflt, majflt, cmajflt, utime (14),
  // stime, cutime, cstime, priority, nice, num_threads, itrealvalue,
  // starttime (22), vsize, rss, rsslim, startcode, endcode, startstack,
  // kstkesp, kstkeip, signal, blocked, sigignore (33).
  constexpr int LAST = 33;
  uint64_t fields[LAST - 3] = {};
  for (int k = 4; k <= LAST; k++) {
    if (!number(line, at, fields[k - 4])) {
      // pgrp and the others may be negative (tty_nr and tpgid are -1
      // without a terminal; priority and nice for real-time tasks).
      if (k == 4 || k == 14 || k == 15 || k == 16 || k == 17 || k == 20 || k == 22) {
        return s;
      }
      skip(line, at);
    }
  }
  s.ppid = static_cast<int>(fields[0]);
  s.utime = fields[10];
  s.stime = fields[11];
  s.cutime = fields[12];
  s.cstime = fields[13];
  s.threads = static_cast<int>(fields[16]);
  s.starttime = fields[18];
  s.sigignore = fields[LAST - 4];
  s.ok = true;
  return s;
}

std::vector<int> parsepids(std::string_view text) {
  std::vector<int> pids;
  size_t at = 0;
  uint64_t value = 0;
  while (at < text.size()) {
    if (text[at] == ' ' || text[at] == '\n') {
      at++;
      continue;
    }
    if (!number(text, at, value)) {
      break;
    }
    pids.push_back(static_cast<int>(value));
  }
  return pids;
}

}  // namespace kelva
