/*
 * Words calibrations, comparisons and histories for people to read. The functions that return a
 * string each make one cell or sentence, and those that return a texttable put such cells together
 * in rows, leaving the layout to whoever renders the table. They share rules, so that the tables
 * agree: medians are given in milliseconds, allowances in seconds, and an interval that falls
 * short of LEVEL is shown with the coverage it really has. Nothing is kept between calls.
 */
#include "comparison/cells.h"

#include <algorithm>
#include <cmath>

#include "program/text.h"

namespace kelva {

std::string intervaltext(const calibration& c) {
  return std::to_string(c.estimated.low) + "-" + std::to_string(c.estimated.high) + " ms";
}

// The level is added only when the interval falls short of LEVEL, so a bare interval in a table
// means one that reaches it.
std::string coveredinterval(const calibration& c) {
  return intervaltext(c) + (c.estimated.coverage >= LEVEL ? "" : " (" + levelof(c) + ")");
}

// The host leads when the record names one, with the place of the record in brackets to tell apart
// several from one host; otherwise the place stands alone.
std::string labelof(const entry& e) {
  return e.record.host.host.empty() ? e.where : e.record.host.host + " (" + e.where + ")";
}

std::string notesof(const calibration& c) {
  std::string text;
  for (const std::string& n : c.notes) {
    text += (text.empty() ? "" : "; ") + n;
  }
  return text;
}

// An interval that covers LEVEL or more is described as LEVEL, not by its larger actual coverage.
// One that covers less gives its own figure with a decimal, so that rounding does not hide the
// shortfall.
std::string levelof(const calibration& c) {
  return percent(c.estimated.coverage >= LEVEL ? LEVEL : c.estimated.coverage,
                 c.estimated.coverage >= LEVEL ? 0 : 1);
}

std::string seconds(int nurses, const calibration& c) {
  return allowance(nurses, c.estimated.median) + " s";
}

// Without a known interval low and high are not shown, and the text says why instead.
std::string ratiotext(const ratioestimate& r) {
  return fixed(r.value, 3) + ", " +
         (r.known ? percent(LEVEL, 0) + " interval " + fixed(r.low, 3) + "-" + fixed(r.high, 3)
                  : "too few runs for an interval");
}

// The fastest is what the others are compared with, so it is a plain "1" without an interval.
// Another reads like "1.050 (1.010-1.090)".
std::string tofastest(const standing& s, bool fastest) {
  if (fastest) {
    return "1";
  }
  return fixed(s.to.value, 3) + (s.to.known
                                     ? " (" + fixed(s.to.low, 3) + "-" + fixed(s.to.high, 3) + ")"
                                     : " (no interval)");
}

// One calibration has nothing to agree with, so fewer than two points give an empty text.
std::string agreementtext(const series& s) {
  if (s.points.size() < 2) {
    return "";
  }
  const agreement a = agreementof(s);
  const std::string n = std::to_string(s.points.size());
  if (a.agree) {
    return "its " + n + " calibrations agree within their intervals";
  }
  // The spread is taken relative to the lowest median: 1000 and 1100 ms are (1100 - 1000) / 1000 =
  // 0.1, 10% apart. The cast comes before the division so that the fraction is kept.
  std::string text = "its " + n +
                     " calibrations do not agree within their intervals: from one to the next its "
                     "median moved between " +
                     std::to_string(a.lowest) + " and " + std::to_string(a.highest) + " ms (" +
                     percent(static_cast<double>(a.highest - a.lowest) / a.lowest) +
                     " apart), so one calibration's interval does not describe another day";
  // The median of the medians is added only when its interval reaches LEVEL; with less coverage
  // the sentence ends at the warning above.
  if (a.medians.coverage >= LEVEL) {
    text += "; the median of its medians is " + std::to_string(a.medians.median) + " ms, " +
            percent(LEVEL, 0) + " interval " + std::to_string(a.medians.low) + "-" +
            std::to_string(a.medians.high) + " ms, for independent calibrations";
  }
  return text;
}

// Both p.old and p.now are followed without a test, so a pairing must have both. The two rows are
// the ends of the range of nurses.
texttable allowancetable(const pairing& p) {
  texttable t{{"allowance", "OLD", "NEW"}, {}, {false, true, true}};
  for (const int n : {FEWEST_NURSES, MOST_NURSES}) {
    t.rows.push_back(
        {std::to_string(n) + " nurses", seconds(n, p.old->record), seconds(n, p.now->record)});
  }
  return t;
}

texttable pairtable(const pairing& p) {
  texttable t{
      {"", "record", "host", "median", "interval", "runs", "recorded", "cpu", "target", "notes"},
      {},
      {}};
  for (const auto& [which, x] :
       {std::pair<const char*, const entry*>{"OLD", p.old}, {"NEW", p.now}}) {
    const calibration& c = x->record;
    // Unlike coveredinterval, the level is written before the interval in either case, reached or
    // not.
    t.rows.push_back({which, x->where, c.host.host, std::to_string(c.estimated.median) + " ms",
                      levelof(c) + " " + intervaltext(c), std::to_string(c.runs.size()),
                      c.recordedat, c.host.cpu, c.identity.target, notesof(c)});
  }
  return t;
}

// Expects the standings sorted with the fastest first: the place is the index plus one, and the
// first row is the one shown as "1". Header, alignment flags and rows each have 13 entries in the
// same order.
texttable rankingtable(const std::vector<standing>& all) {
  texttable t{{"", "record", "host", "recorded", "cpu", "target", "median", "interval", "runs",
               "to the fastest", std::to_string(FEWEST_NURSES) + " nurses",
               std::to_string(MOST_NURSES) + " nurses", "notes"},
              {},
              {true, false, false, false, false, false, true, true, true, true, true, true, false}};
  for (size_t k = 0; k < all.size(); k++) {
    const calibration& c = all[k].logentry->record;
    t.rows.push_back({std::to_string(k + 1), all[k].logentry->where, c.host.host, c.recordedat,
                      c.host.cpu, c.identity.target, std::to_string(c.estimated.median) + " ms",
                      coveredinterval(c), std::to_string(c.runs.size()), tofastest(all[k], k == 0),
                      seconds(FEWEST_NURSES, c), seconds(MOST_NURSES, c), notesof(c)});
  }
  return t;
}

std::string againsttext(const point& p) {
  std::string text = p.change;
  for (const std::string& d : p.changed) {
    text += "; " + d;
  }
  return text;
}

// The probe's median and its ratio, like "120 ms ×8.5", or a dash for a calibration without known
// probe figures.
std::string probetext(const calibration& c) {
  const probefigures p = probeof(c);
  return p.known ? std::to_string(p.medianms) + " ms \u00d7" + fixed(p.ratio, 1) : "\u2014";
}

texttable readingstable(const series& s) {
  texttable t{{"probe read at", "probe", "the benchmark at that speed"}, {}, {false, true, true}};
  for (const reading& r : s.readings) {
    // Readings that have an of are passed over, so the table can come out with a header and no
    // rows.
    if (r.of == nullptr) {
      // The benchmark's time is estimated as the reading times the scale, rounded to a whole
      // millisecond: 120 ms at a scale of 8.5 gives 1020 ms. A scale of 0 or less gives a dash.
      t.rows.push_back({r.recordedat, std::to_string(r.ms) + " ms",
                        s.scale > 0 ? std::to_string(std::llround(r.ms * s.scale)) + " ms" : "—"});
    }
  }
  return t;
}

texttable historyfigures(const series& s) {
  // The probe's column where a calibration of the machine has a reading.
  const bool probe = std::any_of(s.points.begin(), s.points.end(),
                                 [](const point& p) { return probeof(p.logentry->record).known; });
  texttable t{{"recorded", "median", "interval", "runs"}, {}, {false, true, true, true}};
  if (probe) {
    t.header.emplace_back("probe");
    t.right.push_back(true);
  }
  for (const point& p : s.points) {
    const calibration& c = p.logentry->record;
    t.rows.push_back({c.recordedat, std::to_string(c.estimated.median) + " ms", coveredinterval(c),
                      std::to_string(c.runs.size())});
    // Once the column exists every row gets a cell, a dash where that calibration has no probe, so
    // that the rows stay as long as the header.
    if (probe) {
      t.rows.back().push_back(probetext(c));
    }
  }
  return t;
}

// Adds its two columns at the end of historyfigures' table, so they come after the probe column
// when there is one.
texttable historytable(const series& s) {
  texttable t = historyfigures(s);
  t.header.insert(t.header.end(), {"notes", "against the one before"});
  t.right.insert(t.right.end(), {false, false});
  // Row k belongs to point k, because historyfigures adds one row for each point in order;
  // skipping or sorting rows there would put notes beside the wrong calibration.
  for (size_t k = 0; k < s.points.size(); k++) {
    t.rows[k].insert(t.rows[k].end(),
                     {notesof(s.points[k].logentry->record), againsttext(s.points[k])});
  }
  return t;
}

}  // namespace kelva
