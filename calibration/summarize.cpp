#include "calibration/summarize.h"

#include <cerrno>
#include <cstring>

#include "calibration/calibrate.h"
#include "program/files.h"
#include "program/program.h"
#include "workload/workload.h"

namespace kelva {

namespace {

// The times given, handed out one a run.
std::vector<int32_t> given;
size_t next = 0;

bool givenrun(runoutcome& o) {
  o = runoutcome{};
  if (next == given.size()) {
    o.none = true;
    return true;
  }
  // The defined workload's, which the times are taken to be of.
  o.score = WORKLOAD_SCORE;
  o.stores = WORKLOAD_STORES;
  o.timed.ms = given[next++];
  return true;
}

machine unknownmachine() { return machine{}; }

readiness unknownconditions() { return readiness{}; }

// A time's line is short: a longer one is not a time, and reading stops.
constexpr size_t LONGEST_TIME_LINE = 64;

// A time of a line (blanks around it gone): whole milliseconds, or decimal
// ones rounded to the nearest, a half up. 0 when it is none, or rounds to
// less than 1 ms.
int32_t timeof(const std::string& word, bool& rounded) {
  const size_t point = word.find('.');
  const std::string whole = word.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : word.substr(point + 1);
  const auto digits = [](const std::string& t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(whole) || whole.size() > 10 || (point != std::string::npos && !digits(fraction))) {
    return 0;
  }
  int64_t t = std::stoll(whole);
  if (!fraction.empty()) {
    rounded = true;
    t += fraction[0] >= '5' ? 1 : 0;
  }
  return t >= 1 && t <= INT32_MAX ? static_cast<int32_t>(t) : 0;
}

// One line of the times, numbered: a time added to ms, nothing for a blank
// line or a comment (no failure either way), or what is wrong with it.
failure taketime(std::string line, const std::string& where, long number, std::vector<int32_t>& ms,
                 bool& rounded) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos || line[first] == '#') {
    return {};
  }
  line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
  const int32_t t = timeof(line, rounded);
  if (t == 0) {
    return failure::because(where + ": line " + std::to_string(number) +
                            ": not a time in milliseconds: '" + line + "'");
  }
  ms.push_back(t);
  return {};
}

// Whether a line holds nothing to read: blank, or a comment.
bool nothingin(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t\r");
  return first == std::string::npos || line[first] == '#';
}

// Reads times from f a line at a time, at most `most` of them: no failure,
// or the one line that says what is wrong. more says whether anything but
// blank lines and comments followed the last of them, which is then left
// unread: only what the calibration can use is read, and none of it kept
// longer than a time's line.
failure readfrom(FILE* f, const std::string& where, size_t most, std::vector<int32_t>& ms,
                 bool& more, bool& rounded) {
  std::string line;
  for (long number = 1;; number++) {
    line.clear();
    int ch = 0;
    while ((ch = fgetc(f)) != EOF && ch != '\n') {
      if (line.size() == LONGEST_TIME_LINE) {
        if (ms.size() == most) {
          more = true;
          return {};
        }
        return failure::because(where + ": line " + std::to_string(number) +
                                ": not a time in milliseconds");
      }
      line += static_cast<char>(ch);
    }
    if (ms.size() == most && !nothingin(line)) {
      more = true;
      return {};
    }
    if (failure problem = taketime(line, where, number, ms, rounded)) {
      return problem;
    }
    if (ch == EOF) {
      return {};
    }
  }
}

}  // namespace

failure readtimes(const std::string& text, const std::string& where, std::vector<int32_t>& ms) {
  size_t at = 0;
  bool rounded = false;
  for (long number = 1; at < text.size(); number++) {
    const size_t end = std::min(text.find('\n', at), text.size());
    if (failure problem = taketime(text.substr(at, end - at), where, number, ms, rounded)) {
      return problem;
    }
    at = end + 1;
  }
  if (ms.empty()) {
    return failure::because(where + ": no times in it");
  }
  return {};
}

int summarize(const options& o, FILE* out, FILE* err) {
  const std::string path = o.files.empty() ? "-" : o.files[0];
  const std::string where = path == "-" ? "standard input" : path;
  // The times are read before anything is written: an output that is the
  // input would take their place.
  if (const failure same = sameproblem({path}, {"-", o.record, o.append}, out)) {
    say(err, same.why());
    return STATUS_FAILED;
  }
  FILE* f = path == "-" ? stdin : fopen(path.c_str(), "rb");
  if (f == nullptr) {
    say(err, "cannot read " + path + ": " + strerror(errno));
    return STATUS_FAILED;
  }
  given.clear();
  next = 0;
  bool more = false;
  bool rounded = false;
  const auto most = static_cast<size_t>(o.runs > 0 ? o.runs : o.maxruns);
  failure problem = readfrom(f, where, most, given, more, rounded);
  if (!problem && ferror(f) != 0) {
    problem = failure::because("cannot read " + path + ": " + strerror(errno));
  }
  if (f != stdin) {
    fclose(f);
  }
  if (!problem && given.empty()) {
    problem = failure::because(where + ": no times in it");
  }
  if (problem) {
    say(err, problem.why());
    return STATUS_FAILED;
  }
  if (rounded) {
    say(err,
        "note: times of a fraction of a millisecond were rounded to the nearest whole one "
        "(a half up)");
  }
  const int status = calibrate(o, {givenrun, unknownmachine, unknownconditions, nullptr}, out, err);
  const size_t unused = given.size() - next;
  if (unused > 0 || more) {
    say(err, "note: " +
                 (more ? std::string("the times after the first ") + std::to_string(given.size()) +
                             " were not read"
                       : std::to_string(unused) + " of the " + std::to_string(given.size()) +
                             " times given were left unused") +
                 ": the calibration took " + std::to_string(next) + (next == 1 ? " run" : " runs"));
  }
  return status;
}

}  // namespace kelva
