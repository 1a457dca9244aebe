// Comparing records: the verdicts on pairs of known run sets, the ratio's
// interval against scipy's, tables of machines, history, the output
// formats and the files that are not records.
#include "comparison/compare.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "allowance/allowance.h"
#include "comparison/series.h"
#include "comparison/texttable.h"
#include "program/program.h"
#include "program/text.h"
#include "python.h"
#include "records/record.h"
#include "run.h"
#include "statistics/stats.h"
#include "workload/workload.h"

namespace kelva {

namespace {

// What a test varies about a record. An aggregate with defaults for all but the times, so `{BASE}`
// gives the runs alone, and two records made that way differ in nothing a test did not set on
// purpose.
struct made {
  std::vector<int32_t> ms;
  std::string when = "2026-12-20T10:00:00Z";
  std::string cpu = "AMD EPYC 7763 64-Core Processor";
  std::string os = "Linux 6.1.0-18-amd64";
  uint64_t stores = WORKLOAD_STORES;
  std::string target = "linux-x86_64";
  double load = -1;
  int disturbed = 0;  // the first runs' wall time twice their CPU time
};

// A record of these runs, as kelva-calibrate --runs N writes it.
calibration calibrationof(const made& m) {
  calibration c;
  c.recordedat = m.when;
  // Starts from the running build's identity, then overwrites the target, type, flags and
  // sanitizer mark, so that a test binary built for debugging or with sanitizers still writes
  // records of a plain Release build.
  c.identity = thisbuild();
  c.identity.target = m.target;
  c.identity.type = "Release";
  c.identity.flags = "-O3 -DNDEBUG";
  c.identity.sanitized = false;
  c.host.cpu = m.cpu;
  c.host.logicalcpus = 16;
  c.host.cores = 8;
  // 32 GiB. The shift is done in 64 bits because 32 << 30 does not fit an int.
  c.host.memorybytes = int64_t{32} << 30;
  c.host.os = m.os;
  for (const int32_t t : m.ms) {
    timing r;
    r.ms = t;
    r.load = m.load;
    // The run is appended at the end of the loop, so the size here is this run's index from 0:
    // with disturbed = 2, runs 0 and 1 are marked and run 2 is not.
    if (static_cast<int>(c.runs.size()) < m.disturbed) {
      r.user_ms = t;
      r.system_ms = 0;
      // A 20000 ms run gets 20000 ms of CPU time and 40000 ms of wall time. Doubled in 64 bits,
      // since an int32_t would overflow from 1073741824 ms on.
      r.wall_ms = int64_t{2} * t;
    }
    c.runs.push_back(r);
  }
  c.score = WORKLOAD_SCORE;
  c.stores = m.stores;
  const int n = static_cast<int>(m.ms.size());
  // The record carries its own median and interval, computed with the k and the coverage that
  // belong to this number of runs. Tests that expect these figures must call estimateof with the
  // same three arguments.
  c.estimated = estimateof(m.ms, fixedk(n), coverage(n, fixedk(n)));
  return c;
}

// Numbers the scratch files, so that each call of write gets a name of its own and the same record
// written twice has two different paths.
int files = 0;

// Puts the bytes in a new file exactly as given: binary mode keeps line ends as they are, and the
// length comes from the string, so text with NUL bytes in it is written whole.
std::string write(const std::string& text) {
  std::string path = scratchfile(std::to_string(files++) + ".json");
  FILE* f = fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  return path;
}

std::string recordfile(const made& m) { return write(recordtext(calibrationof(m))); }

// Text with every run of blanks and line ends as one blank: what a text
// says, however its lines were broken to fit.
std::string flat(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n';
    // A blank is dropped at the start and after another blank, so "a \n  b\n" becomes "a b ". One
    // blank can remain at the end; both sides of a comparison must therefore go through flat.
    if (!blank || (!out.empty() && out.back() != ' ')) {
      out += blank ? ' ' : c;
    }
  }
  return out;
}

struct compared {
  int status;
  std::string out, err;
};

// Runs the comparison in this process and hands back its status and both outputs as strings. The
// default failifslower of -1 sets no limit, so a slower last record still gives status 0.
compared compare(const std::vector<std::string>& paths, double margin = 0.02,
                 double failifslower = -1, format f = format::text) {
  // Gives the program its name, which the expected messages on the error stream begin with.
  startprogram("kelva-calibrate");
  FILE* out = scratchstream();
  FILE* err = scratchstream();
  const int status = comparerecords(paths, margin, failifslower, f, out, err);
  return {status, readback(out), readback(err)};
}

std::vector<int32_t> scaled(const std::vector<int32_t>& ms, double by) {
  std::vector<int32_t> s;
  s.reserve(ms.size());
  for (const int32_t t : ms) {
    // Rounded, not cut: 1.10 has no exact double, and a product that falls just under a whole
    // number would otherwise lose a millisecond.
    s.push_back(static_cast<int32_t>(std::lround(t * by)));
  }
  return s;
}

// NOLINTNEXTLINE(cert-err58-cpp)
const std::vector<int32_t> BASE = {20000, 20100, 19900, 20300, 19800, 20050, 20150, 19950};

struct pair_case {
  const char* name;
  std::vector<int32_t> old, now;
  const char* verdict;  // what the line "verdict: " starts with
};

// Three runs against three can be ordered in 20 ways, so a two-sided interval from ranks covers at
// most 1 - 2/20 = 90%, and one against eight at most 1 - 2/9 = 78%: no 95% interval exists. Six
// against six is enough for one, but there the new runs are about 2.5% slower while spread over
// 800 ms, too wide to decide against a 2% margin.
std::vector<pair_case> pairs() {
  return {
      {"the same machine twice",
       BASE,
       {20050, 19950, 20200, 19900, 20100, 20000, 19980, 20120},
       "same speed"},
      {"a 10% slower machine", BASE, scaled(BASE, 1.10), "10% slower"},
      {"a 10% faster machine, unequal run counts",
       {20000, 20100, 19900, 20300, 19800, 20050, 20150, 19950, 20020, 19990, 20080, 20010},
       scaled({20000, 20300, 19800, 20100}, 0.90),
       "10% faster"},
      {"too few runs for an interval",
       {20000, 20400, 19600},
       {20900, 21300, 20500},
       "cannot tell: too few runs for a 95% interval (3 and 3; "},
      {"too few runs to tell",
       {20000, 20400, 19600, 20200, 19800, 20100},
       {20500, 20900, 20100, 20700, 20300, 20600},
       "cannot tell: about "},
      {"a single run against eight", {20000}, BASE, "cannot tell: too few runs"},
  };
}

TEST(Compare, VerdictsOnKnownPairs) {
  for (const pair_case& t : pairs()) {
    const compared r = compare({recordfile({t.old}), recordfile({t.now})});
    // "Cannot tell" is a result like the others: with no limit set, the status is 0 whatever the
    // verdict.
    EXPECT_EQ(r.status, 0) << t.name << r.err;
    EXPECT_EQ(r.err, "") << t.name;
    // The line end in front ties the match to the start of a line. It makes the searched text 10
    // characters long, which is what the next check skips to reach the verdict itself.
    const size_t at = r.out.find("\nverdict: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at + 10, strlen(t.verdict)), t.verdict) << t.name << ":\n" << r.out;
  }
}

// The expected figures are computed here with the same library functions instead of being written
// out, so this checks what is printed and where, not the statistics themselves.
TEST(Compare, ShowsBothMediansTheRatioTheAllowancesAndWhatDiffers) {
  made old{BASE};
  old.load = 0.3;
  made now{scaled(BASE, 1.10)};
  // The time, system, load and disturbed runs are set apart from OLD's, while processor and target
  // stay equal. The expected list of differences is one unbroken text, so a line about an equal
  // field among them would fail the test.
  now.when = "2026-12-22T10:00:00Z";
  now.os = "Linux 6.5.0-1-amd64";
  now.load = 7.1;
  now.disturbed = 2;
  const std::string a = recordfile(old);
  const std::string b = recordfile(now);
  const compared r = compare({a, b});
  const ratioestimate q = ratioofmedians(old.ms, now.ms);
  char ratioline[96];
  snprintf(ratioline, sizeof ratioline, "NEW / OLD: %.3f, 95%% interval %.3f-%.3f\n", q.value,
           q.low, q.high);
  const estimate e = estimateof(old.ms, fixedk(8), coverage(8, fixedk(8)));
  const estimate f = estimateof(now.ms, fixedk(8), coverage(8, fixedk(8)));
  for (const std::string& expected :
       {"OLD " + a + ": median " + std::to_string(e.median) + " ms, 95% interval " +
            std::to_string(e.low) + "-" + std::to_string(e.high) + " ms, 8 runs, " + old.when,
        std::string(ratioline), std::string("verdict: 10% slower (margin ±2%)\n"),
        std::string("what differs:\n  os: Linux 6.1.0-18-amd64 -> Linux 6.5.0-1-amd64\n"
                    "  load at the runs' starts (median): 0.30 -> 7.10\n  disturbed runs: 0 of 8 "
                    "-> 2 of 8\n")}) {
    // Both sides are flattened because the scratch files' paths vary in length, and with them the
    // places where the output breaks its lines.
    EXPECT_NE(flat(r.out).find(flat(expected)), std::string::npos) << expected << "\nin:\n"
                                                                   << r.out;
  }
  // The smallest and the largest problem's allowances, OLD's and NEW's.
  for (const int n : {30, 120}) {
    // The line end before the number and the word after it keep 30 from matching inside a longer
    // number or elsewhere in the text.
    const size_t row = r.out.find("\n" + std::to_string(n) + " nurses ");
    ASSERT_NE(row, std::string::npos) << r.out;
    const std::string line = r.out.substr(row + 1, r.out.find('\n', row + 1) - row - 1);
    const std::string newer = " " + allowance(n, f.median) + " s";
    // NEW's allowance is the last column, so the row has to end with it. OLD's is looked for with
    // a blank after its unit, which the figure at the row's end does not have, so NEW's column
    // cannot pass for OLD's.
    EXPECT_EQ(line.substr(line.size() - newer.size()), newer) << line;
    EXPECT_NE(line.find(" " + allowance(n, e.median) + " s "), std::string::npos) << line;
  }
  // For scripts: slower than allowed with 95% confidence, or not.
  EXPECT_EQ(compare({a, b}, 0.02, 0.05).status, STATUS_SLOWER);
  EXPECT_NE(compare({a, b}, 0.02, 0.05).err.find("slower than"), std::string::npos);
  // The same 10% slowdown passes once the limit is 15%.
  EXPECT_EQ(compare({a, b}, 0.02, 0.15).status, 0);
  // With the files swapped the last record is the faster one, a ratio of about 1 / 1.10 = 0.91, so
  // even a limit of 1% is kept.
  EXPECT_EQ(compare({b, a}, 0.02, 0.01).status, 0);
  // However many records: the last against the first.
  const std::string c = recordfile({scaled(BASE, 1.5)});
  EXPECT_EQ(compare({a, b, c}, 0.02, 0.05).status, STATUS_SLOWER);
  EXPECT_NE(compare({a, b, c}, 0.02, 0.05).err.find(c + " is slower than " + a), std::string::npos);
  // In the reverse order the last record, a, is faster than the first, c. The direction comes from
  // the order of the paths, not from which record is slowest.
  EXPECT_EQ(compare({c, b, a}, 0.02, 0.05).status, 0);
}

TEST(Compare, RefusesOtherWorkAndNamesOtherBuilds) {
  made other{BASE};
  // One store fewer is enough: the counts must be equal, not close.
  other.stores = WORKLOAD_STORES - 1;
  const compared refused = compare({recordfile({BASE}), recordfile(other)});
  EXPECT_EQ(refused.status, 1);
  // The refusal comes before any output, so a script reading the result gets nothing rather than
  // part of a table.
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("did not do the same work"), std::string::npos) << refused.err;
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;

  made i686{BASE};
  i686.target = "linux-i686";
  const compared named = compare({recordfile(i686), recordfile({BASE})});
  EXPECT_EQ(named.status, 0);
  // Another target does not stop the comparison as other work does; it gives a note. The whole
  // error text is compared, so no second message may join it.
  EXPECT_EQ(named.err,
            "kelva-calibrate: note: linux-i686 and linux-x86_64 builds: not a comparison of "
            "machines\n");
}

TEST(Compare, SeveralRecordsMakeATableFastestFirst) {
  made slow{scaled(BASE, 1.25)};
  slow.cpu = "Slow CPU";
  made fast{scaled(BASE, 0.8)};
  fast.cpu = "Fast CPU";
  // Given as middle, slowest, fastest, so that neither the given order nor its reverse is the
  // expected one.
  const std::vector<std::string> paths = {recordfile({BASE}), recordfile(slow), recordfile(fast)};
  const compared r = compare(paths);
  ASSERT_EQ(r.status, 0) << r.err;
  const size_t f = r.out.find("Fast CPU");
  const size_t m = r.out.find("AMD EPYC");
  const size_t s = r.out.find("Slow CPU");
  EXPECT_TRUE(f < m && m < s) << r.out;
  // The slowest to the fastest: about 1.25 / 0.8, the median of the ratios.
  const std::string slowest = fixed(ratioofmedians(fast.ms, slow.ms).value, 3);
  // 1.25 / 0.8 = 1.5625. Checking the first digits by hand keeps the search below from agreeing
  // with a wrong ratio that the library both computes and prints.
  EXPECT_EQ(slowest.substr(0, 4), "1.56");
  EXPECT_NE(r.out.find(slowest + " ("), std::string::npos) << slowest << " in\n" << r.out;
  // Just the median is read from this estimate, so the k of 2 and the coverage of 0 have no part
  // in the expected allowance.
  EXPECT_NE(r.out.find(allowance(120, estimateof(slow.ms, 2, 0).median) + " s"), std::string::npos);
}

// The order of the table and its ratios come from one figure: a record
// with the lower median can still be the slower by the ratio of all runs,
// and then it is not first.
TEST(Compare, TheTablesOrderIsThatOfItsRatios) {
  // A's median is 30000 ms and B's 20000 ms, yet B is the slower by its ratio. Of the 25 ratios B
  // / A, 9 are 0.667, 6 are 1.333, 6 are 2 and 4 are 4; the middle one, the 13th, is 1.333. A
  // table sorted by medians would put B first and show a ratio that contradicts its place.
  made a{{10000, 10000, 30000, 30000, 30000}};
  a.cpu = "A";
  made b{{20000, 20000, 20000, 40000, 40000}};
  b.cpu = "B";
  made c{{50000, 50100, 49900, 50200, 49800}};
  c.cpu = "C";
  const compared r = compare({recordfile(c), recordfile(b), recordfile(a)});
  ASSERT_EQ(r.status, 0) << r.err;
  // A row of figures per record, its place first, and under it its name,
  // then what it is of.
  std::vector<std::string> all;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) {
    all.push_back(l);
  }
  std::vector<std::string> rows;
  std::vector<std::string> ofwhat;
  // Stops two lines before the end, because a row of figures is followed by its name and then by
  // the line read as all[k + 2].
  for (size_t k = 0; k + 2 < all.size(); k++) {
    // The lines below a row are indented, so a digit in the first column marks the row of figures.
    // The count of 3 asserted afterwards shows that no other line was taken for one.
    if (!all[k].empty() && all[k][0] >= '1' && all[k][0] <= '9') {
      rows.push_back(all[k]);
      ofwhat.push_back(all[k + 2]);
    }
  }
  ASSERT_EQ(rows.size(), 3U) << r.out;
  ASSERT_EQ(ofwhat.size(), 3U) << r.out;
  EXPECT_EQ(ofwhat[0], "   A, linux-x86_64") << r.out;
  EXPECT_EQ(ofwhat[1], "   B, linux-x86_64") << r.out;
  // rfind with position 0 can match at the very start and nowhere else: a test for a prefix.
  EXPECT_EQ(rows[1].rfind("2  ", 0), 0U) << r.out;
  EXPECT_NE(rows[1].find(" " + fixed(ratioofmedians(a.ms, b.ms).value, 3) + " "), std::string::npos)
      << r.out;
  EXPECT_GT(ratioofmedians(a.ms, b.ms).value, 1);
  EXPECT_LT(ratioofmedians(b.ms, a.ms).value, 1) << "by its runs, A is the faster";
}

