#include "run/runrecord.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "benchmark/report.h"
#include "program/status.h"
#include "program/text.h"
#include "records/json.h"
#include "run/options.h"

namespace {

using json = nlohmann::ordered_json;

json text(const std::string& value) { return value.empty() ? json(nullptr) : json(value); }
json number(int64_t value) { return value < 0 ? json(nullptr) : json(value); }
json seconds(int64_t us) { return us < 0 ? json(nullptr) : json(static_cast<double>(us) / 1e6); }

// The limit in microseconds, as the watch holds the tree to it.
int64_t limitus(double limit) { return static_cast<int64_t>(std::ceil(limit * 1e6)); }

const char* kindname(limitsource::kind k) {
  switch (k) {
    case limitsource::kind::calibration:
      return "calibration";
    case limitsource::kind::report:
      return "report";
    case limitsource::kind::ms:
      break;
  }
  return "ms";
}

// The milliseconds the allowance is of: given, or the calibration's median.
int32_t sourcems(const limitsource& s) {
  return s.what == limitsource::kind::calibration ? s.medianms : s.ms;
}

// The limit as the report prints it: "152.48 seconds".
std::string asreported(const runrecord& r) {
  if (r.source.what == limitsource::kind::report) {
    const size_t arrow = r.source.line.find("---> ");
    return arrow == std::string::npos ? r.source.line : r.source.line.substr(arrow + 5);
  }
  return allowance(r.nurses, sourcems(r.source)) + " seconds";
}

json source(const runrecord& r) {
  const limitsource& s = r.source;
  json j;
  j["kind"] = kindname(s.what);
  j["file"] = text(s.file);
  j["ms"] = s.what == limitsource::kind::report ? json(nullptr) : json(sourcems(s));
  j["report_line"] = text(s.line);
  if (s.what == limitsource::kind::calibration) {
    j["calibration"] = {
        {"recorded_at", s.recordedat},
        {"valid", s.valid},
        {"median_ms", s.medianms},
        {"interval", {{"low_ms", s.lowms}, {"high_ms", s.highms}, {"coverage", s.coverage}}},
        {"build",
         {{"version", s.version},
          {"commit", text(s.commit)},
          {"build_type", s.buildtype},
          {"target", s.target}}},
        {"machine",
         {{"cpu", s.cpu},
          {"logical_cpus", s.logicalcpus},
          {"cores", number(s.cores)},
          {"memory_bytes", number(s.memorybytes)},
          {"os", s.os},
          {"host", text(s.host)}}},
    };
  } else {
    j["calibration"] = nullptr;
  }
  j["any_host"] = r.anyhost;
  j["differences"] = r.differences;
  return j;
}

const char* how(const runrecord& r) {
  if (!r.notrun.empty()) {
    return "not run";
  }
  if (r.w.signal != 0) {
    return "interrupted";
  }
  if (r.w.limitreached) {
    return "limit";
  }
  if (r.w.overlimit) {
    return "over limit";
  }
  return r.w.main.signalled ? "signal" : "exited";
}

// How far past the limit the tree's time was when TERM went out: the
// watch's figure, or where it gives none, what its times at TERM say.
int64_t pastlimit(const runrecord& r) {
  const watchresult& w = r.w;
  if (!w.limitreached || w.pastlimit_us >= 0) {
    return w.pastlimit_us;
  }
  return std::max<int64_t>(0, (r.wall ? w.termwall_us : w.termcpu_us) - limitus(r.limit));
}

}  // namespace

