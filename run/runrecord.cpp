/*
 * Turns a runrecord into the JSON text of a run's record, and such a text back into a runrecord.
 * Writing goes through runrecordtext, whose helpers build the nested objects and write null for
 * what is not known. Reading goes through readrunrecord: a reader takes the fields in turn, the
 * read... functions put them into the runrecord, and what the record restates or derives goes into
 * a said. Once the fields are read, follows works the derived values out again, partly with the
 * helpers that wrote them, and refuses the first that disagrees. A change to a field therefore
 * touches its writer, its read... function and often a check, and the schema version decides which
 * fields must be there or must not.
 */
#include "run/runrecord.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "allowance/allowance.h"
#include "buildinfo/build.h"
#include "probe/probe.h"
#include "program/status.h"
#include "program/text.h"
#include "records/json.h"
#include "run/options.h"

namespace kelva {

namespace {

using json = nlohmann::ordered_json;

// An empty string means there is none, and null is how the record says so. reader::text turns null
// back into "" and refuses "" in a nullable field without a form, so that absence is spelled one
// way.
json text(const std::string& value) { return value.empty() ? json(nullptr) : json(value); }
// A negative number marks a value that is not known; reader::count gives -1 for the null written
// here.
json number(int64_t value) { return value < 0 ? json(nullptr) : json(value); }
// Takes microseconds: 1500000 becomes 1.5, and a negative time becomes null, which
// reader::maybemicros reads back as -1.
json seconds(int64_t us) { return us < 0 ? json(nullptr) : json(static_cast<double>(us) / 1e6); }

// The limit in microseconds, as the watch holds the tree to it.
int64_t limitus(double limit) { return static_cast<int64_t>(std::ceil(limit * 1e6)); }

// The words here are the ones readsource accepts for "kind", so a new kind needs both places. The
// ms case leaves the switch for the return below it, which also ends the function on every path.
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
  // For a report the result is only s.ms, which readsource does not fill for that kind; the writer
  // therefore puts null there instead of calling this.
  return s.what == limitsource::kind::calibration ? s.medianms : s.ms;
}

// The limit as the report prints it: "152.48 seconds"; adjusted, the
// allowance at the speed before the run.
std::string asreported(const runrecord& r) {
  // The adjusted limit comes first because it replaces the source's own, whatever the kind. When
  // speedbefore gives nothing, the text falls back to that of the source.
  speedside at;
  if (r.adjusted && speedbefore(r, at)) {
    return allowance(r.nurses, static_cast<int32_t>(at.predictedms)) + " seconds";
  }
  if (r.source.what == limitsource::kind::report) {
    // "---> " is five characters long, hence the 5: "50 nurses ---> 152.48 seconds" leaves "152.48
    // seconds". A line without the arrow is given whole.
    const size_t arrow = r.source.line.find("---> ");
    return arrow == std::string::npos ? r.source.line : r.source.line.substr(arrow + 5);
  }
  return allowance(r.nurses, sourcems(r.source)) + " seconds";
}

// The keys are there for each kind of limit, with null for what does not apply, because the reader
// asks for them all. limitfollows holds the same table of which field goes with which kind.
json source(const runrecord& r) {
  const limitsource& s = r.source;
  json j;
  j["kind"] = kindname(s.what);
  j["file"] = text(s.file);
  // A report's line gives seconds and no milliseconds, so there is no time to name here;
  // limitfollows refuses one.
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
    // Written as null and not left out: readsource takes the key for a limit of any kind and
    // learns from the null that there is no calibration.
    j["calibration"] = nullptr;
  }
  j["any_host"] = r.anyhost;
  j["differences"] = r.differences;
  return j;
}

// How far past the limit the tree's time was when TERM went out: the
// watch's figure, or where it gives none, what its times at TERM say.
int64_t pastlimit(const runrecord& r) {
  // When the limit was not reached the figure passes through unused, since runrecordtext then
  // writes null for the whole of limit_reached_at.
  const watchresult& w = r.watched;
  if (!w.limitreached || w.pastlimit_us >= 0) {
    return w.pastlimit_us;
  }
  // With a limit of 2 s on CPU time and TERM at 2030000 us of CPU time this gives 30000 us. The
  // floor of 0 keeps a time just under the limit from becoming negative, which seconds() would
  // write as null. A version 1 record, from which readended takes no such figure, is one case that
  // can need this.
  return std::max<int64_t>(0, (r.wall ? w.termwall_us : w.termcpu_us) - limitus(r.limit));
}

json maybenumber(double value) { return value < 0 ? json(nullptr) : json(value); }

// The median is written beside the list it comes from; probefollows works it out again and refuses
// a record where the two disagree.
json probereadingfields(const std::vector<int32_t>& ms) {
  if (ms.empty()) {
    return nullptr;
  }
  return {{"ms", ms}, {"median_ms", medianms(ms)}};
}

json probefields(const runrecord& r) {
  // The reading before the run decides whether there was a probe at all: without it the whole
  // object is null, whatever the reading after the run holds.
  if (r.probebefore.empty()) {
    return nullptr;
  }
  return {{"positions", r.probepositions},
          {"before", probereadingfields(r.probebefore)},
          {"after", probereadingfields(r.probeafter)},
          {"problem_after", text(r.probeproblem)},
          {"cpu_seconds", static_cast<double>(r.probecpu_ms) / 1e3}};
}

// The keys are repeated in readside and in sidefollows; a figure added or renamed here has to
// change in both, or the program refuses its own records.
json sidefields(const speedside& s) {
  return {{"predicted_ms", s.predictedms},
          {"predicted_low_ms", s.predictedlow},
          {"predicted_high_ms", s.predictedhigh},
          {"ratio", s.ratio},
          {"ratio_low", s.low},
          {"ratio_high", s.high},
          {"verdict", s.verdict},
          {"percent", s.percent},
          {"allowance_at_this_speed_seconds", s.allowance}};
}

// The speed before the run decides nearly all of this: the calibration's figures, the coverage and
// the assumptions are null unless it is known. The speed after the run is decided on its own and
// can be null while known is true.
json speedfields(const runrecord& r) {
  speedside before;
  speedside after;
  // This call also fills before, so it has to come ahead of sidefields(before) below.
  const bool known = speedbefore(r, before);
  const probefigures& p = r.source.probe;
  json j;
  j["known"] = known;
  j["unknown_because"] = text(r.speedunknown);
  j["calibration"] = known ? json{{"runs", p.runs},       {"probe_median_ms", p.medianms},
                                  {"ratio", p.ratio},     {"ratio_low", p.low},
                                  {"ratio_high", p.high}, {"ratio_coverage", p.coverage}}
                           : json(nullptr);
  // The coverage takes the number of repetitions of the probe before the run. speedfromprobe
  // passes the same three values when it checks this field, so the two calls must stay alike.
  j["coverage_at_least"] = known ? json(speedcoverage(p.coverage, r.source.coverage,
                                                      static_cast<int>(r.probebefore.size())))
                                 : json(nullptr);
  j["assumes"] = known ? json(SPEED_ASSUMES) : json(nullptr);
  j["before"] = known ? sidefields(before) : json(nullptr);
  // The condition is evaluated first and fills after, which sidefields then reads; when it is
  // false, after is not looked at.
  j["after"] = speedafter(r, after) ? sidefields(after) : json(nullptr);
  j["after_unknown_because"] = text(r.afterunknown);
  return j;
}

