// compare and history as text for a terminal.
#include "program/text.h"

#include "comparison/cells.h"

namespace {

std::string pair(const pairing& p) {
  const auto line = [](const char* which, const entry& x) {
    const calibration& c = x.c;
    const std::string spread = c.runs.size() == 1
                                   ? " of a single run, "
                                   : ", " + levelof(c) + " interval " + intervaltext(c) + ", " +
                                         std::to_string(c.runs.size()) + " runs, ";
    const std::string what = c.given && c.m.cpu.empty() && c.b.target.empty()
                                 ? "times given"
                                 : shown(c.m.cpu) + ", " + shown(c.b.target);
    return std::string(which) + " " + shown(labelof(x)) + ": median " + std::to_string(c.e.median) +
           " ms" + spread + c.recordedat + ", " + what + "\n" +
           (c.notes.empty() ? "" : "    notes: " + shown(notesof(c)) + "\n");
  };
  std::string text = line("OLD", *p.old) + line("NEW", *p.now) + "NEW / OLD: " + ratiotext(p.j.r) +
                     "\n" + "verdict: " + p.judged + " (margin ±" + fixed(100 * p.margin, 0) +
                     "%)\n" + astext(allowancetable(p));
  if (!p.changed.empty()) {
    text += "what differs:\n";
    for (const std::string& c : p.changed) {
      text += "  " + shown(c) + "\n";
    }
  }
  return text;
}

std::string ranking(const std::vector<standing>& all) { return astext(rankingtable(all)); }

std::string history(const std::vector<series>& all) {
  std::string text;
  for (const series& s : all) {
    const std::string agreement = agreementtext(s);
    const texttable readings = readingstable(s);
    text += (text.empty() ? "" : "\n") + shown(s.name) + "\n" + astext(historytable(s)) +
            (agreement.empty() ? "" : agreement + "\n") +
            (readings.rows.empty() ? "" : "the probe around its runs:\n" + astext(readings));
  }
  return text;
}

}  // namespace

const writer TEXT_WRITER = {pair, ranking, history};
