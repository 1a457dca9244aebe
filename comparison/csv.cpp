// compare and history as CSV for a spreadsheet: a row per run.
#include <algorithm>

#include "comparison/cells.h"
#include "program/text.h"

namespace kelva {

namespace {

// The most a run's own cells take on its line: ",99,2147483647,2147483647"
// and its CRLF, with room to spare.
constexpr size_t LONGEST_RUN_CELLS = 32;

// A record's rows and what they say of it against another record: its
// ratio to that one and the verdict; with no other, those cells empty.
struct rowsof {
  const entry* e;
  const entry* to = nullptr;
  const ratioestimate* r = nullptr;  // none where they did other work
  std::string verdict{};
};

// A record's own cells, the start of each of its runs' lines.
std::string recordcells(const entry& e) {
  const calibration& c = e.record;
  return csvcells({e.where, c.host.host, c.recordedat, c.host.cpu, c.identity.target,
                   std::to_string(c.estimated.median), std::to_string(c.estimated.low),
                   std::to_string(c.estimated.high), shortest(c.estimated.coverage), notesof(c)});
}

// The record against another, the end of each of its runs' lines: that
// record, the ratio and its interval (empty without one), the verdict.
std::string againstcells(const rowsof& x) {
  const bool ratio = x.r != nullptr;
  const bool interval = ratio && x.r->known;
  return csvcells({x.to != nullptr ? x.to->where : "", ratio ? shortest(x.r->value) : "",
                   interval ? shortest(x.r->low) : "", interval ? shortest(x.r->high) : "",
                   x.verdict});
}

// One layout for compare and history: a row per run, with its record's
// figures beside it; the run's probe reading, empty where it has none;
// then the record against another. A fleet's runs are too many lines to
// hold as cells or as one text: each record's cells are made once for all
// its runs, and its lines go out as they are made.
void runs(const std::vector<rowsof>& all, piecewriter& out) {
  out.add(csvcells({"record", "host", "recorded_at", "cpu", "target", "median_ms", "low_ms",
                    "high_ms", "coverage", "notes", "run", "ms", "probe_ms", "ratio_to", "ratio",
                    "ratio_low", "ratio_high", "verdict"}) +
          "\r\n");
  std::string lines;
  for (const rowsof& x : all) {
    const calibration& c = x.e->record;
    const std::string start = recordcells(*x.e);
    const std::string end = againstcells(x);
    lines.clear();
    lines.reserve(c.runs.size() * (start.size() + end.size() + LONGEST_RUN_CELLS));
    for (size_t k = 0; k < c.runs.size(); k++) {
      const int32_t probe = c.runs[k].probems;
      lines += start;
      lines += ',';
      lines += csvcells({std::to_string(k + 1), std::to_string(c.runs[k].ms),
                         probe > 0 ? std::to_string(probe) : ""});
      lines += ',';
      lines += end;
      lines += "\r\n";
    }
    out.add(lines);
  }
}

// OLD's rows, then NEW's with NEW / OLD and the verdict.
void pair(const pairing& p, piecewriter& out) {
  runs({{p.old}, {p.now, p.old, &p.against.ratio, p.judged}}, out);
}

// In the order of the files, as the records were given (each standing
// points into the one array of the records as they were read, so their
// addresses are in that order), each with its ratio to the fastest (the
// fastest's own 1, of no interval).
void ranking(const std::vector<standing>& all, piecewriter& out) {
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
  runs(rows, out);
}

// Each machine's records in time order, the machines one after another,
// each against the one before it.
void history(const std::vector<series>& all, piecewriter& out) {
  std::vector<rowsof> rows;
  for (const series& s : all) {
    for (size_t k = 0; k < s.points.size(); k++) {
      const point& p = s.points[k];
      rows.push_back({p.logentry, k > 0 ? s.points[k - 1].logentry : nullptr,
                      p.judged ? &p.against.ratio : nullptr, p.change});
    }
  }
  runs(rows, out);
}

}  // namespace

const writer CSV_WRITER = {pair, ranking, history};

}  // namespace kelva
