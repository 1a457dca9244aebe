// compare and history as CSV for a spreadsheet: a row per run.
#include <algorithm>

#include "comparison/shown.h"

namespace {

texttable runs(const std::vector<const entry*>& all) {
  texttable t{{"record", "recorded_at", "cpu", "target", "run", "ms"}, {}, {}};
  for (const entry* e : all) {
    for (size_t k = 0; k < e->c.runs.size(); k++) {
      t.rows.push_back({e->where, e->c.recordedat, e->c.m.cpu, e->c.b.target, std::to_string(k + 1),
                        std::to_string(e->c.runs[k].ms)});
    }
  }
  return t;
}

std::string pair(const pairing& p) { return ascsv(runs({p.old, p.now})); }

std::string ranking(const std::vector<standing>& all) {
  // In the order of the files, as the records were given.
  std::vector<const entry*> given;
  for (const standing& s : all) {
    given.push_back(s.e);
  }
  std::sort(given.begin(), given.end());
  return ascsv(runs(given));
}

std::string history(const std::vector<series>& all) {
  texttable t{{"machine", "recorded_at", "run", "ms"}, {}, {}};
  for (const series& s : all) {
    for (const point& p : s.points) {
      for (size_t k = 0; k < p.e->c.runs.size(); k++) {
        t.rows.push_back(
            {s.name, p.e->c.recordedat, std::to_string(k + 1), std::to_string(p.e->c.runs[k].ms)});
      }
    }
  }
  return ascsv(t);
}

}  // namespace

const writer CSV_WRITER = {pair, ranking, history};