// The CSV of three records or more has no place or ratio column: its rows
// are in the order the records were given, neither fastest first (the
// table's order) nor the reverse.
TEST(Compare, ACsvOfManyRecordsIsInTheOrderTheyWereGiven) {
  made a{{10000, 10000, 30000, 30000, 30000}};
  made b{{20000, 20000, 20000, 40000, 40000}};
  made c{{50000, 50100, 49900, 50200, 49800}};
  // Fastest first would be a, b, c and the reverse c, b, a; the order b, c, a is neither.
  const std::vector<std::string> paths = {recordfile(b), recordfile(c), recordfile(a)};
  const compared r = compare(paths, 0.02, -1, format::csv);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> order;
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    const std::string record = line.substr(0, line.find(','));
    // There is a row for each run, five to a record here, so neighbouring rows of one record count
    // once. A record whose rows were split up would be listed twice and fail the comparison with
    // paths.
    if (order.empty() || order.back() != record) {
      order.push_back(record);
    }
  }
  EXPECT_EQ(order, paths) << r.out;
}

TEST(Compare, MarkdownAndCsv) {
  made odd{BASE};
  // Holds what each format has to protect: the quotes and the comma for CSV, the vertical bar for
  // Markdown. In each output the characters that mean nothing there must come through unchanged.
  odd.cpu = "AMD \"EPYC\", 7763 | rev";
  const std::vector<std::string> paths = {recordfile(odd), recordfile({scaled(BASE, 1.1)})};
  const compared md = compare(paths, 0.02, -1, format::markdown);
  EXPECT_NE(md.out.find("| OLD | "), std::string::npos) << md.out;
  EXPECT_NE(md.out.find("AMD \"EPYC\", 7763 \\| rev"), std::string::npos) << md.out;
  EXPECT_NE(md.out.find("**10% slower**"), std::string::npos) << md.out;
  const compared csv = compare(paths, 0.02, -1, format::csv);
  std::istringstream lines(csv.out);
  std::string line;
  std::getline(lines, line);
  // The run's probe reading, empty for a record without one; then the
  // record against another: OLD's rows none, NEW's OLD and NEW / OLD.
  EXPECT_EQ(line,
            "record,host,recorded_at,cpu,target,median_ms,low_ms,high_ms,coverage,notes,run,ms,"
            "probe_ms,ratio_to,ratio,ratio_low,ratio_high,verdict\r");
  std::getline(lines, line);
  const estimate e = estimateof(BASE, fixedk(8), coverage(8, fixedk(8)));
  // The host and the notes are empty, then come run 1 and its time. The six commas at the end
  // leave the probe reading and the five comparison columns empty, as OLD is compared with
  // nothing.
  EXPECT_EQ(line, paths[0] +
                      ",,2026-12-20T10:00:00Z,\"AMD \"\"EPYC\"\", 7763 | rev\",linux-x86_64," +
                      std::to_string(e.median) + "," + std::to_string(e.low) + "," +
                      std::to_string(e.high) + "," + shortest(e.coverage) + ",,1," +
                      std::to_string(BASE[0]) + ",,,,,,\r");
  // OLD's first row is already read. Eight more reads pass its other seven and stop at NEW's first
  // row.
  for (int k = 0; k < 8; k++) {
    std::getline(lines, line);
  }
  const std::vector<int32_t> slower = scaled(BASE, 1.1);
  const ratioestimate q = ratioofmedians(BASE, slower);
  const std::string against = "," + paths[0] + "," + shortest(q.value) + "," + shortest(q.low) +
                              "," + shortest(q.high) + ",10% slower\r";
  EXPECT_EQ(line.rfind(paths[1] + ",", 0), 0U) << line;
  EXPECT_EQ(line.substr(line.size() - against.size()), against) << line;
  // The header and 8 rows for each of the 2 records, 17 lines. As many carriage returns as line
  // ends means that none is missing or doubled.
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 1 + 2 * 8);
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\r'), 1 + 2 * 8) << "CRLF line ends";
}

