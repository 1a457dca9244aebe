// Calibration records for kelva-run's tests, as kelva-calibrate writes
// them (records/record.h), of this machine and build unless a test edits
// them: they name their host, as records are to.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "probe/probe.h"
#include "records/record.h"
#include "statistics/stats.h"
#include "workload/workload.h"

namespace kelva {

// This build as a release build of it would be (the tests also run in
// sanitizer builds, whose calibrations are not valid).
inline build releasebuild() {
  build b = thisbuild();
  b.type = "Release";
  b.flags = "-O3 -DNDEBUG";
  b.sanitized = false;
  return b;
}

// Six runs about median ms, whose median it is, on this machine with the
// build b; each with the probe's reading probems when it is positive, so
// that the benchmark's time is about median / probems times the probe's.
inline nlohmann::json calibrationof(int32_t median, const build& b = releasebuild(),
                                    int32_t probems = 0) {
  calibration c;
  c.recordedat = utcnow();
  c.seconds = 6 * median / 1000.0;
  c.identity = b;
  c.invalidbecause = buildproblem(b).why();
  c.host = describemachine();
  std::vector<int32_t> ms;
  for (const int32_t d : {-10, -5, 0, 0, 5, 10}) {
    timing r;
    r.ms = median + d;
    r.probems = probems > 0 ? probems : -1;
    c.runs.push_back(r);
    ms.push_back(r.ms);
  }
  c.score = WORKLOAD_SCORE;
  c.stores = WORKLOAD_STORES;
  c.estimated = estimateof(ms, 1, coverage(6, 1));
  if (probems > 0) {
    c.probepositions = probepositions();
  }
  return nlohmann::json::parse(recordtext(c));
}

// The same with a probe of probems in each run.
inline nlohmann::json calibrationwithprobe(int32_t median, int32_t probems,
                                           const build& b = releasebuild()) {
  return calibrationof(median, b, probems);
}

// The same record as schema version 1 wrote it: without its host, its
// source, its drift test and its runs' exclusion.
inline nlohmann::json asversion1(nlohmann::json j) {
  j["schema_version"] = 1;
  j.erase("source");
  j.erase("drift");
  j["machine"].erase("host");
  for (nlohmann::json& run : j["runs"]) {
    run.erase("excluded");
  }
  return j;
}

// Writes text to path; false when it could not.
[[nodiscard]] inline bool writetext(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) {
    return false;
  }
  const bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && written;
}

// Writes j to path as indented JSON text; false when it could not.
[[nodiscard]] inline bool writejson(const std::string& path, const nlohmann::json& j) {
  return writetext(path, j.dump(2) + "\n");
}

}  // namespace kelva
