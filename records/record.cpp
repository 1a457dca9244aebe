#include "records/record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "allowance/allowance.h"
#include "board/score.h"
#include "program/text.h"
#include "records/json.h"

namespace kelva {

namespace {

using json = nlohmann::ordered_json;

// The opening's moves, a form of text of this record alone (the forms
// every record shares are in records/json.h).
// ^[1-7]+
bool isopening(std::string_view t) {
  size_t at = 0;
  return runof(t, at, "1234567", 1, t.size()) && at == t.size();
}

constexpr form OPENING_FORM = {isopening, "[1-7]+"};

// The bounds of the record's numbers: what the programs' types hold.
constexpr int64_t MOST_MS = std::numeric_limits<int32_t>::max();
constexpr int64_t MOST_COUNT = (int64_t{1} << 53) - 1;  // exact in a double as in an integer
constexpr double MOST_NUMBER = 1e15;
constexpr double MOST_PERCENT = 100;
constexpr int64_t MOST_MHZ = 1000000;

// What a text field may hold.
struct textrule {
  bool nullable = false;               // null stands for ""
  const form* pattern = nullptr;       // a form it must have
  std::vector<const char*> choices{};  // the words it may be
  bool empty = false;                  // "" is a text of its own, besides null
};

const textrule PLAIN{};
const textrule MAYBE{true};

// Each key of the record, once, in the order the record has them, with
// the kind of value it holds: the writer writes them, the reader reads
// and checks them. Fields that say again what others say (the run times
// beside the runs, the allowances, the median and its ends) are derived:
// the writer computes them, the reader checks them against what it read.
template <class visitor, class conditions>
void readings(visitor& v, conditions& r) {
  v.number("load", r.load1, 0, MOST_NUMBER, true);
  v.integer("runnable", r.runnable, 0, MOST_COUNT, true);
  v.text("governor", r.governor, MAYBE);
  v.text("boost", r.boost, {true, nullptr, {"on", "off"}});
  v.number("steal_percent", r.stealpercent, 0, MOST_PERCENT, true);
  v.text("smt", r.smt, {true, nullptr, {"on", "off"}});
  v.text("power", r.power, {true, nullptr, {"ac", "battery"}});
  v.integer("mhz", r.mhz, 0, MOST_MHZ, true);
}

json allowances(const estimate& e) {
  json all = json::array();
  for (const int n : NURSE_COUNTS) {
    json one = json::object();
    one["nurses"] = n;
    one["seconds"] = allowancevalue(n, e.median);
    one["low_seconds"] = allowancevalue(n, e.low);
    one["high_seconds"] = allowancevalue(n, e.high);
    all.push_back(std::move(one));
  }
  return all;
}

// (record is calibration for the reader, const calibration for the writer.)
// A text that may be unknown: null for "".
json maybe(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

// The drift test's findings, as the record keeps them.
json driftfields(const drift& d) {
  // (Set one by one: an initializer list makes a list of each pair first.)
  json f = json::object();
  f["test"] = "rank successive differences";
  f["statistic"] = d.statistic;
  f["expected"] = d.expected;
  f["p"] = d.p;
  f["signalled"] = d.signalled;
  f["independent"] = d.independent;
  f["first_ms"] = d.first;
  f["last_ms"] = d.last;
  f["slope_ms_per_run"] = d.slope;
  f["start_ms"] = d.start;
  f["end_ms"] = d.end;
  f["step"] = d.step;
  f["step_after_run"] = d.after;
  f["before_ms"] = d.before_ms;
  f["after_ms"] = d.after_ms;
  return f;
}

// The probe's figures, as the record keeps them: null without a probe.
json probefields(const probefigures& p) {
  if (!p.known) {
    return nullptr;
  }
  return {{"runs", p.runs},     {"median_ms", p.medianms}, {"ratio", p.ratio},
          {"ratio_low", p.low}, {"ratio_high", p.high},    {"coverage", p.coverage}};
}

// The machine the calibration ran on (with its build's target and
// compiler again, beside the machine's own figures).
template <class visitor, class record>
void machinefields(visitor& v, record& c) {
  auto& m = c.host;
  v.since(2, [&] { v.text("host", m.host, MAYBE); });
  v.text("cpu", m.cpu, PLAIN);
  v.text("vendor", m.vendor, MAYBE);
  v.integer("logical_cpus", m.logicalcpus, 0, MOST_COUNT, false);
  v.integer("cores", m.cores, 0, MOST_COUNT, true);
  v.integer("threads_per_core", m.threadspercore, 0, MOST_COUNT, true);
  v.text("caches", m.caches, MAYBE);
  v.integer("max_mhz", m.maxmhz, 0, MOST_MHZ, true);
  v.integer("memory_bytes", m.memorybytes, 0, MOST_COUNT, true);
  v.text("os", m.os, PLAIN);
  v.text("virtualization", m.virtualization, MAYBE);
  v.text("aslr", m.aslr, {true, nullptr, {"on", "off", "partial"}});
  v.text("transparent_hugepages", m.hugepages, MAYBE);
  v.derived("target", [&] { return maybe(c.identity.target); });
  v.derived("compiler", [&] { return maybe(c.identity.compiler); });
}

// One run of the calibration, judged by the rules of the record's
// version (rules) on the machine it ran on (c's).
template <class visitor, class run, class record>
void runfields(visitor& v, run& r, record& c, int rules) {
  v.integer("ms", r.ms, 1, MOST_MS, false);
  v.integer("user_ms", r.user_ms, 0, MOST_COUNT, true);
  v.integer("system_ms", r.system_ms, 0, MOST_COUNT, true);
  v.integer("wall_ms", r.wall_ms, 0, MOST_COUNT, true);
  v.integer("involuntary_switches", r.involuntary, 0, MOST_COUNT, true);
  v.number("steal_percent", r.stealpercent, 0, MOST_PERCENT, true);
  v.number("load_at_start", r.load, 0, MOST_NUMBER, true);
  v.integer("hugepage_bytes", r.hugepagebytes, 0, MOST_COUNT, true);
  v.integer("mhz", r.mhz, 0, MOST_MHZ, true);
  v.derived("disturbed",
            [&r, &c, rules] { return json(!disturbances(r, c.host.logicalcpus, rules).empty()); });
  v.derived("disturbances",
            [&r, &c, rules] { return json(disturbances(r, c.host.logicalcpus, rules)); });
  v.since(2, [&] { v.flag("excluded", r.excluded); });
  v.since(3, [&] { v.integer("probe_ms", r.probems, 1, MOST_MS, true); });
}

template <class visitor, class record>
void fields(visitor& v, record& c) {
  v.version("schema_version", c.version);
  // Version 4 judges a run's load, and ranks tied times in the order that
  // makes the drift test's D largest (the older versions took D pair by
  // pair): each record by its version's rules.
  const int rules = v.atleast(4) ? 4 : 3;
  const tierule ties = rules >= 4 ? tierule::order : tierule::pairs;
  v.constant("program", "kelva-calibrate");
  v.since(2, [&] { v.source("source", c.given); });
  v.derived("version", [&] { return maybe(c.identity.version); });
  v.text("recorded_at", c.recordedat, {false, &UTC_FORM});
  v.number("duration_seconds", c.seconds, 0, MOST_NUMBER, false);
  v.derived("valid", [&] { return json(c.invalidbecause.empty()); });
  v.text("invalid_because", c.invalidbecause, MAYBE);
  v.texts("notes", c.notes);
  v.object("build", [&] {
    // Null where the times were given and the build that made them is not
    // known.
    v.text("version", c.identity.version, {true, &VERSION_FORM});
    v.text("commit", c.identity.commit, {true, &COMMIT_FORM});
    v.text("build_type", c.identity.type, MAYBE);
    v.text("target", c.identity.target, {true, &TARGET_FORM});
    v.text("compiler", c.identity.compiler, MAYBE);
    v.text("flags", c.identity.flags, {true, nullptr, {}, true});
  });
  v.object("machine", [&] { machinefields(v, c); });
  v.object("conditions", [&] {
    v.object("before", [&] { readings(v, c.before); });
    v.object("after", [&] { readings(v, c.after); });
    v.since(3, [&] { v.texts("not_ready", c.notready); });
  });
  v.object("workload", [&] {
    v.text("opening", c.opening, {false, &OPENING_FORM});
    v.score("value", c.score);
    v.integer("stores", c.stores, 0, MOST_COUNT, false);
  });
  v.objects("runs", c.runs, [&](auto& r) { runfields(v, r, c, rules); });
  v.derived("runs_ms", [&] {
    json ms = json::array();
    for (const timing& r : c.runs) {
      ms.push_back(r.ms);
    }
    return ms;
  });
  v.integer("median_ms", c.estimated.median, 1, MOST_MS, false);
  v.integer("min_ms", c.estimated.min, 1, MOST_MS, false);
  v.integer("max_ms", c.estimated.max, 1, MOST_MS, false);
  v.object("interval", [&] {
    v.integer("low_ms", c.estimated.low, 1, MOST_MS, false);
    v.integer("high_ms", c.estimated.high, 1, MOST_MS, false);
    v.number("coverage", c.estimated.coverage, 0, 1, false);
    v.rule("rule", c.sequential);
  });
  v.object("precision", [&] {
    v.fraction("asked", c.precision);
    v.number("reached", c.estimated.precision, 0, MOST_NUMBER, false);
    v.maxruns("max_runs", c.maxruns, c.precision);
  });
  v.since(2, [&] {
    v.derived("drift", [&c, ties] { return driftfields(driftof(countedtimes(c), ties)); });
  });
  v.since(3, [&] {
    v.object("probe", [&] {
      v.text("positions", c.probepositions, {true, &POSITIONS_FORM});
      v.derived("figures", [&] { return probefields(probeof(c)); });
    });
  });
  v.derived("value", [&] { return json(valuename(c.score)); });
  v.derived("stores", [&] { return json(c.stores); });
  v.derived("allowances", [&] { return allowances(c.estimated); });
}

const char* rulename(bool sequential) { return sequential ? "stop rule" : "fixed runs"; }

// Writes each field into a JSON object, nested as the record is.
class writer {
 public:
  [[nodiscard]] const json& out() const { return root_; }

  template <class T>
  void constant(const char* key, const T& value) {
    (*at_)[key] = value;
  }
  void version(const char* key, int /*read*/) { (*at_)[key] = SCHEMA_VERSION; }
  void source(const char* key, bool given) { (*at_)[key] = given ? "given" : "measured"; }
  void flag(const char* key, bool value) { (*at_)[key] = value; }
  template <class F>
  void since(int /*version*/, F visit) {
    visit();
  }
  // The record written is of the latest version.
  static bool atleast(int /*version*/) { return true; }
  template <class F>
  void derived(const char* key, F compute) {
    (*at_)[key] = compute();
  }
  void text(const char* key, const std::string& s, const textrule& r) {
    (*at_)[key] = r.nullable && s.empty() ? json(nullptr) : json(s);
  }
  void texts(const char* key, const std::vector<std::string>& all) { (*at_)[key] = all; }
  template <class T>
  void integer(const char* key, const T& value, int64_t /*least*/, int64_t /*most*/,
               bool nullable) {
    (*at_)[key] = nullable && value < 0 ? json(nullptr) : json(value);
  }
  void number(const char* key, double value, double /*least*/, double /*most*/, bool nullable) {
    (*at_)[key] = nullable && value < 0 ? json(nullptr) : json(value);
  }
  void fraction(const char* key, double value) {
    (*at_)[key] = value < 0 ? json(nullptr) : json(value);
  }
  void maxruns(const char* key, int value, double precision) {
    (*at_)[key] = precision < 0 ? json(nullptr) : json(value);
  }
  void score(const char* key, int value) { (*at_)[key] = valuename(value); }
  void rule(const char* key, bool sequential) { (*at_)[key] = rulename(sequential); }
  template <class F>
  void object(const char* key, F visit) {
    json* outer = at_;
    (*outer)[key] = json::object();
    at_ = &(*outer)[key];
    visit();
    at_ = outer;
  }
  template <class T, class F>
  void objects(const char* key, const std::vector<T>& items, F visit) {
    json* outer = at_;
    json all = json::array();
    for (const T& item : items) {
      json one = json::object();
      at_ = &one;
      visit(item);
      all.push_back(std::move(one));
    }
    at_ = outer;
    (*at_)[key] = std::move(all);
  }

 private:
  json root_ = json::object();
  json* at_ = &root_;
};

// An object's member named key, nullptr for none: of nlohmann's object
// and of a jsondoc's.
const json* memberof(const json& o, const std::string& key) {
  const auto found = o.find(key);
  return found == o.end() ? nullptr : &*found;
}
const jsonvalue* memberof(const jsonvalue& o, const std::string& key) { return o.find(key); }

// Equal as JSON values that are neither numbers, lists nor objects (null,
// true or false, a text), read (a) and computed (b).
bool samescalar(const json& a, const json& b) { return a == b; }
bool samescalar(const jsonvalue& a, const json& b) {
  return (a.is_null() && b.is_null()) ||
         (a.is_boolean() && b.is_boolean() && a.get<bool>() == b.get<bool>()) ||
         (a.is_string() && b.is_string() && a.text() == b.get_ref<const std::string&>());
}

// Reads each field out of a parsed record, checking it as the schema does:
// every field there, of its type and within its bounds, and no other.
// Derived fields are checked once everything else is read. It reads a
// parsed record of either kind, nlohmann's through a walk or a jsondoc's
// through a docwalk (W).
template <class W>
class reader : public W {
 public:
  using node = typename W::node;
  explicit reader(const node& root) : W(root) { derived_.reserve(DERIVED_ROOM); }

  // What the derived fields must be, checked after the rest is read.
  void checkderived() {
    for (const auto& [path, found, compute] : derived_) {
      if (!equal(*found, compute())) {
        throw refused{path + ": " + shortly(*found) +
                      " does not follow from the rest of the record"};
      }
    }
  }

  template <class T>
  void constant(const char* key, const T& value) {
    const auto& v = take(key);
    if (!equal(v, json(value))) {
      throw refused{this->path(key) + ": not " + json(value).dump()};
    }
  }
  // The record's version, from 1 to SCHEMA_VERSION.
  void version(const char* key, int& read) {
    int64_t n = 0;
    if (!wholenumber(take(key), 1, SCHEMA_VERSION, n)) {
      throw refused{this->path(key) + ": not a version from 1 to " +
                    std::to_string(SCHEMA_VERSION)};
    }
    version_ = static_cast<int>(n);
    read = version_;
  }
  void source(const char* key, bool& given) {
    std::string word = "measured";
    text(key, word, {optional_, nullptr, {"measured", "given"}});
    given = word == "given";
  }
  void flag(const char* key, bool& value) {
    const node& v = take(key);
    if (optional_ && v.is_null()) {
      value = false;
      return;
    }
    if (!v.is_boolean()) {
      throw refused{this->path(key) + ": not true or false"};
    }
    value = v.template get<bool>();
  }
  // Whether the record is of this version or a later one.
  [[nodiscard]] bool atleast(int first) const { return version_ >= first; }
  // Fields a record has from this version on: an older one may lack them.
  template <class F>
  void since(int first, F visit) {
    optional_ = version_ < first;
    visit();
    optional_ = false;
  }
  template <class F>
  void derived(const char* key, F compute) {
    if (optional_ && !this->has(key)) {
      return;  // a field of a later version, not in this older record
    }
    const node& v = take(key);
    derived_.push_back({this->path(key), &v, std::function<json()>(compute)});
  }
  void text(const char* key, std::string& s, const textrule& r) {
    const node& v = take(key);
    if (r.nullable && v.is_null()) {
      s.clear();
      return;
    }
    if (!v.is_string()) {
      throw refused{this->path(key) + ": not a text" + (r.nullable ? " or null" : "")};
    }
    s = v.template get<std::string>();
    if (r.nullable && !r.empty && r.pattern == nullptr && r.choices.empty() && s.empty()) {
      throw refused{this->path(key) + ": an empty text (null says there is none)"};
    }
    if (r.pattern != nullptr && !r.pattern->matches(s)) {
      throw refused{this->path(key) + ": " + shortly(v) + " is not of the form " +
                    r.pattern->pattern};
    }
    if (!r.choices.empty()) {
      bool known = false;
      for (const char* choice : r.choices) {
        known = known || s == choice;
      }
      if (!known) {
        throw refused{this->path(key) + ": " + shortly(v) + " is not one of its words"};
      }
    }
  }
  void texts(const char* key, std::vector<std::string>& all) {
    const node& v = take(key);
    all.clear();
    if (optional_ && v.is_null()) {
      return;  // a field of a later version, not in this older record
    }
    if (!v.is_array()) {
      throw refused{this->path(key) + ": not a list of texts"};
    }
    all.clear();
    for (const node& one : v) {
      if (!one.is_string()) {
        throw refused{this->path(key) + ": not a list of texts"};
      }
      all.push_back(one.template get<std::string>());
    }
  }
  template <class T>
  void integer(const char* key, T& value, int64_t least, int64_t most, bool nullable) {
    const node& v = take(key);
    if (nullable && v.is_null()) {
      value = static_cast<T>(-1);
      return;
    }
    int64_t n = 0;
    if (!wholenumber(v, least, most, n)) {
      throw refused{this->path(key) + ": not a whole number from " + std::to_string(least) +
                    " to " + std::to_string(most) + (nullable ? " or null" : "")};
    }
    value = static_cast<T>(n);
  }
  void number(const char* key, double& value, double least, double most, bool nullable) {
    const node& v = take(key);
    if (nullable && v.is_null()) {
      value = -1;
      return;
    }
    if (!v.is_number() ||
        !(v.template get<double>() >= least && v.template get<double>() <= most)) {
      throw refused{this->path(key) + ": not a number from " + json(least).dump() + " to " +
                    json(most).dump() + (nullable ? " or null" : "")};
    }
    value = v.template get<double>();
  }
  void fraction(const char* key, double& value) {
    const node& v = take(key);
    if (v.is_null()) {
      value = -1;
      return;
    }
    if (!v.is_number() || !(v.template get<double>() > 0 && v.template get<double>() <= 1)) {
      throw refused{this->path(key) + ": not a fraction above 0, at most 1, or null"};
    }
    value = v.template get<double>();
  }
  void maxruns(const char* key, int& value, double /*precision*/) {
    integer(key, value, MIN_RUNS, MAX_RUNS, true);
    value = value < 0 ? 0 : value;
  }
  void score(const char* key, int& value) {
    std::string word;
    text(key, word, {false, nullptr, {"win", "draw", "loss"}});
    value = word == "win" ? SCORE_WIN : word == "draw" ? SCORE_DRAW : SCORE_LOSS;
  }
  void rule(const char* key, bool& sequential) {
    std::string word;
    text(key, word, {false, nullptr, {rulename(true), rulename(false)}});
    sequential = word == rulename(true);
  }
  template <class F>
  void object(const char* key, F visit) {
    if (optional_ && !this->has(key)) {
      return;  // an object of a later version, not in this older record
    }
    const node& v = take(key);
    this->enter(v, this->path(key), visit);
  }
  template <class T, class F>
  void objects(const char* key, std::vector<T>& items, F visit) {
    const node& v = take(key);
    if (!v.is_array() || v.empty() || v.size() > MAX_RUNS) {
      throw refused{this->path(key) + ": not a list of 1 to " + std::to_string(MAX_RUNS)};
    }
    items.assign(v.size(), T{});
    size_t k = 0;
    for (const node& one : v) {
      this->enter(one, this->element(key, k), [&] { visit(items[k]); });
      k++;
    }
  }

 private:
  struct check {
    std::string path;
    const node* found;
    std::function<json()> compute;
  };

  // Equal as JSON values, one read (a) to one computed (b): numbers
  // whatever their form (1, 1.0, 1e0; true and false are no numbers),
  // objects whatever the order of their keys.
  static bool equal(const node& a, const json& b) {
    if (a.is_number() && b.is_number()) {
      // Figures computed again may differ in their last bits on another
      // system: equal within a part in 10^12.
      const auto x = a.template get<double>();
      const double y = b.get<double>();
      return x == y || std::fabs(x - y) <= 1e-12 * std::max(std::fabs(x), std::fabs(y));
    }
    if (a.is_array() && b.is_array()) {
      return a.size() == b.size() &&
             std::equal(a.begin(), a.end(), b.begin(),
                        [](const node& x, const json& y) { return equal(x, y); });
    }
    if (a.is_object() && b.is_object()) {
      // Of one size, and every key of b in a: the same keys, since b names
      // none twice, nor does a of nlohmann's (a jsondoc's object that
      // does is larger than b).
      if (a.size() != b.size()) {
        return false;
      }
      const auto items = b.items();
      return std::all_of(items.begin(), items.end(), [&a](const auto& item) {
        const node* other = memberof(a, item.key());
        return other != nullptr && equal(*other, item.value());
      });
    }
    return samescalar(a, b);
  }

  // Every field is taken here: inside since(), one an older record lacks
  // is null.
  const node& take(const char* key) { return W::take(key, optional_); }

  int version_ = SCHEMA_VERSION;
  bool optional_ = false;  // the fields being read may be missing
  // Room for the derived fields of a record of 15 runs, two a run.
  static constexpr size_t DERIVED_ROOM = 48;
  std::vector<check> derived_;
};

// The deepest a record nests (runs[k].disturbances is four levels down):
// text nested deeper is no record, and is refused before it is built.
constexpr int MOST_DEPTH = 8;

// How a calibration's record is read.
constexpr recordkind CALIBRATION = {
    "a record",  "a calibration record",
    MOST_DEPTH,  SCHEMA_VERSION,
    "kelva-run", "a kelva-run record of a solver's run, not a calibration"};

// The interval whose ends a record names: its k, with the coverage its rule
// gives; 0 when the ends are not two of the sorted runs at one rank from
// either end.
int rankof(const std::vector<int32_t>& sorted, int32_t low, int32_t high) {
  const int n = static_cast<int>(sorted.size());
  for (int k = 1; k <= (n + 1) / 2; k++) {
    if (sorted[k - 1] == low && sorted[n - k] == high) {
      return k;
    }
  }
  return 0;
}

const stoprule& ruleof(int maxruns) {
  static std::map<int, stoprule> rules;
  auto found = rules.find(maxruns);
  if (found == rules.end()) {
    found = rules.emplace(maxruns, makestoprule(maxruns)).first;
  }
  return found->second;
}

// No failure when a record's median, its ends, its interval and its
// precision are what its runs give, else which figure is not.
failure followsfromruns(const calibration& c) {
  for (size_t k = 0; k < c.runs.size(); k++) {
    if (c.runs[k].excluded && disturbances(c, c.runs[k]).empty()) {
      return failure::because("runs[" + std::to_string(k) +
                              "].excluded: a run left out that nothing disturbed");
    }
  }
  const std::vector<int32_t> ms = countedtimes(c);
  if (ms.empty()) {
    return failure::because("runs: every run is excluded");
  }
  std::vector<int32_t> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  const int n = static_cast<int>(ms.size());
  const int k = rankof(sorted, c.estimated.low, c.estimated.high);
  if (k == 0) {
    return failure::because("interval: " + std::to_string(c.estimated.low) + "-" +
                            std::to_string(c.estimated.high) +
                            " ms is not an interval of the runs");
  }
  double held = coverage(n, k);
  if (c.sequential) {
    if (c.maxruns < MIN_RUNS || c.maxruns < n || c.maxruns > MAX_RUNS) {
      return failure::because("precision.max_runs: the stop rule's runs are " + std::to_string(n));
    }
    held = ruleof(c.maxruns).coverage;
  }
  const estimate e = estimateof(ms, k, held);
  const auto differs = [](const char* what, double found, double given) {
    return failure::because(std::string(what) + ": " + shortest(found) +
                            " does not follow from the runs (" + shortest(given) + ")");
  };
  if (c.estimated.median != e.median) {
    return differs("median_ms", c.estimated.median, e.median);
  }
  if (c.estimated.min != e.min) {
    return differs("min_ms", c.estimated.min, e.min);
  }
  if (c.estimated.max != e.max) {
    return differs("max_ms", c.estimated.max, e.max);
  }
  if (c.estimated.coverage != e.coverage) {
    return differs("interval.coverage", c.estimated.coverage, e.coverage);
  }
  if (c.estimated.precision != e.precision) {
    return differs("precision.reached", c.estimated.precision, e.precision);
  }
  if (c.sequential && c.precision < 0) {
    return failure::because(
        "interval.rule: a stop rule's interval, but no precision was asked for");
  }
  return {};
}

}  // namespace

std::vector<int32_t> countedtimes(const calibration& c) {
  std::vector<int32_t> ms;
  ms.reserve(c.runs.size());
  for (const timing& r : c.runs) {
    if (!r.excluded) {
      ms.push_back(r.ms);
    }
  }
  return ms;
}

probefigures probeof(const calibration& c) {
  probefigures p;
  std::vector<int32_t> readings;
  std::vector<double> ratios;
  for (const timing& r : c.runs) {
    if (!r.excluded && r.probems > 0) {
      readings.push_back(r.probems);
      ratios.push_back(static_cast<double>(r.ms) / r.probems);
    }
  }
  if (c.probepositions.empty() || readings.empty()) {
    return p;
  }
  const int n = static_cast<int>(ratios.size());
  std::sort(readings.begin(), readings.end());
  std::sort(ratios.begin(), ratios.end());
  const int k = fixedk(n);
  p.known = true;
  p.runs = n;
  p.medianms = n % 2 == 1
                   ? readings[n / 2]
                   : static_cast<int32_t>((int64_t{readings[n / 2 - 1]} + readings[n / 2] + 1) / 2);
  p.ratio = n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
  p.low = ratios[k - 1];
  p.high = ratios[n - k];
  p.coverage = coverage(n, k);
  return p;
}

std::vector<std::string> disturbances(const timing& r, int processors, int version) {
  std::vector<std::string> why;
  const int64_t cpu = r.user_ms + r.system_ms;
  char phrase[64];
  if (r.wall_ms >= 0 && r.user_ms >= 0 && r.system_ms >= 0 &&
      static_cast<double>(r.wall_ms) >
          static_cast<double>(cpu) * (1 + DISTURBED_WALL_PERCENT / 100)) {
    const double over =
        cpu > 0 ? 100.0 * static_cast<double>(r.wall_ms - cpu) / static_cast<double>(cpu) : 100;
    snprintf(phrase, sizeof phrase, "wall time %.1f%% over CPU time", over);
    why.emplace_back(phrase);
  }
  if (r.stealpercent > DISTURBED_STEAL_PERCENT) {
    snprintf(phrase, sizeof phrase, "steal %.1f%%", r.stealpercent);
    why.emplace_back(phrase);
  }
  if (version >= 4 && processors > 0 && r.load > processors) {
    snprintf(phrase, sizeof phrase, "load %.2f at the start, over the %d processor%s", r.load,
             processors, processors == 1 ? "" : "s");
    why.emplace_back(phrase);
  }
  return why;
}

std::vector<std::string> disturbances(const calibration& c, const timing& r) {
  return disturbances(r, c.host.logicalcpus, c.version);
}

std::string utcnow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
#ifdef _WIN32
  gmtime_s(&t, &now);
#else
  gmtime_r(&now, &t);
#endif
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &t);
  return stamp;
}