json conditionsfields(const runrecord& r) {
  const conditions& c = r.cond;
  // No samples means nothing was measured. readconditions asks for at least 1, so a count of 0
  // must be written as null for the whole object.
  if (c.samples == 0) {
    return nullptr;
  }
  return {{"samples", c.samples},
          {"steal_percent", maybenumber(c.stealpercent)},
          {"load_at_start", maybenumber(c.loadstart)},
          {"load_highest", maybenumber(c.loadhighest)},
          {"load_at_end", maybenumber(c.loadend)},
          {"mhz_lowest", number(c.mhzlowest)},
          {"mhz_highest", number(c.mhzhighest)}};
}

}  // namespace

// speedat returns a failure, which counts as true when something is wrong, so the ! makes success
// true. The tests before it stop the call when there is no reading or no probe figures, and out is
// then left as it was.
bool speedbefore(const runrecord& r, speedside& out) {
  return !r.probebefore.empty() && r.source.probe.known &&
         !speedat(r.source, r.probebefore, r.nurses, out);
}

// The reading before the run is required here too, so the speed after the run is not known where
// there was no probe before it.
bool speedafter(const runrecord& r, speedside& out) {
  return !r.probebefore.empty() && !r.probeafter.empty() && r.source.probe.known &&
         !speedat(r.source, r.probeafter, r.nurses, out);
}

