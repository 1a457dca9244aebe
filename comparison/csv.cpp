// compare and history as CSV for a spreadsheet: a row per run.
#include <algorithm>

#include "comparison/cells.h"
#include "program/text.h"

namespace {

// One layout for compare and history: a row per run, with its record's
// figures beside it; the run's probe reading last, empty where it has none.
texttable runs(const std::vector<const entry*>& all) {
  texttable t{{"record", "host", "recorded_at", "cpu", "target", "median_ms", "low_ms", "high_ms",
               "coverage", "notes", "run", "ms", "probe_ms"},
              {},
              {}};
  for (const entry* e : all) {
    const calibration& c = e->c;
    for (size_t k = 0; k < c.runs.size(); k++) {
      const int32_t probe = c.runs[k].probems;
      t.rows.push_back({e->where, c.m.host, c.recordedat, c.m.cpu, c.b.target,
                        std::to_string(c.e.median), std::to_string(c.e.low),
                        std::to_string(c.e.high), shortest(c.e.coverage), notesof(c),
                        std::to_string(k + 1), std::to_string(c.runs[k].ms),
                        probe > 0 ? std::to_string(probe) : ""});
    }
  }
  return t;
}

std::string pair(const pairing& p) { return ascsv(runs({p.old, p.now})); }

std::string ranking(const std::vector<standing>& all) {
  // In the order of the files, as the records were given: each standing
  // points into the one array of the records as they were read, and their
  // addresses are in that order.
  std::vector<const entry*> given;
  given.reserve(all.size());
  for (const standing& s : all) {
    given.push_back(s.e);
  }
  std::sort(given.begin(), given.end());
  return ascsv(runs(given));
}

// Each machine's records in time order, the machines one after another.
std::string history(const std::vector<series>& all) {
  std::vector<const entry*> ordered;
  for (const series& s : all) {
    for (const point& p : s.points) {
      ordered.push_back(p.e);
    }
  }
  return ascsv(runs(ordered));
}

}  // namespace

const writer CSV_WRITER = {pair, ranking, history};