TEST(Compare, TablesAndFields) {
  EXPECT_EQ(csvfield("plain"), "plain");
  EXPECT_EQ(csvfield("a,b"), "\"a,b\"");
  EXPECT_EQ(csvfield("say \"hi\""), "\"say \"\"hi\"\"\"");
  // The line end becomes a backslash and an n, and the field needs no quotes for it, so a reader
  // that splits the file by lines still finds whole rows.
  EXPECT_EQ(csvfield("two\nlines"), "two\\nlines") << "a row is one line";
  EXPECT_EQ(csvfield(""), "");
  // The last list says which columns are aligned right: the names are not, the times are. As text
  // the columns are 6 and 5 wide with two blanks between them, and Markdown shows the same choice
  // as "---:".
  const texttable t{{"name", "ms"}, {{"a", "5"}, {"longer", "12345"}}, {false, true}};
  EXPECT_EQ(astext(t), "name       ms\na           5\nlonger  12345\n");
  EXPECT_EQ(asmarkdown(t), "| name | ms |\n| --- | ---: |\n| a | 5 |\n| longer | 12345 |\n");
  EXPECT_EQ(ascsv(t), "name,ms\r\na,5\r\nlonger,12345\r\n");
}

// Times given to summarize are named as such: their machine and build are
// not known, which is no build "that does not measure the benchmark" and no
// machine of "unknown processor, 0 processors".
TEST(Compare, GivenTimesAreNamedAsGiven) {
  std::vector<std::string> paths;
  for (const int32_t base : {20000, 21000}) {
    calibration c;
    // The identity and the host are left as they are by default, because times typed in by hand
    // come with neither. The messages must go by this mark and not by those empty fields.
    c.given = true;
    c.invalidbecause = "the times were given, not measured";
    c.recordedat = "2026-12-20T10:00:00Z";
    std::vector<int32_t> ms;
    for (const int32_t d : {-10, -5, 0, 0, 5, 10}) {
      timing r;
      r.ms = base + d;
      c.runs.push_back(r);
      ms.push_back(r.ms);
    }
    c.score = WORKLOAD_SCORE;
    c.stores = WORKLOAD_STORES;
    c.estimated = estimateof(ms, fixedk(6), coverage(6, fixedk(6)));
    paths.push_back(write(recordtext(c)));
  }
  const compared r = compare(paths);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(", times given\n"), std::string::npos) << r.out;
  // An empty processor or target printed between separators would leave this trace.
  EXPECT_EQ(r.out.find(", , "), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("does not measure"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("is of times given (summarize), not measured here"), std::string::npos)
      << r.err;
  FILE* out = scratchstream();
  FILE* err = scratchstream();
  EXPECT_EQ(showhistory(paths, 0.02, format::text, "", out, err), 0);
  const std::string history = readback(out);
  readback(err);
  EXPECT_EQ(history.rfind("times given (summarize): machine and build unknown\n", 0), 0U)
      << history;
  EXPECT_EQ(history.find("unknown processor"), std::string::npos) << history;
  for (const std::string& path : paths) {
    remove(path.c_str());
  }
}

