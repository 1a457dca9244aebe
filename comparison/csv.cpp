// compare and history as CSV for a spreadsheet: a row per run.
#include <algorithm>

#include "comparison/cells.h"
#include "program/text.h"

namespace {

// The most a run's own cells take on its line: ",99,2147483647,2147483647"
// and its CRLF, with room to spare.
constexpr size_t LONGEST_RUN_CELLS = 32;

// A record's own cells, the start of each of its runs' lines.
std::string recordcells(const entry& e) {
  const calibration& c = e.c;
  return csvcells({e.where, c.m.host, c.recordedat, c.m.cpu, c.b.target, std::to_string(c.e.median),
                   std::to_string(c.e.low), std::to_string(c.e.high), shortest(c.e.coverage),
                   notesof(c)});
}

// One layout for compare and history: a row per run, with its record's
// figures beside it; the run's probe reading last, empty where it has none.
// A fleet's runs are too many lines to hold as cells, or to grow a text by:
// the text's room is found first, and each record's cells are made once
// for all its runs.
std::string runs(const std::vector<const entry*>& all) {
  std::string text = csvcells({"record", "host", "recorded_at", "cpu", "target", "median_ms",
                               "low_ms", "high_ms", "coverage", "notes", "run", "ms", "probe_ms"}) +
                     "\r\n";
  size_t room = text.size();
  for (const entry* e : all) {
    room += e->c.runs.size() * (recordcells(*e).size() + LONGEST_RUN_CELLS);
  }
  text.reserve(room);
  for (const entry* e : all) {
    const calibration& c = e->c;
    const std::string start = recordcells(*e);
    for (size_t k = 0; k < c.runs.size(); k++) {
      const int32_t probe = c.runs[k].probems;
      text += start;
      text += ',';
      text += csvcells({std::to_string(k + 1), std::to_string(c.runs[k].ms),
                        probe > 0 ? std::to_string(probe) : ""});
      text += "\r\n";
    }
  }
  return text;
}

std::string pair(const pairing& p) { return runs({p.old, p.now}); }

std::string ranking(const std::vector<standing>& all) {
  // In the order of the files, as the records were given.
  std::vector<const entry*> given;
  given.reserve(all.size());
  for (const standing& s : all) {
    given.push_back(s.e);
  }
  std::sort(given.begin(), given.end());
  return runs(given);
}

// Each machine's records in time order, the machines one after another.
std::string history(const std::vector<series>& all) {
  std::vector<const entry*> ordered;
  for (const series& s : all) {
    for (const point& p : s.points) {
      ordered.push_back(p.e);
    }
  }
  return runs(ordered);
}

}  // namespace

const writer CSV_WRITER = {pair, ranking, history};
