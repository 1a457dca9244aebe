// compare and history as CSV for a spreadsheet: a row per run.
#include <algorithm>

#include "comparison/cells.h"
#include "program/text.h"

namespace kelva {

namespace {

// A record's rows and what they say of it against another record: its
// ratio to that one and the verdict; with no other, those cells empty.
struct rowsof {
  const entry* e;
  const entry* to = nullptr;
  const ratioestimate* r = nullptr;  // none where they did other work
  std::string verdict{};
};

// One layout for compare and history: a row per run, with its record's
// figures beside it; the run's probe reading, empty where it has none;
// then the record against another: that record, the ratio and its
// interval (empty without one), the verdict.
texttable runs(const std::vector<rowsof>& all) {
  texttable t{{"record", "host", "recorded_at", "cpu", "target", "median_ms", "low_ms", "high_ms",
               "coverage", "notes", "run", "ms", "probe_ms", "ratio_to", "ratio", "ratio_low",
               "ratio_high", "verdict"},
              {},
              {}};
  for (const rowsof& x : all) {
    const calibration& c = x.e->record;
    const bool ratio = x.r != nullptr;
    const bool interval = ratio && x.r->known;
    const std::vector<std::string> against = {
        x.to != nullptr ? x.to->where : "", ratio ? shortest(x.r->value) : "",
        interval ? shortest(x.r->low) : "", interval ? shortest(x.r->high) : "", x.verdict};
    for (size_t k = 0; k < c.runs.size(); k++) {
      const int32_t probe = c.runs[k].probems;
      t.rows.push_back({x.e->where, c.host.host, c.recordedat, c.host.cpu, c.identity.target,
                        std::to_string(c.estimated.median), std::to_string(c.estimated.low),
                        std::to_string(c.estimated.high), shortest(c.estimated.coverage),
                        notesof(c), std::to_string(k + 1), std::to_string(c.runs[k].ms),
                        probe > 0 ? std::to_string(probe) : ""});
      t.rows.back().insert(t.rows.back().end(), against.begin(), against.end());
    }
  }
  return t;
}

// OLD's rows, then NEW's with NEW / OLD and the verdict.
std::string pair(const pairing& p) {
  return ascsv(runs({{p.old}, {p.now, p.old, &p.against.ratio, p.judged}}));
}

// In the order of the files, as the records were given (each standing
// points into the one array of the records as they were read, so their
// addresses are in that order), each with its ratio to the fastest (the
// fastest's own 1, of no interval).
std::string ranking(const std::vector<standing>& all) {
  std::vector<const standing*> given;
  given.reserve(all.size());
  for (const standing& s : all) {
    given.push_back(&s);
  }
  std::sort(given.begin(), given.end(),
            [](const standing* a, const standing* b) { return a->logentry < b->logentry; });
  std::vector<rowsof> rows;
  rows.reserve(all.size());
  for (const standing* s : given) {
    rows.push_back({s->logentry, all.front().logentry, &s->to, ""});
  }
  return ascsv(runs(rows));
}

// Each machine's records in time order, the machines one after another,
// each against the one before it.
std::string history(const std::vector<series>& all) {
  std::vector<rowsof> rows;
  for (const series& s : all) {
    for (size_t k = 0; k < s.points.size(); k++) {
      const point& p = s.points[k];
      rows.push_back({p.logentry, k > 0 ? s.points[k - 1].logentry : nullptr,
                      p.judged ? &p.against.ratio : nullptr, p.change});
    }
  }
  return ascsv(runs(rows));
}

}  // namespace

const writer CSV_WRITER = {pair, ranking, history};

}  // namespace kelva
