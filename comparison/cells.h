// What the writers of every format show of a record, in the same words:
// its cells and the tables that text and Markdown share.
#pragma once

#include <string>

#include "allowance/allowance.h"
#include "comparison/compare.h"
#include "comparison/series.h"
#include "comparison/texttable.h"

namespace kelva {

constexpr int FEWEST_NURSES = NURSE_COUNTS[0];
constexpr int MOST_NURSES = NURSE_COUNTS[std::size(NURSE_COUNTS) - 1];

// "20100-20300 ms"
std::string intervaltext(const calibration& c);

// The interval with its coverage where that is below LEVEL: "100-300 ms
// (75.0%)".
std::string coveredinterval(const calibration& c);

// A record as a row names it: its host and where it came from,
// "alpha (fleet.jsonl:2)"; where it came from alone for a record that names
// no host.
std::string labelof(const entry& e);

// The user's notes, "; " between them.
std::string notesof(const calibration& c);

// The interval's coverage as the record has it: "95%", or "75.0%" below.
std::string levelof(const calibration& c);

// The report's allowance for n nurses at a record's median: "19.53 s".
std::string seconds(int nurses, const calibration& c);

// "1.103, 95% interval 1.085-1.121", or "1.103, too few runs for an
// interval".
std::string ratiotext(const ratioestimate& r);

// "1.563 (1.540-1.587)", "1.563 (no interval)" with too few runs, "1" for
// the fastest itself.
std::string tofastest(const standing& s, bool fastest);

// What a machine's calibrations say of each other, "" for one: that they
// agree within their intervals, or how far its median moved from one to
// the next, and the median of their medians with its interval once there
// are enough calibrations for one.
std::string agreementtext(const series& s);

// What a calibration says against the one before it, its verdict and then
// what differs: "11% slower; os: Linux 6.1.0 -> Linux 6.5.0"; "" for the
// first.
std::string againsttext(const point& p);

// A calibration's probe as a row shows it: its median reading and the
// benchmark's time to it, "231 ms ×74.4"; "—" without a probe.
std::string probetext(const calibration& c);

// The tables that text and Markdown show, each in its own way.
// The smallest and the largest problem's allowances, OLD's and NEW's.
texttable allowancetable(const pairing& p);

// OLD and NEW side by side: record, median, interval, runs, date, cpu, target.
texttable pairtable(const pairing& p);

// The records fastest first, with their ratio to the fastest.
texttable rankingtable(const std::vector<standing>& all);

// A machine's calibrations, each against the one before; with a column for
// the probe (probetext) where one of them has a probe reading.
texttable historytable(const series& s);

// The same table's figures alone, a narrow one: when, median, interval,
// runs and the probe's column where there is one.
texttable historyfigures(const series& s);

// A machine's probe readings of its own (kelva-run's, around its runs),
// oldest first: when, the reading, and the benchmark's time it stands for
// by the machine's scale ("—" without one); no rows when it has none.
texttable readingstable(const series& s);

}  // namespace kelva