TEST(Compare, FilesThatAreNotRecords) {
  nlohmann::json later = nlohmann::json::parse(recordtext(calibrationof({BASE})));
  later["schema_version"] = SCHEMA_VERSION + 1;
  // A copy of the later record, so its version has to be set back; otherwise the refusal of the
  // version could hide the missing field that this case is about.
  nlohmann::json partial = later;
  partial["schema_version"] = SCHEMA_VERSION;
  partial.erase("runs_ms");
  const std::string good = recordfile({BASE});
  // Just a name: nothing is written there, so opening it fails.
  const std::string missing = scratchfile("no-such-record.json");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {missing, "cannot read " + missing + ": No such file or directory"},
      {write("{\"schema_version\": 1, "), "not JSON"},
      {write(later.dump()), "a record of schema version " + std::to_string(SCHEMA_VERSION + 1) +
                                "; this kelva-calibrate reads versions 1 to " +
                                std::to_string(SCHEMA_VERSION)},
      {write(partial.dump()), "not a calibration record: runs_ms: missing"},
      {write("\n  \n"), "no records in it"},
      {write(later.dump() + "\n"),
       "a record of schema version " + std::to_string(SCHEMA_VERSION + 1)},
  };
  for (const auto& t : cases) {
    // The first record is good, so the failure and the one message must come from the second.
    // Nothing may be printed about the good one either.
    const compared r = compare({good, t.path});
    EXPECT_EQ(r.status, 1) << t.path;
    EXPECT_EQ(r.out, "") << t.path;
    EXPECT_NE(r.err.find(t.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(t.path), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  const compared alone = compare({good});
  EXPECT_EQ(alone.status, 1);
  EXPECT_NE(alone.err.find("compare needs two records or more"), std::string::npos);
}

// A log with lines that are not records: each named, the rest compared.
TEST(Compare, ALogsBadLinesArePassedOverAndNamed) {
  const std::string a = recordtext(calibrationof({BASE}), true);
  const std::string b = recordtext(calibrationof({scaled(BASE, 1.1)}), true);
  const std::string glued = a.substr(0, a.size() - 1) + b;  // an append without its line end
  const std::string log = write(a + "not a record\n" + glued + "\n" + b);
  const compared r = compare({log});
  // The comparison was made, but the status differs from 0, so that a script can tell that part of
  // the log was left out.
  EXPECT_EQ(r.status, STATUS_SKIPPED) << r.err;
  EXPECT_NE(r.out.find("verdict: 10% slower"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "kelva-calibrate: warning: " + log + ": line 2: not JSON (passed over)\n" +
                       "kelva-calibrate: warning: " + log + ": line 3: not JSON (passed over)\n");
}

// Whatever a file holds, reading it ends in one line that names it, in
// bounded time and memory: the reader takes a line at a time, and stops at
// what no text or record has.
TEST(Compare, HostileFilesEndInOneLine) {
  const std::string good = recordfile({BASE});
  calibration c = calibrationof({BASE});
  std::string nested = recordtext(c);
  const std::string notes = "\"notes\": [";
  // Puts 100000 nested arrays at the head of the notes. The reader has to stop at its own limit on
  // depth, since following them all by recursion could exhaust the stack.
  nested.replace(nested.find(notes), notes.size(),
                 notes + std::string(100000, '[') + std::string(100000, ']') + ",");
  nlohmann::json huge = nlohmann::json::parse(recordtext(c));
  // Above 2147483647, the most an int32_t holds, so it must be refused before it is converted. The
  // message gives the place, the run counted from 0.
  huge["runs"][0]["ms"] = 1e12;
  std::vector<std::pair<std::string, std::string>> cases = {
      {write(nested), "nested deeper than"},
      {write(huge.dump()), "runs[0].ms: not a whole number from 1 to 2147483647"},
      {write(std::string(1 << 20, 'x')), "line 1: longer than"},
      {write("{\n" +
             [] {
               std::string lines;
               for (int k = 0; k < 1200; k++) {
                 // 1200 lines of 1001 bytes, about 1.2 MB in all. No line is long by itself, so it
                 // is the limit on a whole record that has to stop the reader, not the one on a
                 // line.
                 lines += std::string(1000, ' ') + "\n";
               }
               return lines;
             }()),
       "longer than a record can be"},
      {write(std::string(5, '\0')), "a NUL byte"},
  };
#ifndef _WIN32
  for (const char* device : {"/dev/zero", "/dev/urandom"}) {
    if (access(device, R_OK) == 0) {
      // The bytes of a random device differ from run to run, so no fixed reason can be expected;
      // the path stands in as the message, and the test asks that the file be named. These devices
      // have no end, so a reader that wanted the whole file first would not return.
      cases.emplace_back(device, device);
    }
  }
#endif
  for (const auto& [path, message] : cases) {
    const compared r = compare({good, path});
    EXPECT_EQ(r.status, STATUS_FAILED) << path;
    EXPECT_EQ(r.out, "");
    // What is printed on failure is cut to 300 characters, as the error text might repeat a large
    // part of the file.
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err.substr(0, 300);
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err.substr(0, 300);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err.substr(0, 300);
  }
}

}  // namespace

}  // namespace kelva
