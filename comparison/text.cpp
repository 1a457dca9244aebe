// compare and history as text for a terminal, within TEXT_WIDTH columns:
// tables of the figures, each row's words on lines of their own under it,
// and every line too long for the width broken at its blanks.
#include "program/text.h"

#include "comparison/cells.h"

namespace kelva {

namespace {

// What a record is of, as its line says it: "AMD EPYC 7763, linux-x86_64",
// or "times given" for times given to summarize without a machine.
std::string ofwhat(const calibration& c) {
  return c.given && c.host.cpu.empty() && c.identity.target.empty()
             ? "times given"
             : shown(c.host.cpu) + ", " + shown(c.identity.target);
}

// A table with lines of words under its rows: row k's lines under it,
// indented by indent columns.
std::string withlines(const texttable& t, const std::vector<std::vector<std::string>>& lines,
                      size_t indent) {
  const std::string table = astext(t);
  const std::string blanks(indent, ' ');
  std::string text;
  size_t at = 0;
  for (size_t row = 0; at < table.size(); row++) {
    const size_t end = table.find('\n', at) + 1;
    text.append(table, at, end - at);
    at = end;
    // The header is row 0; the table's rows follow it.
    if (row > 0 && row - 1 < lines.size()) {
      for (const std::string& l : lines[row - 1]) {
        text += blanks + l + "\n";
      }
    }
  }
  return text;
}

std::string pairtext(const pairing& p) {
  const auto line = [](const char* which, const entry& x) {
    const calibration& c = x.record;
    const std::string spread = c.runs.size() == 1
                                   ? " of a single run, "
                                   : ", " + levelof(c) + " interval " + intervaltext(c) + ", " +
                                         std::to_string(c.runs.size()) + " runs, ";
    return std::string(which) + " " + shown(labelof(x)) + ": median " +
           std::to_string(c.estimated.median) + " ms" + spread + c.recordedat + ", " + ofwhat(c) +
           "\n" + (c.notes.empty() ? "" : "    notes: " + shown(notesof(c)) + "\n");
  };
  std::string text = line("OLD", *p.old) + line("NEW", *p.now) +
                     "NEW / OLD: " + ratiotext(p.against.ratio) + "\n" + "verdict: " + p.judged +
                     " (margin ±" + fixed(100 * p.margin, 0) + "%)\n" + astext(allowancetable(p));
  if (!p.changed.empty()) {
    text += "what differs:\n";
    for (const std::string& c : p.changed) {
      text += "  " + shown(c) + "\n";
    }
  }
  return fitted(text, TEXT_WIDTH);
}

// The records fastest first: a row of figures each, and under it the
// record's name, what it is of, its allowances and its notes.
std::string rankingtext(const std::vector<standing>& all) {
  texttable t{
      {"", "median", "interval", "runs", "to the fastest"}, {}, {true, true, true, true, true}};
  std::vector<std::vector<std::string>> lines;
  for (size_t k = 0; k < all.size(); k++) {
    const calibration& c = all[k].logentry->record;
    t.rows.push_back({std::to_string(k + 1), std::to_string(c.estimated.median) + " ms",
                      coveredinterval(c), std::to_string(c.runs.size()),
                      tofastest(all[k], k == 0)});
    lines.push_back({shown(labelof(*all[k].logentry)) + ", " + c.recordedat, ofwhat(c),
                     std::to_string(FEWEST_NURSES) + " nurses: " + seconds(FEWEST_NURSES, c) +
                         ", " + std::to_string(MOST_NURSES) +
                         " nurses: " + seconds(MOST_NURSES, c)});
    if (!c.notes.empty()) {
      lines.back().push_back("notes: " + shown(notesof(c)));
    }
  }
  return fitted(withlines(t, lines, std::to_string(all.size()).size() + 2), TEXT_WIDTH);
}

// Each machine: its name, a row of figures per calibration with its notes
// and what it says against the one before under it, whether they agree,
// and the probe's readings around its runs.
std::string historytext(const std::vector<series>& all) {
  std::string text;
  for (const series& s : all) {
    std::vector<std::vector<std::string>> lines;
    for (const point& p : s.points) {
      const calibration& c = p.logentry->record;
      lines.emplace_back();
      if (!c.notes.empty()) {
        lines.back().push_back("notes: " + shown(notesof(c)));
      }
      if (!p.change.empty()) {
        lines.back().push_back("against the one before: " + p.change);
      }
      for (const std::string& d : p.changed) {
        lines.back().push_back("  " + shown(d));
      }
    }
    const std::string agreement = agreementtext(s);
    const texttable readings = readingstable(s);
    text +=
        (text.empty() ? "" : "\n") +
        fitted(shown(s.name) + "\n" + withlines(historyfigures(s), lines, 2) +
                   (agreement.empty() ? "" : agreement + "\n") +
                   (readings.rows.empty() ? "" : "the probe around its runs:\n" + astext(readings)),
               TEXT_WIDTH);
  }
  return text;
}

// The whole text at once: it is short beside the records it is of.
void pair(const pairing& p, piecewriter& out) { out.add(pairtext(p)); }
void ranking(const std::vector<standing>& all, piecewriter& out) { out.add(rankingtext(all)); }
void history(const std::vector<series>& all, piecewriter& out) { out.add(historytext(all)); }

}  // namespace

const writer TEXT_WRITER = {pair, ranking, history};

}  // namespace kelva
