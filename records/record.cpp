#include "records/record.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>

#include "benchmark/report.h"
#include "benchmark/workload.h"
#include "board/score.h"
#include "version.h"

namespace {

using json = nlohmann::ordered_json;

// Unknown readings are null, not a number that could be taken for one.
json number(double value) { return value < 0 ? json(nullptr) : json(value); }
json number(int64_t value) { return value < 0 ? json(nullptr) : json(value); }
json text(const std::string& value) { return value.empty() ? json(nullptr) : json(value); }

json readings(const readiness& r) {
  return {
      {"load", number(r.load1)},
      {"runnable", number(int64_t{r.runnable})},
      {"governor", text(r.governor)},
      {"boost", text(r.boost)},
      {"steal_percent", number(r.stealpercent)},
      {"smt", text(r.smt)},
      {"power", text(r.power)},
      {"mhz", number(int64_t{r.mhz})},
  };
}

json allowances(const estimate& e) {
  json all = json::array();
  for (const int n : NURSE_COUNTS) {
    all.push_back({{"nurses", n},
                   {"seconds", std::stod(allowance(n, e.median))},
                   {"low_seconds", std::stod(allowance(n, e.low))},
                   {"high_seconds", std::stod(allowance(n, e.high))}});
  }
  return all;
}

}  // namespace

std::vector<std::string> disturbances(const timing& r) {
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
  return why;
}

build thisbuild() {
  return {KELVA_VERSION,  KELVA_COMMIT, KELVA_BUILD_TYPE, KELVA_TARGET,
          KELVA_COMPILER, KELVA_FLAGS,  sanitizedbuild()};
}

std::string buildproblem(const build& b) {
  bool sanitized = b.sanitized;
  if (b.type != "Release") {
    return b.type.empty() ? "a build of no build type, not Release"
                          : "a " + b.type + " build, not Release";
  }
  std::istringstream words(b.flags);
  std::string optimisation = "-O3";  // CMake's Release level, unless the flags name another
  for (std::string w; words >> w;) {
    if (w.rfind("-O", 0) == 0) {
      optimisation = w;
    } else if (w.rfind("-fsanitize=", 0) == 0) {
      sanitized = true;
    } else if (w == "-pg" || w == "--coverage" || w.rfind("-fprofile-", 0) == 0) {
      return "built with " + w + " (profiling)";
    }
  }
  if (sanitized) {
    return "built with sanitizers";
  }
  if (optimisation != "-O3") {
    return "built with " + optimisation + ", not the release -O3";
  }
  return "";
}

bool sanitizedbuild() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
  return true;
#endif
#endif
  return false;
}

std::string buildproblem() { return buildproblem(thisbuild()); }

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

std::string recordtext(const calibration& c, bool oneline) {
  const std::string problem = buildproblem(c.b);
  json j;
  j["schema_version"] = SCHEMA_VERSION;
  j["program"] = "kelva-calibrate";
  j["version"] = c.b.version;
  j["recorded_at"] = c.recordedat;
  j["duration_seconds"] = c.seconds;
  j["valid"] = problem.empty();
  j["invalid_because"] = text(problem);
  j["notes"] = c.notes;
  j["build"] = {{"version", c.b.version}, {"commit", text(c.b.commit)}, {"build_type", c.b.type},
                {"target", c.b.target},   {"compiler", c.b.compiler},   {"flags", c.b.flags}};
  j["machine"] = {
      {"cpu", c.m.cpu},
      {"vendor", text(c.m.vendor)},
      {"logical_cpus", c.m.logicalcpus},
      {"cores", number(int64_t{c.m.cores})},
      {"threads_per_core", number(int64_t{c.m.threadspercore})},
      {"caches", text(c.m.caches)},
      {"max_mhz", number(int64_t{c.m.maxmhz})},
      {"memory_bytes", number(c.m.memorybytes)},
      {"os", c.m.os},
      {"virtualization", text(c.m.virtualization)},
      {"aslr", text(c.m.aslr)},
      {"transparent_hugepages", text(c.m.hugepages)},
      {"target", c.b.target},
      {"compiler", c.b.compiler},
  };
  j["conditions"] = {{"before", readings(c.before)}, {"after", readings(c.after)}};
  j["workload"] = {{"opening", OPENING_MOVES}, {"value", valuename(c.score)}, {"stores", c.stores}};
  json runs = json::array();
  std::vector<int32_t> ms;
  for (const timing& r : c.runs) {
    const std::vector<std::string> why = disturbances(r);
    runs.push_back({{"ms", r.ms},
                    {"user_ms", number(r.user_ms)},
                    {"system_ms", number(r.system_ms)},
                    {"wall_ms", number(r.wall_ms)},
                    {"involuntary_switches", number(r.involuntary)},
                    {"steal_percent", number(r.stealpercent)},
                    {"load_at_start", number(r.load)},
                    {"hugepage_bytes", number(r.hugepagebytes)},
                    {"mhz", number(int64_t{r.mhz})},
                    {"disturbed", !why.empty()},
                    {"disturbances", why}});
    ms.push_back(r.ms);
  }
  j["runs"] = runs;
  j["runs_ms"] = ms;
  j["median_ms"] = c.e.median;
  j["min_ms"] = c.e.min;
  j["max_ms"] = c.e.max;
  j["interval"] = {{"low_ms", c.e.low},
                   {"high_ms", c.e.high},
                   {"coverage", c.e.coverage},
                   {"rule", c.sequential ? "stop rule" : "fixed runs"}};
  j["precision"] = {{"asked", number(c.precision)},
                    {"reached", c.e.precision},
                    {"max_runs", c.precision < 0 ? json(nullptr) : json(c.maxruns)}};
  j["value"] = valuename(c.score);
  j["stores"] = c.stores;
  j["allowances"] = allowances(c.e);
  // A system's text that is not UTF-8 gets replacement characters.
  return j.dump(oneline ? -1 : 2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}
