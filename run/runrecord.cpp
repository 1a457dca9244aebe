#include "run/runrecord.h"

#include <nlohmann/json.hpp>

#include "benchmark/report.h"

namespace {

using json = nlohmann::ordered_json;

json text(const std::string& value) { return value.empty() ? json(nullptr) : json(value); }
json number(int64_t value) { return value < 0 ? json(nullptr) : json(value); }
json seconds(int64_t us) { return us < 0 ? json(nullptr) : json(static_cast<double>(us) / 1e6); }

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

json source(const runrecord& r) {
  const limitsource& s = r.source;
  json j;
  j["kind"] = kindname(s.what);
  j["file"] = text(s.file);
  j["ms"] = s.what == limitsource::kind::ms            ? json(s.ms)
            : s.what == limitsource::kind::calibration ? json(s.medianms)
                                                       : json(nullptr);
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
  return r.w.main.signalled ? "signal" : "exited";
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
                {"as_reported", r.source.what == limitsource::kind::report
                                    ? r.source.line.substr(r.source.line.find("---> ") + 5)
                                    : allowance(r.nurses, r.source.what == limitsource::kind::ms
                                                              ? r.source.ms
                                                              : r.source.medianms) +
                                          " seconds"},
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
  j["ended"] = {
      {"how", how(r)},
      {"command_status",
       ran && w.main.ended && !w.main.signalled ? json(w.main.code) : json(nullptr)},
      {"command_signal",
       ran && w.main.ended && w.main.signalled ? json(w.main.code) : json(nullptr)},
      {"limit_reached", w.limitreached},
      {"limit_reached_at", w.limitreached ? json{{"cpu_seconds", seconds(w.termcpu_us)},
                                                 {"wall_seconds", seconds(w.termwall_us)}}
                                          : json(nullptr)},
      {"term_sent", w.termsent},
      {"kill_needed", w.killed},
      {"kill_at_wall_seconds", seconds(w.killwall_us)},
      {"interrupted_by", w.signal != 0 ? json(w.signal) : json(nullptr)},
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