// The JSON type keeps keys in the order they are first assigned, so the order of the statements is
// the order in the file. The reader wants each field present: a value that is not known is written
// as null, not dropped.
std::string runrecordtext(const runrecord& r) {
  const watchresult& w = r.watched;
  // Used below to keep the fields of the command's end null when it was not run, whatever w.main
  // then holds.
  const bool ran = r.notrun.empty();
  json j;
  j["schema_version"] = RUN_SCHEMA_VERSION;
  j["program"] = "kelva-run";
  j["version"] = r.identity.version;
  j["command"] = r.command;
  j["nurses"] = r.nurses;
  // seconds is the limit the tree was held to; unadjusted_seconds is what the source alone gives.
  // limitfollows checks the second against the source when adjusted is true, and the first when it
  // is false.
  j["limit"] = {{"seconds", r.limit},
                {"as_reported", asreported(r)},
                {"adjusted", r.adjusted},
                {"unadjusted_seconds", r.unadjusted},
                {"clock", r.wall ? "wall" : "cpu"},
                {"grace_seconds", r.grace},
                {"source", source(r)}};
  j["probe"] = probefields(r);
  j["speed"] = speedfields(r);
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
  // limit_reached covers two cases: TERM went out at the limit, or the tree was found over it
  // after it had ended. Only the first has a moment to report, so limit_reached_at is null in the
  // second. readended relies on this to tell them apart.
  j["ended"] = {
      {"how", endedhow(r)},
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
  j["conditions"] = conditionsfields(r);
  j["host"] = text(r.here.host);
  j["machine"] = {{"cpu", r.here.cpu},
                  {"logical_cpus", r.here.logicalcpus},
                  {"cores", number(r.here.cores)},
                  {"memory_bytes", number(r.here.memorybytes)},
                  {"os", r.here.os},
                  {"host", text(r.here.host)}};
  j["build"] = {{"version", r.identity.version},
                {"commit", text(r.identity.commit)},
                {"build_type", r.identity.type},
                {"target", r.identity.target},
                {"compiler", r.identity.compiler}};
  j["tracking"] = r.method;
  // The count is in milliseconds and seconds() takes microseconds: 12 becomes 12000 and is written
  // as 0.012. A negative count stays negative and is written as null.
  j["runner"] = {{"cpu_seconds", seconds(r.runnercpu_ms < 0 ? -1 : r.runnercpu_ms * 1000)},
                 {"looks", w.looks}};
  // A command's words or a file's name can hold bytes that are not UTF-8, on which the default
  // handler throws. With replace the record is still written, with a replacement character in
  // their place, so such a name does not read back byte for byte.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

namespace {

// The bounds of the record's numbers: what the programs' types hold, and
// seconds whose microseconds a 64-bit count holds (some 31,000 years).
constexpr double MOST_SECONDS = 1e12;
// Counts are cast to int once read, so this bound is what keeps those casts from losing anything.
constexpr int64_t MOST_COUNT = INT32_MAX;
constexpr int64_t MOST_BYTES = (int64_t{1} << 53) - 1;  // exact in a double as in an integer
constexpr int64_t MOST_SIGNAL = 127;                    // 128 + it is an exit status
// The most repetitions a probe's reading has.
constexpr size_t MOST_REPETITIONS = 99;
// A ratio, a percentage, a predicted time: what a double holds, within the
// bound of the record's seconds.
constexpr double MOST_FIGURE = 1e12;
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
  // The tests run from left to right and share at, so their order is the order of the text. at is
  // compared with the size before t[at] is read, and the last comparison takes the whole rest, so
  // nothing may follow "seconds".
  size_t at = 0;
  return runof(t, at, DIGITS, 1, t.size()) && at < t.size() && t[at++] == '.' &&
         runof(t, at, DIGITS, 2, 2) && t.substr(at) == " seconds";
}

// The second member is the form as a refusal shows it: reader::text appends it after "is not of
// the form". It must be kept in step with isreported by hand.
constexpr form REPORTED_FORM = {isreported, "[0-9]+.[0-9]{2} seconds"};

// For messages: goes through json so that a time is printed with the same digits as in the record,
// and can be searched for there.
std::string secs(int64_t us) { return json(static_cast<double>(us) / 1e6).dump(); }

// Reads each field out of a parsed record, checking it as the schema does:
// every field there, of its type and within its bounds, and no other.
class reader : public walk {
 public:
  explicit reader(const json& root) : walk(root) {}

  // visit reads the nested object's fields with this same reader, which is why the callers nest
  // their lambdas as the record nests its objects.
  template <class F>
  void object(const char* key, F visit) {
    enter(take(key), path(key), visit);
  }
  // An object or null; false for null.
  template <class F>
  bool maybeobject(const char* key, F visit) {
    // Null has to be sorted out before enter, which is for an object's fields. Callers keep the
    // result in said, where it later tells the checks whether the object was given.
    const json& v = take(key);
    if (v.is_null()) {
      return false;
    }
    enter(v, path(key), visit);
    return true;
  }
  // A field of a later version than the record's, which it must not have.
  void absent(const char* key, int version) {
    // A version 1 record with "accounting" is refused here. Its fields are held to its own
    // version, so a record cannot claim an old version and carry newer fields that no check would
    // look at.
    if (has(key)) {
      throw refused{path(key) + ": not a field of a version " + std::to_string(version) +
                    " record"};
    }
  }
  // The values are compared as JSON, type included: the text "true" is not the constant true.
  void constant(const char* key, const json& value) {
    if (take(key) != value) {
      throw refused{path(key) + ": not " + value.dump()};
    }
  }
  // The type is tested before get, which would throw an exception of the JSON library's own
  // instead of a refusal that names the field.
  bool flag(const char* key) {
    const json& v = take(key);
    if (!v.is_boolean()) {
      throw refused{path(key) + ": not true or false"};
    }
    return v.get<bool>();
  }
  // Most callers narrow the result to int or int32_t without a further test, so most must not
  // exceed what they cast to.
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
    // On null n keeps the value the caller gave it. readsource relies on that: said::ms starts at
    // -1 and still is -1 after a null.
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
    // The least is fixed at 0, so -1 can only mean null.
    int64_t n = -1;
    return maybewhole(key, 0, most, n) ? n : -1;
  }
  // With aboveleast the lower bound itself is refused: a limit of 0 seconds is no limit, while a
  // grace of 0 is allowed.
  double number(const char* key, double least, double most, bool aboveleast = false) {
    const json& v = take(key);
    // The -1 only avoids calling get on something that is not a number. The type is tested again
    // below because -1 can lie within the bounds, as it does for a percent, whose least is -100.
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
    // Kept apart from micros because null must become -1 before the range is tested; real times
    // start at 0, so the two cannot be confused.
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
    // There are three ways to fail: a wrong type, a text not of its form, and an empty text where
    // null is meant. A field that is not nullable and has no form, such as a machine's cpu, may be
    // empty.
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
    // With a form, the form has already decided whether an empty text is allowed. Without one, ""
    // is refused because the caller could not tell it from the "" that null gives.
    if (nullable && pattern == nullptr && s.empty()) {
      throw refused{path(key) + ": an empty text (null says there is none)"};
    }
    return s;
  }
  // The result is one of choices, so callers can compare it with their own words and leave no case
  // open. is_string is tested first, so a number or null ends in the refusal and not in an
  // exception from get.
  std::string word(const char* key, const std::vector<const char*>& choices) {
    const json& v = take(key);
    for (const char* choice : choices) {
      if (v.is_string() && v.get<std::string>() == choice) {
        return choice;
      }
    }
    throw refused{path(key) + ": " + shortly(v) + " is not one of its words"};
  }
  // least tells the two uses apart: a command needs its first word, while a list of differences
  // may be empty.
  std::vector<std::string> texts(const char* key, size_t least) {
    const json& v = take(key);
    // all_of holds for an empty list, so the length needs its own test below. is_array comes first
    // to keep an object whose values are texts from passing as a list.
    const bool all = v.is_array() && std::all_of(v.begin(), v.end(),
                                                 [](const json& one) { return one.is_string(); });
    if (!all || v.size() < least) {
      throw refused{path(key) + ": not a list of texts" +
                    (least > 0 ? ", at least " + std::to_string(least) : std::string())};
    }
    return v.get<std::vector<std::string>>();
  }
  // A number or null (-1); least is 0 or more.
  double maybenumber(const char* key, double least, double most) {
    const json& v = take(key);
    if (v.is_null()) {
      return -1;
    }
    if (!v.is_number() || !(v.get<double>() >= least && v.get<double>() <= most)) {
      throw refused{path(key) + ": not a number from " + shortest(least) + " to " + shortest(most) +
                    " or null"};
    }
    return v.get<double>();
  }
  // The probe's repetitions: whole milliseconds, 1 or more of them.
  std::vector<int32_t> probems(const char* key) {
    // The message is made once because a wrong length and a wrong entry are refused alike; one bad
    // entry refuses the whole list. The lower bound of one entry means that a list read here has a
    // median.
    const json& v = take(key);
    const std::string why = path(key) + ": not a list of 1 to " + std::to_string(MOST_REPETITIONS) +
                            " times of 1 to " + std::to_string(INT32_MAX) + " ms";
    if (!v.is_array() || v.empty() || v.size() > MOST_REPETITIONS) {
      throw refused{why};
    }
    std::vector<int32_t> all;
    int64_t n = 0;
    for (const json& one : v) {
      if (!wholenumber(one, 1, INT32_MAX, n)) {
        throw refused{why};
      }
      all.push_back(static_cast<int32_t>(n));
    }
    return all;
  }
  // Unlike the probe's repetitions this list may be empty: a run during which no signal was passed
  // on has none.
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
  // Read before anything else: the other functions look at it to decide which fields to ask for
  // and which to refuse.
  int version = 0;
  std::string versiontext, host, asreported, how;
  // cpu_seconds as written; the runrecord holds only user and system time, and follows compares
  // this with their sum.
  int64_t cpu_us = 0;
  // Kept apart from limitsource::ms, which cannot show whether the field was null.
  int64_t ms = -1;               // limit.source.ms, -1 null
  bool fromcalibration = false;  // limit.source.calibration is an object
  // limitreached is the flag limit_reached, reachedat whether limit_reached_at is an object. The
  // flag is also true for a tree that only ended over its limit.
  bool limitreached = false, reachedat = false;
  // True by default because a version 1 record has no accounting: with no reason given, the check
  // in follows then passes.
  bool complete = true;
  // Whether each field was given at all; the value itself goes into watchresult::main, which has
  // room for only one of the two.
  bool commandstatus = false, commandsignal = false;
  // Version 3's: what the probe and the speed say besides their inputs.
  bool probed = false, known = false, calibrationgiven = false;
  // The medians as written, for probefollows to compare with those of the lists.
  int64_t beforemedian = -1, aftermedian = -1;
  bool afterreading = false;
  // -1 is null; speedpresence takes 0 or more as given.
  double coverage = -1;
  std::string assumes;
  bool before = false, after = false;
  // The sides as the record states them. They are not used as results: speedfromprobe computes its
  // own from the probe and compares.
  speedside readbefore, readafter;
  bool sampled = false;
};

// A speed's side as the record has it.
void readside(reader& in, speedside& out) {
  // Only types and bounds are tested here. Whether the figures belong to the probe and the
  // calibration is left to sidefollows, once both have been read.
  out.predictedms = in.whole("predicted_ms", 1, MOST_PREDICTED_MS);
  out.predictedlow = in.number("predicted_low_ms", 0, MOST_FIGURE);
  out.predictedhigh = in.number("predicted_high_ms", 0, MOST_FIGURE);
  out.ratio = in.number("ratio", 0, MOST_FIGURE);
  out.low = in.number("ratio_low", 0, MOST_FIGURE);
  out.high = in.number("ratio_high", 0, MOST_FIGURE);
  out.verdict = in.word("verdict", {"slower", "faster", "same"});
  out.percent = in.number("percent", -100, MOST_FIGURE);
  out.allowance = in.number("allowance_at_this_speed_seconds", 0, MOST_SECONDS);
}

// The figures go to the runrecord and the stated medians to said, so that one can be checked
// against the other.
void readprobe(reader& in, said& s, runrecord& r) {
  r.probepositions = in.text("positions", false, &POSITIONS_FORM);
  in.object("before", [&] {
    r.probebefore = in.probems("ms");
    s.beforemedian = in.whole("median_ms", 1, INT32_MAX);
  });
  // For null probeafter stays empty, and by that speedafter knows that there is no reading after
  // the run.
  s.afterreading = in.maybeobject("after", [&] {
    r.probeafter = in.probems("ms");
    s.aftermedian = in.whole("median_ms", 1, INT32_MAX);
  });
  r.probeproblem = in.text("problem_after", true);
  // To the nearest millisecond: 1.2346 s is 1234600 us, plus 500 is 1235100, and the division
  // gives 1235.
  r.probecpu_ms = (in.micros("cpu_seconds") + 500) / 1000;
}

// The flag known goes to said, while p.known comes from the presence of the calibration's figures.
// speedpresence then demands that the two agree, so later code may go by either.
void readspeed(reader& in, said& s, runrecord& r) {
  s.known = in.flag("known");
  r.speedunknown = in.text("unknown_because", true);
  probefigures& p = r.source.probe;
  s.calibrationgiven = in.maybeobject("calibration", [&] {
    p.known = true;
    p.runs = static_cast<int>(in.whole("runs", 1, MOST_COUNT));
    p.medianms = static_cast<int32_t>(in.whole("probe_median_ms", 1, INT32_MAX));
    // These three must be above 0, whereas the ratios of a side, read by readside, may be 0.
    p.ratio = in.number("ratio", 0, MOST_FIGURE, true);
    p.low = in.number("ratio_low", 0, MOST_FIGURE, true);
    p.high = in.number("ratio_high", 0, MOST_FIGURE, true);
    p.coverage = in.number("ratio_coverage", 0, 1);
  });
  s.coverage = in.maybenumber("coverage_at_least", 0, 1);
  s.assumes = in.text("assumes", true);
  s.before = in.maybeobject("before", [&] { readside(in, s.readbefore); });
  s.after = in.maybeobject("after", [&] { readside(in, s.readafter); });
  r.afterunknown = in.text("after_unknown_because", true);
}

void readconditions(reader& in, runrecord& r) {
  conditions& c = r.cond;
  // At least 1, because the writer gives null for the whole object when there are no samples.
  c.samples = static_cast<int>(in.whole("samples", 1, MOST_COUNT));
  c.stealpercent = in.maybenumber("steal_percent", 0, 100);
  c.loadstart = in.maybenumber("load_at_start", 0, MOST_FIGURE);
  c.loadhighest = in.maybenumber("load_highest", 0, MOST_FIGURE);
  c.loadend = in.maybenumber("load_at_end", 0, MOST_FIGURE);
  c.mhzlowest = static_cast<int>(in.count("mhz_lowest", MOST_COUNT));
  c.mhzhighest = static_cast<int>(in.count("mhz_highest", MOST_COUNT));
}

// The calibration a limit came from, as the record has it.
void readcalibration(reader& in, limitsource& src) {
  src.recordedat = in.text("recorded_at", false, &UTC_FORM);
  // A run is limited only by a valid calibration, so false is refused outright. calibrationfollows
  // still looks for what would contradict the true.
  in.constant("valid", true);
  src.valid = true;
  src.medianms = static_cast<int32_t>(in.whole("median_ms", 1, INT32_MAX));
  in.object("interval", [&] {
    // The bounds are read without regard to each other, even with low above high;
    // calibrationfollows checks that they enclose the median.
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
}

// Where the limit came from.
void readsource(reader& in, said& s, runrecord& r) {
  limitsource& src = r.source;
  const std::string kind = in.word("kind", {"calibration", "report", "ms"});
  src.what = kind == "calibration" ? limitsource::kind::calibration
             : kind == "report"    ? limitsource::kind::report
                                   : limitsource::kind::ms;
  src.file = in.text("file", true);
  // The result is not needed: null leaves s.ms at -1, and limitfollows decides whether this kind
  // of limit may have a null here.
  in.maybewhole("ms", 1, INT32_MAX, s.ms);
  src.line = in.text("report_line", true);
  s.fromcalibration = in.maybeobject("calibration", [&] { readcalibration(in, src); });
  // For a calibration sourcems uses the median instead, and a report has no milliseconds. A null
  // with kind ms becomes 0 only until limitfollows refuses the record over s.ms.
  if (src.what == limitsource::kind::ms) {
    src.ms = static_cast<int32_t>(std::max<int64_t>(s.ms, 0));
  }
  r.anyhost = in.flag("any_host");
  r.differences = in.texts("differences", 0);
}

void readlimit(reader& in, said& s, runrecord& r) {
  r.limit = in.number("seconds", 0, MOST_SECONDS, true);
  s.asreported = in.text("as_reported", false, &REPORTED_FORM);
  if (s.version >= 3) {
    r.adjusted = in.flag("adjusted");
    r.unadjusted = in.number("unadjusted_seconds", 0, MOST_SECONDS, true);
  } else {
    for (const char* key : {"adjusted", "unadjusted_seconds"}) {
      in.absent(key, s.version);
    }
    // Before version 3 a limit could not be adjusted, so the source's limit is the limit itself.
    // Setting it here gives the rest of the program one meaning for all versions.
    r.unadjusted = r.limit;
  }
  r.wall = in.word("clock", {"cpu", "wall"}) == std::string("wall");
  r.grace = in.number("grace_seconds", 0, MAX_GRACE);
  in.object("source", [&] { readsource(in, s, r); });
}

// The tree's times and usage, from its start to its end.
void readusage(reader& in, said& s, runrecord& r) {
  watchresult& w = r.watched;
  r.startedat = in.text("started_at", false, &UTC_FORM);
  r.endedat = in.text("ended_at", false, &UTC_FORM);
  w.wall_us = in.micros("wall_seconds");
  w.usage.user_us = in.micros("user_seconds");
  w.usage.system_us = in.micros("system_seconds");
  // Kept in said and not in usage, which has only the two parts it is the sum of.
  s.cpu_us = in.micros("cpu_seconds");
  w.usage.maxrssbytes = in.count("max_rss_bytes", MOST_BYTES);
  w.usage.processes = static_cast<int>(in.whole("processes", 0, MOST_COUNT));
  if (s.version >= 2) {
    in.object("accounting", [&] {
      s.complete = in.flag("complete");
      w.usage.incomplete = in.text("incomplete_because", true);
    });
  } else {
    in.absent("accounting", s.version);
  }
}

// How the run ended.
void readended(reader& in, said& s, runrecord& r) {
  watchresult& w = r.watched;
  const bool v2 = s.version >= 2;
  // Version 1 has no word for a tree that ended by itself over its limit, so "over limit" is
  // refused there.
  s.how = v2 ? in.word("how", {"exited", "signal", "limit", "over limit", "interrupted", "not run"})
             : in.word("how", {"exited", "signal", "limit", "interrupted", "not run"});
  int64_t code = 0;
  // code is shared by the two fields, and each value is used before the next is read. If both are
  // given, the signal overwrites the status in main, but endingfollows sees from said that both
  // were there and refuses the record.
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
  // Taken from the object and not from the flag limit_reached, which is also true for over_limit.
  // Using the flag would turn a tree that ended over its limit into one stopped at it, and
  // endedhow would give "limit".
  w.limitreached = s.reachedat;
  w.termsent = in.flag("term_sent");
  w.killed = in.flag("kill_needed");
  w.killwall_us = in.maybemicros("kill_at_wall_seconds");
  int64_t sig = 0;
  // 0 stands for no signal, as endedhow tests it; the least of 1 keeps a written 0 from meaning
  // the same.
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
}

// The machine and build that ran the command, and kelva-run's own part.
void readrunner(reader& in, said& s, runrecord& r) {
  // The host is written twice, here and in machine; the first goes to said so that follows can
  // compare them.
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
    r.identity.version = in.text("version", false);
    r.identity.commit = in.text("commit", true, &COMMIT_FORM);
    r.identity.type = in.text("build_type", false);
    r.identity.target = in.text("target", false, &TARGET_FORM);
    r.identity.compiler = in.text("compiler", false);
  });
  r.method = in.text("tracking", false);
  in.object("runner", [&] {
    const int64_t us = in.maybemicros("cpu_seconds");
    // Without the test for null, -1 would round to (-1 + 500) / 1000 = 0 and a time that is not
    // known would read as no time at all.
    r.runnercpu_ms = us < 0 ? -1 : (us + 500) / 1000;
    r.watched.looks = static_cast<int>(in.whole("looks", 0, MOST_COUNT));
  });
}

void readfields(reader& in, said& s, runrecord& r) {
  // Has to be the first field read, since the rest depends on it. Older versions are accepted, a
  // later one is not.
  s.version = static_cast<int>(in.whole("schema_version", 1, RUN_SCHEMA_VERSION));
  const bool v3 = s.version >= 3;
  in.constant("program", "kelva-run");
  s.versiontext = in.text("version", false, &VERSION_FORM);
  r.command = in.texts("command", 1);
  r.nurses = static_cast<int>(in.whole("nurses", MIN_NURSES, MAX_NURSES));
  in.object("limit", [&] { readlimit(in, s, r); });
  // The report's own limit is the one before any adjustment. This has to follow readlimit, which
  // settles unadjusted for old and new versions alike.
  if (r.source.what == limitsource::kind::report) {
    r.source.seconds = r.unadjusted;
  }
  if (v3) {
    s.probed = in.maybeobject("probe", [&] { readprobe(in, s, r); });
    in.object("speed", [&] { readspeed(in, s, r); });
  } else {
    for (const char* key : {"probe", "speed"}) {
      in.absent(key, s.version);
    }
    // The reason is made up here because these versions have no field for it; a reader of the
    // result then finds why the speed is not known, as with a version 3 record.
    r.speedunknown =
        "its record is of schema version " + std::to_string(s.version) + ", which has no probe";
  }
  readusage(in, s, r);
  in.object("ended", [&] { readended(in, s, r); });
  if (v3) {
    s.sampled = in.maybeobject("conditions", [&] { readconditions(in, r); });
  } else {
    in.absent("conditions", s.version);
  }
  readrunner(in, s, r);
}

std::string quote(const std::string& s) { return shortly(json(s)); }

// Two figures the same but for the last bits of a double.
bool same(double a, double b) {
  // The tolerance is relative: at 152.48 it is about 1.5e-10. Figures worked out again can differ
  // by that little from those written, so == alone would refuse good records. Near 0 it shrinks to
  // nothing, where the test for equality still lets two zeros pass.
  return a == b || std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
}

// No failure when a calibration that limits a run holds its median in its
// interval and is of a build that measures the benchmark, else which field
// does not.
failure calibrationfollows(const limitsource& src) {
  // Both ends count as inside: an interval of 90 to 100 holds a median of 90.
  if (src.lowms > src.medianms || src.medianms > src.highms) {
    return failure::because("limit.source.calibration.interval: " + std::to_string(src.lowms) +
                            " to " + std::to_string(src.highms) +
                            " ms does not hold its median_ms (" + std::to_string(src.medianms) +
                            ")");
  }
  // Only the build type is set, so it is the only thing from the record that buildproblem gets to
  // judge.
  build b;
  b.type = src.buildtype;
  if (const failure problem = buildproblem(b)) {
    return failure::because("limit.source.calibration.valid: true, but " + problem.why());
  }
  return {};
}

// No failure when the limit follows from its source, else which field
// does not.
failure limitfollows(const said& s, const runrecord& r) {
  // First come the fields that the kind of limit requires or forbids, then the values in them. The
  // order matters: the later steps read the line or the milliseconds on the strength of the first
  // ones.
  const limitsource& src = r.source;
  const std::string kind = std::string("a limit of kind ") + kindname(src.what);
  const bool fromcalibration = src.what == limitsource::kind::calibration;
  const bool report = src.what == limitsource::kind::report;
  // A file is named exactly when the limit is not given in milliseconds; both other combinations
  // make the two sides equal in the wrong way and are refused.
  if (src.file.empty() != (src.what == limitsource::kind::ms)) {
    return failure::because(
        "limit.source.file: " + std::string(src.file.empty() ? "null" : "a file") + " for " + kind);
  }
  if (src.line.empty() == report) {
    return failure::because("limit.source.report_line: " + std::string(report ? "null" : "a line") +
                            " for " + kind);
  }
  if (s.fromcalibration != fromcalibration) {
    return failure::because(
        "limit.source.calibration: " + std::string(fromcalibration ? "null" : "a calibration") +
        " for " + kind);
  }
  // s.ms is negative for null, which is right for a report and for no other kind.
  if ((s.ms < 0) != report) {
    return failure::because("limit.source.ms: " + std::string(report ? "a time" : "null") +
                            " for " + kind);
  }
  if (fromcalibration && s.ms != src.medianms) {
    return failure::because("limit.source.ms: " + std::to_string(s.ms) +
                            " is not the calibration's median_ms (" + std::to_string(src.medianms) +
                            ")");
  }
  // The limit of the source: the limit itself, or the one it was adjusted
  // from.
  const double limit = r.adjusted ? r.unadjusted : r.limit;
  const char* limitfield = r.adjusted ? "limit.unadjusted_seconds: " : "limit.seconds: ";
  if (report) {
    const std::string start = std::to_string(r.nurses) + " nurses ---> ";
    // The line must begin with this run's own number of nurses: for 50 it is "50 nurses ---> ".
    // For any other beginning tail is empty, which isreported refuses, so a report for 60 nurses
    // cannot back a run for 50.
    const std::string tail = src.line.compare(0, start.size(), start) == 0
                                 ? src.line.substr(start.size())
                                 : std::string();
    if (!isreported(tail)) {
      return failure::because("limit.source.report_line: " + quote(src.line) +
                              " is not a report's line for " + std::to_string(r.nurses) +
                              " nurses");
    }
    // When the limit was adjusted, as_reported is about the adjusted one and differs from the
    // line; it is checked further down instead.
    if (s.asreported != tail && !r.adjusted) {
      return failure::because("limit.as_reported: " + quote(s.asreported) +
                              " is not the report line's (" + quote(tail) + ")");
    }
    // strtod stops at the blank before "seconds"; isreported has already made sure of the digits
    // ahead of it.
    const double given = std::strtod(tail.c_str(), nullptr);
    if (!same(limit, given)) {
      return failure::because(limitfield + json(limit).dump() + " is not the report line's " +
                              json(given).dump());
    }
  } else {
    const int32_t ms = sourcems(src);
    const double allowed = allowanceseconds(r.nurses, ms);
    if (!same(limit, allowed)) {
      return failure::because(limitfield + json(limit).dump() + " is not the allowance of " +
                              std::to_string(ms) + " ms for " + std::to_string(r.nurses) +
                              " nurses (" + json(allowed).dump() + ")");
    }
  }
  // An unadjusted report was compared with its line above. In the other cases the text is made
  // again by the function that wrote it, so a change to asreported also changes which existing
  // records are accepted.
  if (!report || r.adjusted) {
    if (s.asreported != asreported(r)) {
      return failure::because("limit.as_reported: " + quote(s.asreported) +
                              " is not the allowance as the report prints it (" +
                              quote(asreported(r)) + ")");
    }
  }
  // A limit of another kind has no calibration to check, and the empty failure lets it pass.
  if (failure problem = fromcalibration ? calibrationfollows(src) : failure()) {
    return problem;
  }
  // Worked out again from the two machines in the record. For a limit that is not a calibration's
  // the list must be empty.
  const std::vector<std::string> differ =
      fromcalibration ? otherhost(src, r.here, r.identity.target) : std::vector<std::string>{};
  if (r.differences != differ) {
    return failure::because("limit.source.differences: " + shortly(json(r.differences)) +
                            " is not how the calibration's machine differs from this one (" +
                            shortly(json(differ)) + ")");
  }
  // A calibration of another machine counts only when any_host allowed it, so a record with
  // differences and without that leave describes a run that could not have started.
  if (!differ.empty() && !r.anyhost) {
    return failure::because(
        "limit.source.any_host: false, but the calibration is another machine's");
  }
  return {};
}

// The exit status that the ending how gives.
int endingstatus(const std::string& how, const watchresult& w) {
  // A command that exits with 3 gives 3; one ended by signal 9 gives STATUS_SIGNALLED + 9. At the
  // limit it depends on whether KILL was needed. The 0 for "not run" is no claim: endingfollows
  // tests a range for that ending.
  if (how == "exited") {
    return w.main.code;
  }
  if (how == "signal") {
    return STATUS_SIGNALLED + w.main.code;
  }
  if (how == "limit") {
    return w.killed ? STATUS_KILLED : STATUS_TIMED_OUT;
  }
  if (how == "over limit") {
    return STATUS_TIMED_OUT;
  }
  return how == "interrupted" ? STATUS_SIGNALLED + w.signal : 0;
}

// No failure when how the run ended follows from the rest of ended, else
// which field does not.
failure endingfollows(const said& s, const runrecord& r) {
  // how is the pivot: each field of ended is compared with what that word allows. Several tests
  // have the form a == b on two conditions that must be opposite, or a != b on two that must
  // agree.
  const watchresult& w = r.watched;
  const std::string& how = s.how;
  const std::string as = " (how " + quote(how) + ")";
  const bool notrun = how == "not run";
  const bool interrupted = how == "interrupted";
  // Here the tree ended without TERM at the limit and without an interruption; a tree over its
  // limit belongs here too, as it had ended before it was seen.
  const bool byitself = how == "exited" || how == "signal" || how == "over limit";
  if (r.notrun.empty() == notrun) {
    return failure::because("ended.not_run_because: " + std::string(notrun ? "null" : "a reason") +
                            ", but the command " + (notrun ? "was not run" : "ran") + as);
  }
  if ((w.signal != 0) != interrupted) {
    return failure::because(
        "ended.interrupted_by: " + std::string(interrupted ? "null" : "a signal") +
        ", but kelva-run was " + (interrupted ? "" : "not ") + "interrupted" + as);
  }
  // A status goes with "exited" only and a signal with "signal" only; a command not run has
  // neither.
  if (notrun || how == "exited" || how == "signal") {
    const bool status = how == "exited";
    const bool signal = how == "signal";
    const std::string ending = status   ? ", but the command exited"
                               : signal ? ", but a signal of its own ended the command"
                                        : ", but the command was not run";
    if (s.commandstatus != status) {
      return failure::because("ended.command_status: " + std::string(status ? "null" : "a status") +
                              ending);
    }
    if (s.commandsignal != signal) {
      return failure::because("ended.command_signal: " + std::string(signal ? "null" : "a signal") +
                              ending);
    }
  } else if (s.commandstatus == s.commandsignal) {
    // For the endings "limit", "over limit" and "interrupted" the command may have ended either
    // way, but in one of the two: both or neither is refused.
    return failure::because("ended.command_status: " +
                            std::string(s.commandstatus ? "a status, and command_signal a signal"
                                                        : "null, and command_signal null") +
                            ", but the command ended one way" + as);
  }
  const int status = endingstatus(how, w);
  // A command that was not run has no ending to derive the status from, so any status from
  // STATUS_RUNNER_FAILED to STATUS_NOT_FOUND will do.
  if (notrun && (w.status < STATUS_RUNNER_FAILED || w.status > STATUS_NOT_FOUND)) {
    return failure::because(
        "ended.exit_status: " + std::to_string(w.status) + ", but a command not run gives " +
        std::to_string(STATUS_RUNNER_FAILED) + " to " + std::to_string(STATUS_NOT_FOUND));
  }
  if (!notrun && w.status != status) {
    return failure::because("ended.exit_status: " + std::to_string(w.status) +
                            ", but the ending gives " + std::to_string(status) + as);
  }
  // A time is required for "limit" and refused for the rest, except that an interrupted run may
  // have one or not: the limit can have been reached before the signal came, and endedhow then
  // still says "interrupted".
  if (s.reachedat != (how == "limit") && !(s.reachedat && interrupted)) {
    return failure::because("ended.limit_reached_at: " +
                            std::string(s.reachedat ? "a time, but TERM did not go out at the limit"
                                                    : "null, but TERM went out at the limit") +
                            as);
  }
  if (s.limitreached != (s.reachedat || w.overlimit)) {
    return failure::because(
        "ended.limit_reached: " + std::string(s.limitreached ? "true" : "false") +
        ", but limit_reached_at is " + (s.reachedat ? "a time" : "null") + " and over_limit " +
        (w.overlimit ? "true" : "false"));
  }
  if (how == "over limit" && !w.overlimit) {
    return failure::because("ended.over_limit: false, but the tree ended over its limit" + as);
  }
  // endedhow puts "over limit" ahead of these two, so with over_limit true neither word can be
  // right.
  if ((how == "exited" || how == "signal") && w.overlimit) {
    return failure::because("ended.how: " + quote(how) +
                            ", but the tree used more than its limit (over_limit)");
  }
  // killwall_us is -1 for null, so the flag and the time must be given together or not at all.
  if (w.killed != (w.killwall_us >= 0)) {
    return failure::because(
        "ended.kill_at_wall_seconds: " + std::string(w.killed ? "null" : "a time") +
        ", but kill_needed is " + (w.killed ? "true" : "false"));
  }
  if (w.killed && (byitself || notrun)) {
    return failure::because("ended.kill_needed: true, but the tree ended by itself" + as);
  }
  // The limit ends a tree by TERM or by KILL, and at least one of them has to be recorded.
  if (how == "limit" && !w.termsent && !w.killed) {
    return failure::because(
        "ended.term_sent: false, and no kill was needed, but the limit ended the tree" + as);
  }
  return {};
}

// No failure when the times follow from each other and from the limit,
// else which field does not.
failure timesfollow(const said& s, const runrecord& r) {
  const watchresult& w = r.watched;
  const char* clock = r.wall ? "wall" : "CPU";
  const int64_t limit = limitus(r.limit);
  // The limit is held against one clock only, elapsed time or user plus system time, and the tests
  // of over_limit below use the same one.
  const int64_t used = r.wall ? w.wall_us : w.usage.user_us + w.usage.system_us;
  if (w.termwall_us > w.wall_us + ROUNDING_US) {
    return failure::because("ended.limit_reached_at.wall_seconds: " + secs(w.termwall_us) +
                            " is after the tree's end (wall_seconds " + secs(w.wall_us) + ")");
  }
  // A run without a KILL has -1 here and passes.
  if (w.killwall_us > w.wall_us + ROUNDING_US) {
    return failure::because("ended.kill_at_wall_seconds: " + secs(w.killwall_us) +
                            " is after the tree's end (wall_seconds " + secs(w.wall_us) + ")");
  }
  if (w.stopped_us > w.wall_us + ROUNDING_US) {
    return failure::because("ended.stopped_seconds: " + secs(w.stopped_us) +
                            " is longer than the run (wall_seconds " + secs(w.wall_us) + ")");
  }
  if (s.reachedat) {
    const int64_t at = r.wall ? w.termwall_us : w.termcpu_us;
    const std::string field =
        std::string("ended.limit_reached_at.") + (r.wall ? "wall_seconds" : "cpu_seconds");
    // TERM goes out once the time has reached the limit, so for 10 s a time of 9999999 us still
    // passes as rounding and 9999998 us does not.
    if (at < limit - ROUNDING_US) {
      return failure::because(field + ": " + secs(at) + " is below the limit " +
                              json(r.limit).dump());
    }
    // With a limit of 10 s and TERM at 10.03 s the figure must be 0.03, give or take a
    // microsecond. A time one microsecond below the limit, which pastlimit writes as 0, also
    // passes. Version 1 has no such field.
    if (s.version >= 2 && std::llabs(w.pastlimit_us - (at - limit)) > ROUNDING_US) {
      return failure::because("ended.limit_reached_at.past_limit_seconds: " + secs(w.pastlimit_us) +
                              " is not " + (r.wall ? "wall_seconds" : "cpu_seconds") +
                              " less the limit (" + secs(at - limit) + ")");
    }
  }
  // A version 1 record says nothing of a tree over its limit: one that
  // ended by itself between two looks past it was written as it ended.
  if (s.version >= 2 && w.overlimit && used < limit - ROUNDING_US) {
    return failure::because("ended.over_limit: true, but the tree's " + std::string(clock) +
                            " time " + secs(used) + " s is not above the limit " +
                            json(r.limit).dump() + " s");
  }
  // Holds for any ending: a tree that was stopped at its limit but used more than that by its end
  // must have over_limit true as well. Version 1 is left out because it has no such field.
  if (s.version >= 2 && !w.overlimit && used > limit + ROUNDING_US) {
    return failure::because("ended.over_limit: false, but the tree's " + std::string(clock) +
                            " time " + secs(used) + " s is above the limit " +
                            json(r.limit).dump() + " s");
  }
  return {};
}

// No failure when the side of the speed read is the one its probe and
// calibration give, else which field is not.
failure sidefollows(const std::string& at, const speedside& read, const speedside& given) {
  const std::string field = at + ".";
  // Compares through same, since both figures went through floating point and the one read also
  // through decimal text.
  const auto is = [&](const char* key, double a, double b) {
    return same(a, b) ? failure()
                      : failure::because(field + key + ": " + json(a).dump() +
                                         " is not what the probe and the " + "calibration give (" +
                                         json(b).dump() + ")");
  };
  // The comparisons are all made before the loop starts; the loop returns the first failure in the
  // order listed, so the message names the earliest field that is off.
  for (const failure& problem :
       {is("predicted_ms", static_cast<double>(read.predictedms),
           static_cast<double>(given.predictedms)),
        is("predicted_low_ms", read.predictedlow, given.predictedlow),
        is("predicted_high_ms", read.predictedhigh, given.predictedhigh),
        is("ratio", read.ratio, given.ratio), is("ratio_low", read.low, given.low),
        is("ratio_high", read.high, given.high), is("percent", read.percent, given.percent),
        is("allowance_at_this_speed_seconds", read.allowance, given.allowance)}) {
    if (problem) {
      return problem;
    }
  }
  // The verdict is a word and needs an exact comparison, so it stands outside the list.
  if (read.verdict != given.verdict) {
    return failure::because(field + "verdict: " + quote(read.verdict) +
                            " is not what its range gives (" + quote(given.verdict) + ")");
  }
  return {};
}

// "FIELD: given, but WHEN" or "FIELD: null, but WHEN".
failure presence(const char* field, bool present, const std::string& when) {
  // Makes the message only; the caller has already found the contradiction. present is what the
  // record has, not what it should have.
  return failure::because(std::string(field) + ": " + (present ? "given" : "null") + ", but " +
                          when);
}

// No failure when the speed's fields, the adjusted limit's and the
// conditions are there as far as what is known says they must be, else
// which is not; a record whose speed is not known has nothing more to
// follow.
failure speedpresence(const said& s, const runrecord& r) {
  const bool fromcalibration = r.source.what == limitsource::kind::calibration;
  // Version 3 gives a speed exactly when there was a probe, so either without the other is
  // refused.
  if (s.known != s.probed) {
    return failure::because(
        std::string("speed.known: ") +
        (s.known ? "true, but no probe was measured" : "false, but the probe was measured"));
  }
  if (s.known && !fromcalibration) {
    return failure::because("speed.known: true, but the limit is not a calibration's");
  }
  // The reason must be there exactly when the speed is not known: a known speed with a reason and
  // an unknown one without both make the sides equal.
  if (s.known == !r.speedunknown.empty()) {
    return presence("speed.unknown_because", !r.speedunknown.empty(),
                    s.known ? "the speed is known" : "the speed is not known");
  }
  const std::string known = s.known ? "the speed is known" : "the speed is not known";
  // From here to before, the fields must be given exactly when the speed is known. speedfromprobe
  // uses them without asking again.
  if (s.calibrationgiven != s.known) {
    return presence("speed.calibration", s.calibrationgiven, known);
  }
  if ((s.coverage >= 0) != s.known) {
    return presence("speed.coverage_at_least", s.coverage >= 0, known);
  }
  if (s.assumes.empty() == s.known) {
    return presence("speed.assumes", !s.assumes.empty(), known);
  }
  if (s.before != s.known) {
    return presence("speed.before", s.before, known);
  }
  if (r.adjusted && !s.known) {
    return failure::because("limit.adjusted: true, but the speed is not known");
  }
  // Without an adjustment both fields hold the same limit, and a difference would leave open which
  // one the tree was held to.
  if (!r.adjusted && !same(r.unadjusted, r.limit)) {
    return failure::because("limit.unadjusted_seconds: " + json(r.unadjusted).dump() +
                            " is not the limit, which was not adjusted (" + json(r.limit).dump() +
                            ")");
  }
  // Samples are there exactly when the command ran: a run without them and a command not run with
  // them are both refused.
  if (s.sampled == !r.notrun.empty()) {
    return presence("conditions", s.sampled,
                    r.notrun.empty() ? "the command ran" : "the command did not run");
  }
  const conditions& c = r.cond;
  // A highest load of null leaves nothing to compare. A null at the start or the end is -1 and so
  // cannot exceed the highest.
  if (c.loadhighest >= 0 && (c.loadstart > c.loadhighest || c.loadend > c.loadhighest)) {
    return failure::because("conditions.load_highest: " + json(c.loadhighest).dump() +
                            " is below the load at the start or the end");
  }
  if (c.mhzhighest >= 0 && c.mhzlowest > c.mhzhighest) {
    return failure::because("conditions.mhz_lowest: " + std::to_string(c.mhzlowest) +
                            " is above mhz_highest (" + std::to_string(c.mhzhighest) + ")");
  }
  // Only the case that is wrong for an unknown speed is refused. A known speed may lack the one
  // after the run, which probefollows looks into.
  if (s.after && !s.known) {
    return presence("speed.after", true, known);
  }
  if (!s.known && !r.afterunknown.empty()) {
    return presence("speed.after_unknown_because", true, known);
  }
  return {};
}

// No failure when the probe's readings, with the speed after the run,
// follow from each other, else which field does not.
failure probefollows(const said& s, const runrecord& r) {
  // Called only when the speed is known. speedpresence has then tied that to a probe, and
  // reader::probems refuses an empty list, so there is a median to take.
  if (s.beforemedian != medianms(r.probebefore)) {
    return failure::because("probe.before.median_ms: " + std::to_string(s.beforemedian) +
                            " is not the median of its ms (" +
                            std::to_string(medianms(r.probebefore)) + ")");
  }
  if (s.afterreading && s.aftermedian != medianms(r.probeafter)) {
    return failure::because("probe.after.median_ms: " + std::to_string(s.aftermedian) +
                            " is not the median of its ms (" +
                            std::to_string(medianms(r.probeafter)) + ")");
  }
  // A problem explains why there is no reading, so the two exclude each other.
  if (s.afterreading && !r.probeproblem.empty()) {
    return failure::because(
        "probe.problem_after: a problem, but the probe after the run has a reading");
  }
  if (s.after != s.afterreading) {
    return presence("speed.after", s.after,
                    s.afterreading ? "the probe after the run has a reading"
                                   : "the probe after the run has none");
  }
  // Either the speed after the run is there or the reason why not, never both and never neither.
  if (s.afterreading == !r.afterunknown.empty()) {
    return presence("speed.after_unknown_because", !r.afterunknown.empty(),
                    s.afterreading ? "the speed after the run is known"
                                   : "the speed after the run is not known");
  }
  // The reason may say more than the problem, but it has to contain the problem's text word for
  // word.
  if (!r.probeproblem.empty() && r.afterunknown.find(r.probeproblem) == std::string::npos) {
    return failure::because("speed.after_unknown_because: not the probe's problem after the run");
  }
  return {};
}

// No failure when the speed and an adjusted limit follow from the probe
// and the calibration's figures, else which field does not.
failure speedfromprobe(const said& s, const runrecord& r) {
  const probefigures& p = r.source.probe;
  // The ratio may lie on either end of its interval, not outside it.
  if (p.low > p.ratio || p.ratio > p.high) {
    return failure::because("speed.calibration.ratio: " + json(p.ratio).dump() +
                            " is not within its interval (" + json(p.low).dump() + " to " +
                            json(p.high).dump() + ")");
  }
  speedside given;
  // Works the speed out from the record's own readings, as speedbefore did when it was written. A
  // failure means that these readings cannot give a speed, and is reported against them.
  if (const failure why = speedat(r.source, r.probebefore, r.nurses, given)) {
    return failure::because("probe.before.ms: " + why.why());
  }
  if (failure problem = sidefollows("speed.before", s.readbefore, given)) {
    return problem;
  }
  if (s.after) {
    speedside later;
    if (const failure why = speedat(r.source, r.probeafter, r.nurses, later)) {
      return failure::because("probe.after.ms: " + why.why());
    }
    if (failure problem = sidefollows("speed.after", s.readafter, later)) {
      return problem;
    }
  }
  // The same arguments as in speedfields: the repetitions before the run count, even when there is
  // a reading after it.
  const double coverage =
      speedcoverage(p.coverage, r.source.coverage, static_cast<int>(r.probebefore.size()));
  if (!same(s.coverage, coverage)) {
    return failure::because("speed.coverage_at_least: " + json(s.coverage).dump() +
                            " is not what its parts' coverages give (" + json(coverage).dump() +
                            ")");
  }
  // Compared word for word, so a change to SPEED_ASSUMES makes the program refuse records that
  // were written with the former text.
  if (s.assumes != SPEED_ASSUMES) {
    return failure::because("speed.assumes: not what the range assumes");
  }
  // An adjusted limit comes from the speed before the run, the only one known when the limit was
  // set.
  if (r.adjusted && !same(r.limit, given.allowance)) {
    return failure::because("limit.seconds: " + json(r.limit).dump() +
                            " is not the allowance at the speed before the run (" +
                            json(given.allowance).dump() + ")");
  }
  return {};
}

// No failure when the probe, the speed and an adjusted limit follow from
// each other and from the calibration's figures, and the conditions from
// the run, else which field does not.
failure speedfollows(const said& s, const runrecord& r) {
  // Older versions have none of these fields; readfields has already refused them if they were
  // there.
  if (s.version < 3) {
    return {};
  }
  // When the speed is not known, problem is empty here and returning it means success: there are
  // no figures to follow up.
  if (failure problem = speedpresence(s, r); problem || !s.known) {
    return problem;
  }
  if (failure problem = probefollows(s, r)) {
    return problem;
  }
  return speedfromprobe(s, r);
}

// First the values that the record simply states twice, then the larger groups of checks. It needs
// the whole record, so it runs after the last field has been read.
failure follows(const said& s, const runrecord& r) {
  const watchresult& w = r.watched;
  // The sum and its two parts were each rounded on their own, hence the microsecond of leeway.
  if (std::llabs(s.cpu_us - (w.usage.user_us + w.usage.system_us)) > ROUNDING_US) {
    return failure::because("cpu_seconds: " + secs(s.cpu_us) +
                            " is not user_seconds + system_seconds (" +
                            secs(w.usage.user_us + w.usage.system_us) + ")");
  }
  if (s.versiontext != r.identity.version) {
    return failure::because("version: " + quote(s.versiontext) + " is not build.version (" +
                            quote(r.identity.version) + ")");
  }
  if (s.host != r.here.host) {
    return failure::because("host: " + shortly(text(s.host)) + " is not machine.host (" +
                            shortly(text(r.here.host)) + ")");
  }
  // Compared as texts, which gives the order in time only as long as both are of the one UTC_FORM
  // that readusage asks for.
  if (r.endedat < r.startedat) {
    return failure::because("ended_at: " + r.endedat + " is before started_at (" + r.startedat +
                            ")");
  }
  if (s.complete != w.usage.incomplete.empty()) {
    return failure::because(
        s.complete ? "accounting.complete: true, but incomplete_because says why not"
                   : "accounting.incomplete_because: null, but the accounting is not complete");
  }
  // The order decides which message a record with several contradictions gets. A further check
  // needs the same parameters and result to join the list.
  for (const auto& check : {limitfollows, endingfollows, timesfollow, speedfollows}) {
    if (failure problem = check(s, r)) {
      return problem;
    }
  }
  return {};
}

}  // namespace

// Reads into a runrecord of its own and moves it to out only when nothing was wrong, so a caller's
// out is unchanged after a failure. The checks run inside the function given to readwith, where
// said still exists.
failure readrunrecord(const std::string& text, runrecord& out) {
  runrecord read;
  failure why = readwith<reader>(text, RUN, [&read](reader& in) {
    said s;
    in.root([&] { readfields(in, s, read); });
    return follows(s, read);
  });
  if (!why) {
    out = std::move(read);
  }
  return why;
}

// Several of these can be true at once, and the first one wins. An interrupted run may also have
// reached its limit, and a tree over its limit may have ended by exit or by signal. endingfollows
// is written to this order, so changing it here means changing it there.
const char* endedhow(const runrecord& r) {
  if (!r.notrun.empty()) {
    return "not run";
  }
  if (r.watched.signal != 0) {
    return "interrupted";
  }
  if (r.watched.limitreached) {
    return "limit";
  }
  if (r.watched.overlimit) {
    return "over limit";
  }
  return r.watched.main.signalled ? "signal" : "exited";
}

}  // namespace kelva