namespace {

// Reads a parsed record's fields with r into read and checks what follows
// from them.
template <class R>
failure readfields(R& r, calibration& read) {
  r.root([&] { fields(r, read); });
  if (failure problem = followsfromruns(read)) {
    return problem;
  }
  r.checkderived();
  // A record of runs measured here that says it is valid must be of a
  // build that measures the benchmark.
  if (const failure problem = buildproblem(read.identity);
      !read.given && read.invalidbecause.empty() && problem) {
    return failure::because("valid: true, but " + problem.why());
  }
  return {};
}

}  // namespace

bool readrecordfast(std::string_view text, calibration& c) {
  jsondoc d;
  if (!d.parse(text, MOST_DEPTH)) {
    return false;
  }
  calibration read;
  try {
    reader<docwalk> r(d.root());
    if (readfields(r, read)) {
      return false;
    }
  } catch (const refused&) {
    return false;
  }
  c = std::move(read);
  return true;
}

failure readrecordfull(std::string_view text, calibration& c) {
  calibration read;
  failure why = readwith<reader<walk>>(text, CALIBRATION,
                                       [&read](reader<walk>& r) { return readfields(r, read); });
  if (!why) {
    c = std::move(read);
  }
  return why;
}

failure readrecord(std::string_view text, calibration& c) {
  return readrecordfast(text, c) ? failure() : readrecordfull(text, c);
}

std::string recordtext(const calibration& c, bool oneline) {
  writer w;
  fields(w, c);
  // A system's text that is not UTF-8 gets replacement characters.
  return w.out().dump(oneline ? -1 : 2, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

nlohmann::ordered_json allowancesjson(const estimate& e) { return allowances(e); }

nlohmann::ordered_json probejson(const probefigures& p) { return probefields(p); }

}  // namespace kelva