std::string runrecordtext(const runrecord& r) {
  const watchresult& w = r.w;
  const bool ran = r.notrun.empty();
  json j;
  j["schema_version"] = RUN_SCHEMA_VERSION;
  j["program"] = "kelva-run";
  j["version"] = r.b.version;
  j["command"] = r.command;
  j["nurses"] = r.nurses;
  j["limit"] = {{"seconds", r.limit},
                {"as_reported", asreported(r)},
                {"clock", r.wall ? "wall" : "cpu"},
                {"grace_seconds", r.grace},
                {"source", source(r)}};
  j["started_at"] = r.startedat;
  j["ended_at"] = r.endedat;
  j["wall_seconds"] = static_cast<double>(w.wall_us) / 1e6;
  j["user_seconds"] = static_cast<double>(w.usage.user_us) / 1e6;
  j["system_seconds"] = static_cast<double>(w.usage.system_us) / 1e6;
  j["cpu_seconds"] = static_cast<double>(w.usage.user_us + w.usage.system_us) / 1e6;
  j["max_rss_bytes"] = number(w.usage.maxrssbytes);
  j["processes"] = w.usage.processes;
  j["accounting"] = {{"complete", w.usage.incomplete.empty()},
                     {"incomplete_because", text(w.usage.incomplete)}};
  j["ended"] = {
      {"how", how(r)},
      {"command_status",
       ran && w.main.ended && !w.main.signalled ? json(w.main.code) : json(nullptr)},
      {"command_signal",
       ran && w.main.ended && w.main.signalled ? json(w.main.code) : json(nullptr)},
      {"limit_reached", w.limitreached || w.overlimit},
      {"limit_reached_at", w.limitreached ? json{{"cpu_seconds", seconds(w.termcpu_us)},
                                                 {"wall_seconds", seconds(w.termwall_us)},
                                                 {"past_limit_seconds", seconds(pastlimit(r))}}
                                          : json(nullptr)},
      {"over_limit", w.overlimit},
      {"term_sent", w.termsent},
      {"kill_needed", w.killed},
      {"kill_at_wall_seconds", seconds(w.killwall_us)},
      {"interrupted_by", w.signal != 0 ? json(w.signal) : json(nullptr)},
      {"passed_signals", w.passed},
      {"stopped_seconds", static_cast<double>(w.stopped_us) / 1e6},
      {"not_run_because", text(r.notrun)},
      {"exit_status", w.status},
  };
  j["host"] = text(r.here.host);
  j["machine"] = {{"cpu", r.here.cpu},
                  {"logical_cpus", r.here.logicalcpus},
                  {"cores", number(r.here.cores)},
                  {"memory_bytes", number(r.here.memorybytes)},
                  {"os", r.here.os},
                  {"host", text(r.here.host)}};
  j["build"] = {{"version", r.b.version},
                {"commit", text(r.b.commit)},
                {"build_type", r.b.type},
                {"target", r.b.target},
                {"compiler", r.b.compiler}};
  j["tracking"] = r.method;
  j["runner"] = {{"cpu_seconds", seconds(r.runnercpu_ms < 0 ? -1 : r.runnercpu_ms * 1000)},
                 {"looks", w.looks}};
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

namespace {

// The bounds of the record's numbers: what the programs' types hold, and
// seconds whose microseconds a 64-bit count holds (some 31,000 years).
constexpr double MOST_SECONDS = 1e12;
constexpr int64_t MOST_COUNT = INT32_MAX;
constexpr int64_t MOST_BYTES = (int64_t{1} << 53) - 1;  // exact in a double as in an integer
constexpr int64_t MOST_SIGNAL = 127;                    // 128 + it is an exit status
// A time may differ from another by the record's rounding: a microsecond.
constexpr int64_t ROUNDING_US = 1;
// The deepest a record nests (limit.source.calibration.interval is five
// levels down): text nested deeper is no record, refused before it is built.
constexpr int MOST_DEPTH = 8;

// How a run's record is read.
constexpr recordkind RUN = {
    "a run record",     "a run record",    MOST_DEPTH,
    RUN_SCHEMA_VERSION, "kelva-calibrate", "a kelva-calibrate record of a calibration, not a run"};

// The limit as the report prints it, a form of text of this record alone
// (the forms every record shares are in records/json.h).
// ^[0-9]+\.[0-9]{2} seconds
bool isreported(std::string_view t) {
  size_t at = 0;
  return runof(t, at, DIGITS, 1, t.size()) && at < t.size() && t[at++] == '.' &&
         runof(t, at, DIGITS, 2, 2) && t.substr(at) == " seconds";
}

constexpr form REPORTED_FORM = {isreported, "[0-9]+.[0-9]{2} seconds"};

std::string secs(int64_t us) { return json(static_cast<double>(us) / 1e6).dump(); }

// Reads each field out of a parsed record, checking it as the schema does:
// every field there, of its type and within its bounds, and no other.
class reader : public walk {
 public:
  explicit reader(const json& root) : walk(root) {}

  template <class F>
  void object(const char* key, F visit) {
    enter(take(key), path(key), visit);
  }
  // An object or null; false for null.
  template <class F>
  bool maybeobject(const char* key, F visit) {
    const json& v = take(key);
    if (v.is_null()) {
      return false;
    }
    enter(v, path(key), visit);
    return true;
  }
  // A field of a later version than the record's, which it must not have.
  void absent(const char* key, int version) {
    if (has(key)) {
      throw refused{path(key) + ": not a field of a version " + std::to_string(version) +
                    " record"};
    }
  }
  void constant(const char* key, const json& value) {
    if (take(key) != value) {
      throw refused{path(key) + ": not " + value.dump()};
    }
  }
  bool flag(const char* key) {
    const json& v = take(key);
    if (!v.is_boolean()) {
      throw refused{path(key) + ": not true or false"};
    }
    return v.get<bool>();
  }
  int64_t whole(const char* key, int64_t least, int64_t most) {
    int64_t n = 0;
    if (!wholenumber(take(key), least, most, n)) {
      throw refused{path(key) + ": not a whole number from " + std::to_string(least) + " to " +
                    std::to_string(most)};
    }
    return n;
  }
  // A whole number or null; false for null.
  bool maybewhole(const char* key, int64_t least, int64_t most, int64_t& n) {
    const json& v = take(key);
    if (v.is_null()) {
      return false;
    }
    if (!wholenumber(v, least, most, n)) {
      throw refused{path(key) + ": not a whole number from " + std::to_string(least) + " to " +
                    std::to_string(most) + " or null"};
    }
    return true;
  }
  // -1 for null.
  int64_t count(const char* key, int64_t most) {
    int64_t n = -1;
    return maybewhole(key, 0, most, n) ? n : -1;
  }
  double number(const char* key, double least, double most, bool aboveleast = false) {
    const json& v = take(key);
    const double d = v.is_number() ? v.get<double>() : -1;
    if (!v.is_number() || !(aboveleast ? d > least : d >= least) || !(d <= most)) {
      throw refused{path(key) + ": not a number " + (aboveleast ? "above " : "from ") +
                    shortest(least) + (aboveleast ? ", at most " : " to ") + shortest(most)};
    }
    return d;
  }
  // Seconds, as microseconds.
  int64_t micros(const char* key) { return std::llround(number(key, 0, MOST_SECONDS) * 1e6); }
  // Seconds or null (-1).
  int64_t maybemicros(const char* key) {
    const json& v = take(key);
    if (v.is_null()) {
      return -1;
    }
    if (!v.is_number() || !(v.get<double>() >= 0 && v.get<double>() <= MOST_SECONDS)) {
      throw refused{path(key) + ": not a number from 0 to " + shortest(MOST_SECONDS) + " or null"};
    }
    return std::llround(v.get<double>() * 1e6);
  }
  // A text; where nullable, null for "" (which is then no text of its own).
  std::string text(const char* key, bool nullable, const form* pattern = nullptr) {
    const json& v = take(key);
    if (nullable && v.is_null()) {
      return "";
    }
    if (!v.is_string()) {
      throw refused{path(key) + ": not a text" + (nullable ? " or null" : "")};
    }
    std::string s = v.get<std::string>();
    if (pattern != nullptr && !pattern->matches(s)) {
      throw refused{path(key) + ": " + shortly(v) + " is not of the form " + pattern->pattern};
    }
    if (nullable && pattern == nullptr && s.empty()) {
      throw refused{path(key) + ": an empty text (null says there is none)"};
    }
    return s;
  }
  std::string word(const char* key, const std::vector<const char*>& choices) {
    const json& v = take(key);
    for (const char* choice : choices) {
      if (v.is_string() && v.get<std::string>() == choice) {
        return choice;
      }
    }
    throw refused{path(key) + ": " + shortly(v) + " is not one of its words"};
  }
  std::vector<std::string> texts(const char* key, size_t least) {
    const json& v = take(key);
    const bool all = v.is_array() && std::all_of(v.begin(), v.end(),
                                                 [](const json& one) { return one.is_string(); });
    if (!all || v.size() < least) {
      throw refused{path(key) + ": not a list of texts" +
                    (least > 0 ? ", at least " + std::to_string(least) : std::string())};
    }
    return v.get<std::vector<std::string>>();
  }
  std::vector<int> signals(const char* key) {
    const json& v = take(key);
    const std::string why =
        path(key) + ": not a list of signal numbers from 1 to " + std::to_string(MOST_SIGNAL);
    if (!v.is_array()) {
      throw refused{why};
    }
    std::vector<int> all;
    int64_t n = 0;
    for (const json& one : v) {
      if (!wholenumber(one, 1, MOST_SIGNAL, n)) {
        throw refused{why};
      }
      all.push_back(static_cast<int>(n));
    }
    return all;
  }
};

// What the record says besides the run itself: what it says twice or
// derives, checked against the rest once everything is read.
struct said {
  int version = 0;
  std::string versiontext, host, asreported, how;
  int64_t cpu_us = 0;
  int64_t ms = -1;               // limit.source.ms, -1 null
  bool fromcalibration = false;  // limit.source.calibration is an object
  bool limitreached = false, reachedat = false;
  bool complete = true;
  bool commandstatus = false, commandsignal = false;
};

void readfields(reader& in, said& s, runrecord& r) {
  watchresult& w = r.w;
  limitsource& src = r.source;
  s.version = static_cast<int>(in.whole("schema_version", 1, RUN_SCHEMA_VERSION));
  const bool v2 = s.version >= 2;
  in.constant("program", "kelva-run");
  s.versiontext = in.text("version", false, &VERSION_FORM);
  r.command = in.texts("command", 1);
  r.nurses = static_cast<int>(in.whole("nurses", MIN_NURSES, MAX_NURSES));
  in.object("limit", [&] {
    r.limit = in.number("seconds", 0, MOST_SECONDS, true);
    s.asreported = in.text("as_reported", false, &REPORTED_FORM);
    r.wall = in.word("clock", {"cpu", "wall"}) == std::string("wall");
    r.grace = in.number("grace_seconds", 0, MAX_GRACE);
    in.object("source", [&] {
      const std::string kind = in.word("kind", {"calibration", "report", "ms"});
      src.what = kind == "calibration" ? limitsource::kind::calibration
                 : kind == "report"    ? limitsource::kind::report
                                       : limitsource::kind::ms;
      src.file = in.text("file", true);
      in.maybewhole("ms", 1, INT32_MAX, s.ms);
      src.line = in.text("report_line", true);
      s.fromcalibration = in.maybeobject("calibration", [&] {
        src.recordedat = in.text("recorded_at", false, &UTC_FORM);
        in.constant("valid", true);
        src.valid = true;
        src.medianms = static_cast<int32_t>(in.whole("median_ms", 1, INT32_MAX));
        in.object("interval", [&] {
          src.lowms = static_cast<int32_t>(in.whole("low_ms", 0, INT32_MAX));
          src.highms = static_cast<int32_t>(in.whole("high_ms", 0, INT32_MAX));
          src.coverage = in.number("coverage", 0, 1);
        });
        in.object("build", [&] {
          src.version = in.text("version", false);
          src.commit = in.text("commit", true, &COMMIT_FORM);
          src.buildtype = in.text("build_type", false);
          src.target = in.text("target", false);
        });
        in.object("machine", [&] {
          src.cpu = in.text("cpu", false);
          src.logicalcpus = static_cast<int>(in.whole("logical_cpus", 0, MOST_COUNT));
          src.cores = static_cast<int>(in.count("cores", MOST_COUNT));
          src.memorybytes = in.count("memory_bytes", MOST_BYTES);
          src.os = in.text("os", false);
          src.host = in.text("host", true);
        });
      });
      if (src.what == limitsource::kind::ms) {
        src.ms = static_cast<int32_t>(std::max<int64_t>(s.ms, 0));
      }
      r.anyhost = in.flag("any_host");
      r.differences = in.texts("differences", 0);
    });
  });
  if (src.what == limitsource::kind::report) {
    src.seconds = r.limit;
  }
  r.startedat = in.text("started_at", false, &UTC_FORM);
  r.endedat = in.text("ended_at", false, &UTC_FORM);
  w.wall_us = in.micros("wall_seconds");
  w.usage.user_us = in.micros("user_seconds");
  w.usage.system_us = in.micros("system_seconds");
  s.cpu_us = in.micros("cpu_seconds");
  w.usage.maxrssbytes = in.count("max_rss_bytes", MOST_BYTES);
  w.usage.processes = static_cast<int>(in.whole("processes", 0, MOST_COUNT));
  if (v2) {
    in.object("accounting", [&] {
      s.complete = in.flag("complete");
      w.usage.incomplete = in.text("incomplete_because", true);
    });
  } else {
    in.absent("accounting", s.version);
  }
  in.object("ended", [&] {
    s.how =
        v2 ? in.word("how", {"exited", "signal", "limit", "over limit", "interrupted", "not run"})
           : in.word("how", {"exited", "signal", "limit", "interrupted", "not run"});
    int64_t code = 0;
    s.commandstatus = in.maybewhole("command_status", INT32_MIN, INT32_MAX, code);
    if (s.commandstatus) {
      w.main = {true, false, static_cast<int>(code)};
    }
    s.commandsignal = in.maybewhole("command_signal", 1, MOST_SIGNAL, code);
    if (s.commandsignal) {
      w.main = {true, true, static_cast<int>(code)};
    }
    s.limitreached = in.flag("limit_reached");
    s.reachedat = in.maybeobject("limit_reached_at", [&] {
      w.termcpu_us = in.micros("cpu_seconds");
      w.termwall_us = in.micros("wall_seconds");
      if (v2) {
        w.pastlimit_us = in.micros("past_limit_seconds");
      } else {
        in.absent("past_limit_seconds", s.version);
      }
    });
    w.limitreached = s.reachedat;
    w.termsent = in.flag("term_sent");
    w.killed = in.flag("kill_needed");
    w.killwall_us = in.maybemicros("kill_at_wall_seconds");
    int64_t sig = 0;
    w.signal = in.maybewhole("interrupted_by", 1, MOST_SIGNAL, sig) ? static_cast<int>(sig) : 0;
    r.notrun = in.text("not_run_because", true);
    w.status = static_cast<int>(in.whole("exit_status", INT32_MIN, INT32_MAX));
    if (v2) {
      w.overlimit = in.flag("over_limit");
      w.passed = in.signals("passed_signals");
      w.stopped_us = in.micros("stopped_seconds");
    } else {
      for (const char* key : {"over_limit", "passed_signals", "stopped_seconds"}) {
        in.absent(key, s.version);
      }
    }
  });
  s.host = in.text("host", true);
  in.object("machine", [&] {
    r.here.cpu = in.text("cpu", false);
    r.here.logicalcpus = static_cast<int>(in.whole("logical_cpus", 0, MOST_COUNT));
    r.here.cores = static_cast<int>(in.count("cores", MOST_COUNT));
    r.here.memorybytes = in.count("memory_bytes", MOST_BYTES);
    r.here.os = in.text("os", false);
    r.here.host = in.text("host", true);
  });
  in.object("build", [&] {
    r.b.version = in.text("version", false);
    r.b.commit = in.text("commit", true, &COMMIT_FORM);
    r.b.type = in.text("build_type", false);
    r.b.target = in.text("target", false, &TARGET_FORM);
    r.b.compiler = in.text("compiler", false);
  });
  r.method = in.text("tracking", false);
  in.object("runner", [&] {
    const int64_t us = in.maybemicros("cpu_seconds");
    r.runnercpu_ms = us < 0 ? -1 : (us + 500) / 1000;
    w.looks = static_cast<int>(in.whole("looks", 0, MOST_COUNT));
  });
}

std::string quote(const std::string& s) { return shortly(json(s)); }

// "" when the limit follows from its source, else which field does not.
std::string limitfollows(const said& s, const runrecord& r) {
  const limitsource& src = r.source;
  const std::string kind = std::string("a limit of kind ") + kindname(src.what);
  const bool fromcalibration = src.what == limitsource::kind::calibration;
  const bool report = src.what == limitsource::kind::report;
  if (src.file.empty() != (src.what == limitsource::kind::ms)) {
    return "limit.source.file: " + std::string(src.file.empty() ? "null" : "a file") + " for " +
           kind;
  }
  if (src.line.empty() == report) {
    return "limit.source.report_line: " + std::string(report ? "null" : "a line") + " for " + kind;
  }
  if (s.fromcalibration != fromcalibration) {
    return "limit.source.calibration: " + std::string(fromcalibration ? "null" : "a calibration") +
           " for " + kind;
  }
  if ((s.ms < 0) != report) {
    return "limit.source.ms: " + std::string(report ? "a time" : "null") + " for " + kind;
  }
  if (fromcalibration && s.ms != src.medianms) {
    return "limit.source.ms: " + std::to_string(s.ms) + " is not the calibration's median_ms (" +
           std::to_string(src.medianms) + ")";
  }
  const auto same = [](double a, double b) {
    return a == b || std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
  };
  if (report) {
    const std::string start = std::to_string(r.nurses) + " nurses ---> ";
    const std::string tail = src.line.compare(0, start.size(), start) == 0
                                 ? src.line.substr(start.size())
                                 : std::string();
    if (!isreported(tail)) {
      return "limit.source.report_line: " + quote(src.line) + " is not a report's line for " +
             std::to_string(r.nurses) + " nurses";
    }
    if (s.asreported != tail) {
      return "limit.as_reported: " + quote(s.asreported) + " is not the report line's (" +
             quote(tail) + ")";
    }
    const double given = std::strtod(tail.c_str(), nullptr);
    if (!same(r.limit, given)) {
      return "limit.seconds: " + json(r.limit).dump() + " is not the report line's " +
             json(given).dump();
    }
  } else {
    const int32_t ms = sourcems(src);
    const double allowed = allowanceseconds(r.nurses, ms);
    if (!same(r.limit, allowed)) {
      return "limit.seconds: " + json(r.limit).dump() + " is not the allowance of " +
             std::to_string(ms) + " ms for " + std::to_string(r.nurses) + " nurses (" +
             json(allowed).dump() + ")";
    }
    if (s.asreported != asreported(r)) {
      return "limit.as_reported: " + quote(s.asreported) +
             " is not the allowance as the report prints it (" + quote(asreported(r)) + ")";
    }
  }
  if (fromcalibration) {
    if (src.lowms > src.medianms || src.medianms > src.highms) {
      return "limit.source.calibration.interval: " + std::to_string(src.lowms) + " to " +
             std::to_string(src.highms) + " ms does not hold its median_ms (" +
             std::to_string(src.medianms) + ")";
    }
    build b;
    b.type = src.buildtype;
    if (const std::string problem = buildproblem(b); !problem.empty()) {
      return "limit.source.calibration.valid: true, but " + problem;
    }
  }
  const std::vector<std::string> differ =
      fromcalibration ? otherhost(src, r.here, r.b.target) : std::vector<std::string>{};
  if (r.differences != differ) {
    return "limit.source.differences: " + shortly(json(r.differences)) +
           " is not how the calibration's machine differs from this one (" + shortly(json(differ)) +
           ")";
  }
  if (!differ.empty() && !r.anyhost) {
    return "limit.source.any_host: false, but the calibration is another machine's";
  }
  return "";
}

// "" when how the run ended follows from the rest of ended, else which
// field does not.
std::string endingfollows(const said& s, const runrecord& r) {
  const watchresult& w = r.w;
  const std::string& how = s.how;
  const std::string as = " (how " + quote(how) + ")";
  const bool notrun = how == "not run";
  const bool interrupted = how == "interrupted";
  const bool byitself = how == "exited" || how == "signal" || how == "over limit";
  if (r.notrun.empty() == notrun) {
    return "ended.not_run_because: " + std::string(notrun ? "null" : "a reason") +
           ", but the command " + (notrun ? "was not run" : "ran") + as;
  }
  if ((w.signal != 0) != interrupted) {
    return "ended.interrupted_by: " + std::string(interrupted ? "null" : "a signal") +
           ", but kelva-run was " + (interrupted ? "" : "not ") + "interrupted" + as;
  }
  if (notrun || how == "exited" || how == "signal") {
    const bool status = how == "exited";
    const bool signal = how == "signal";
    const std::string ending = status   ? ", but the command exited"
                               : signal ? ", but a signal of its own ended the command"
                                        : ", but the command was not run";
    if (s.commandstatus != status) {
      return "ended.command_status: " + std::string(status ? "null" : "a status") + ending;
    }
    if (s.commandsignal != signal) {
      return "ended.command_signal: " + std::string(signal ? "null" : "a signal") + ending;
    }
  } else if (s.commandstatus == s.commandsignal) {
    return "ended.command_status: " +
           std::string(s.commandstatus ? "a status, and command_signal a signal"
                                       : "null, and command_signal null") +
           ", but the command ended one way" + as;
  }
  // The exit status each ending gives.
  int status = 0;
  if (how == "exited") {
    status = w.main.code;
  } else if (how == "signal") {
    status = STATUS_SIGNALLED + w.main.code;
  } else if (how == "limit") {
    status = w.killed ? STATUS_KILLED : STATUS_TIMED_OUT;
  } else if (how == "over limit") {
    status = STATUS_TIMED_OUT;
  } else if (interrupted) {
    status = STATUS_SIGNALLED + w.signal;
  }
  if (notrun && (w.status < STATUS_RUNNER_FAILED || w.status > STATUS_NOT_FOUND)) {
    return "ended.exit_status: " + std::to_string(w.status) + ", but a command not run gives " +
           std::to_string(STATUS_RUNNER_FAILED) + " to " + std::to_string(STATUS_NOT_FOUND);
  }
  if (!notrun && w.status != status) {
    return "ended.exit_status: " + std::to_string(w.status) + ", but the ending gives " +
           std::to_string(status) + as;
  }
  if (s.reachedat != (how == "limit") && !(s.reachedat && interrupted)) {
    return "ended.limit_reached_at: " +
           std::string(s.reachedat ? "a time, but TERM did not go out at the limit"
                                   : "null, but TERM went out at the limit") +
           as;
  }
  if (s.limitreached != (s.reachedat || w.overlimit)) {
    return "ended.limit_reached: " + std::string(s.limitreached ? "true" : "false") +
           ", but limit_reached_at is " + (s.reachedat ? "a time" : "null") + " and over_limit " +
           (w.overlimit ? "true" : "false");
  }
  if (how == "over limit" && !w.overlimit) {
    return "ended.over_limit: false, but the tree ended over its limit" + as;
  }
  if ((how == "exited" || how == "signal") && w.overlimit) {
    return "ended.how: " + quote(how) + ", but the tree used more than its limit (over_limit)";
  }
  if (w.killed != (w.killwall_us >= 0)) {
    return "ended.kill_at_wall_seconds: " + std::string(w.killed ? "null" : "a time") +
           ", but kill_needed is " + (w.killed ? "true" : "false");
  }
  if (w.killed && (byitself || notrun)) {
    return "ended.kill_needed: true, but the tree ended by itself" + as;
  }
  if (how == "limit" && !w.termsent && !w.killed) {
    return "ended.term_sent: false, and no kill was needed, but the limit ended the tree" + as;
  }
  return "";
}

// "" when the times follow from each other and from the limit, else which
// field does not.
std::string timesfollow(const said& s, const runrecord& r) {
  const watchresult& w = r.w;
  const char* clock = r.wall ? "wall" : "CPU";
  const int64_t limit = limitus(r.limit);
  const int64_t used = r.wall ? w.wall_us : w.usage.user_us + w.usage.system_us;
  if (w.termwall_us > w.wall_us + ROUNDING_US) {
    return "ended.limit_reached_at.wall_seconds: " + secs(w.termwall_us) +
           " is after the tree's end (wall_seconds " + secs(w.wall_us) + ")";
  }
  if (w.killwall_us > w.wall_us + ROUNDING_US) {
    return "ended.kill_at_wall_seconds: " + secs(w.killwall_us) +
           " is after the tree's end (wall_seconds " + secs(w.wall_us) + ")";
  }
  if (w.stopped_us > w.wall_us + ROUNDING_US) {
    return "ended.stopped_seconds: " + secs(w.stopped_us) +
           " is longer than the run (wall_seconds " + secs(w.wall_us) + ")";
  }
  if (s.reachedat) {
    const int64_t at = r.wall ? w.termwall_us : w.termcpu_us;
    const std::string field =
        std::string("ended.limit_reached_at.") + (r.wall ? "wall_seconds" : "cpu_seconds");
    if (at < limit - ROUNDING_US) {
      return field + ": " + secs(at) + " is below the limit " + json(r.limit).dump();
    }
    if (s.version >= 2 && std::llabs(w.pastlimit_us - (at - limit)) > ROUNDING_US) {
      return "ended.limit_reached_at.past_limit_seconds: " + secs(w.pastlimit_us) + " is not " +
             (r.wall ? "wall_seconds" : "cpu_seconds") + " less the limit (" + secs(at - limit) +
             ")";
    }
  }
  // A version 1 record says nothing of a tree over its limit: one that
  // ended by itself between two looks past it was written as it ended.
  if (s.version >= 2 && w.overlimit && used < limit - ROUNDING_US) {
    return "ended.over_limit: true, but the tree's " + std::string(clock) + " time " + secs(used) +
           " s is not above the limit " + json(r.limit).dump() + " s";
  }
  if (s.version >= 2 && !w.overlimit && used > limit + ROUNDING_US) {
    return "ended.over_limit: false, but the tree's " + std::string(clock) + " time " + secs(used) +
           " s is above the limit " + json(r.limit).dump() + " s";
  }
  return "";
}

std::string follows(const said& s, const runrecord& r) {
  const watchresult& w = r.w;
  if (std::llabs(s.cpu_us - (w.usage.user_us + w.usage.system_us)) > ROUNDING_US) {
    return "cpu_seconds: " + secs(s.cpu_us) + " is not user_seconds + system_seconds (" +
           secs(w.usage.user_us + w.usage.system_us) + ")";
  }
  if (s.versiontext != r.b.version) {
    return "version: " + quote(s.versiontext) + " is not build.version (" + quote(r.b.version) +
           ")";
  }
  if (s.host != r.here.host) {
    return "host: " + shortly(text(s.host)) + " is not machine.host (" +
           shortly(text(r.here.host)) + ")";
  }
  if (r.endedat < r.startedat) {
    return "ended_at: " + r.endedat + " is before started_at (" + r.startedat + ")";
  }
  if (s.complete != w.usage.incomplete.empty()) {
    return s.complete ? "accounting.complete: true, but incomplete_because says why not"
                      : "accounting.incomplete_because: null, but the accounting is not complete";
  }
  for (const auto& check : {limitfollows, endingfollows, timesfollow}) {
    if (std::string problem = check(s, r); !problem.empty()) {
      return problem;
    }
  }
  return "";
}

}  // namespace

std::string readrunrecord(const std::string& text, runrecord& out) {
  runrecord read;
  std::string why = readwith<reader>(text, RUN, [&read](reader& in) {
    said s;
    in.root([&] { readfields(in, s, read); });
    return follows(s, read);
  });
  if (why.empty()) {
    out = std::move(read);
  }
  return why;
}
