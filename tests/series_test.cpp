// kelva-calibrate history on a file of two machines' calibrations, one of
// which slowed down after a kernel update (data/history.jsonl).
#include "comparison/series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "comparison/cells.h"
#include "comparison/compare.h"
#include "probe/probe.h"
#include "program/program.h"
#include "program/text.h"
#include "python.h"
#include "run.h"

namespace kelva {

namespace {

const char* const FIXTURE = KELVA_TEST_DATA "/history.jsonl";

struct shown {
  int status;
  std::string out, err;
};

shown historyof(const std::vector<std::string>& files, format f, const std::string& svg = "") {
  startprogram("kelva-calibrate");
  FILE* out = scratchstream();
  FILE* err = scratchstream();
  const int status = showhistory(files, 0.02, f, svg, out, err);
  return {status, readback(out), readback(err)};
}

shown history(const std::string& file, format f, const std::string& svg = "") {
  return historyof({file}, f, svg);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    all.push_back(l);
  }
  return all;
}

// Text with every run of blanks and line ends as one blank: what a text
// says, however its lines were broken to fit.
std::string flat(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || (!out.empty() && out.back() != ' ')) {
      out += blank ? ' ' : c;
    }
  }
  return out;
}

// A calibration in a text history: its row of figures, and the lines
// under it (its notes, what it says against the one before).
struct calibrationrow {
  std::string row;
  std::vector<std::string> under;
};

// The fields of a line of CSV, as RFC 4180 quotes them.
std::vector<std::string> csvfields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t k = 0; k < line.size(); k++) {
    const char c = line[k];
    if (quoted && c == '"') {
      quoted = k + 1 < line.size() && line[k + 1] == '"';
      fields.back() += quoted ? "\"" : "";
      k += quoted ? 1 : 0;
    } else if (!quoted && c == '"') {
      quoted = true;
    } else if (!quoted && c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::vector<calibrationrow> rowsof(const std::string& text) {
  std::vector<calibrationrow> all;
  bool in = false;
  for (const std::string& l : lines(text)) {
    if (l.size() > 20 && l[4] == '-' && l[10] == 'T') {
      all.push_back({l, {}});
      in = true;
    } else if (in && l.rfind("  ", 0) == 0) {
      all.back().under.push_back(l);
    } else {
      in = false;
    }
  }
  return all;
}

// The seconds since 1970 that history orders records by, against the C
// library's timegm as Python's calendar module gives it: each month's
// turn, February of a common and of a leap year, a century that is not a
// leap year and one that is, a year's end.
TEST(Series, TheTimeOfARecordByTheCalendar) {
  const struct {
    const char* at;
    double seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-01-31T23:59:59Z", 1769903999},
      {"2026-02-01T00:00:00Z", 1769904000},
      {"2026-02-28T12:00:00Z", 1772280000},
      {"2026-03-01T00:00:00Z", 1772323200},
      {"2028-02-29T00:00:00Z", 1835395200},
      {"2028-03-01T00:00:00Z", 1835481600},
      {"2000-02-29T06:30:00Z", 951805800},
      {"2100-02-28T23:59:59Z", 4107542399},
      {"2100-03-01T00:00:00Z", 4107542400},
      {"2026-12-31T23:59:59Z", 1798761599},
      {"2027-01-01T00:00:00Z", 1798761600},
      {"9999-12-31T23:59:59Z", 253402300799},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(epoch(t.at), t.seconds) << t.at;
  }
}

TEST(Series, PerMachineEachCalibrationAgainstTheOneBefore) {
  const shown r = history(FIXTURE, format::text);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> l = lines(r.out);
  // The AMD machine: its name, the table's header, three calibrations with
  // their lines under them, whether they agree; a blank line; the Intel
  // machine likewise, of two.
  ASSERT_GE(l.size(), 2U);
  EXPECT_EQ(l[0], "AMD EPYC 7763 64-Core Processor, 8 cores, 32 GiB, linux-x86_64");
  EXPECT_EQ(l[1], "recorded                median        interval  runs");
  const std::vector<calibrationrow> rows = rowsof(r.out);
  ASSERT_EQ(rows.size(), 5U) << r.out;
  EXPECT_EQ(rows[0].row.rfind("2026-12-01T09:00:00Z", 0), 0U) << rows[0].row;
  EXPECT_EQ(rows[0].under, std::vector<std::string>{}) << "the first has nothing before it";
  EXPECT_EQ(rows[1].under, std::vector<std::string>{"  against the one before: same speed"});
  // Judged as compare judges the pair, and what changed under it.
  std::vector<entry> all;
  std::vector<std::string> skipped;
  ASSERT_EQ(readlog(FIXTURE, all, skipped).why(), "");
  ASSERT_EQ(all.size(), 5U);
  const std::string judged =
      verdict(compared(all[2].record, all[4].record, 0.02), all[2].record, all[4].record);
  EXPECT_EQ(judged.substr(judged.size() - 8), "% slower");
  EXPECT_EQ(rows[2].under,
            (std::vector<std::string>{"  notes: after the kernel update",
                                      "  against the one before: " + judged,
                                      "    os: Linux 6.1.0-18-amd64 -> Linux 6.5.0-1-amd64"}));
  // The slowed machine's calibrations are not one speed; the other's are.
  EXPECT_NE(r.out.find("\nits 3 calibrations do not agree"), std::string::npos) << r.out;
  EXPECT_NE(flat(r.out).find("its 3 calibrations do not agree within their intervals: from one "
                             "to the next its median moved between 19973 and 22054 ms"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n\nIntel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz, 16 cores, 64 GiB, "
                       "linux-x86_64\nrecorded "),
            std::string::npos)
      << r.out;
  EXPECT_EQ(rows[3].under, std::vector<std::string>{});
  EXPECT_EQ(rows[4].under, std::vector<std::string>{"  against the one before: same speed"});
  EXPECT_EQ(l.back(), "its 2 calibrations agree within their intervals");
}

TEST(Series, MarkdownAndCsv) {
  const shown md = history(FIXTURE, format::markdown);
  EXPECT_EQ(md.status, 0);
  EXPECT_NE(md.out.find("### AMD EPYC 7763 64-Core Processor, 8 cores, 32 GiB, linux-x86_64\n\n"
                        "| recorded | median |"),
            std::string::npos)
      << md.out;
  const shown csv = history(FIXTURE, format::csv);
  std::vector<std::string> l = lines(csv.out);
  for (std::string& line : l) {
    ASSERT_EQ(line.back(), '\r') << "CRLF line ends: " << line;
    line.pop_back();
  }
  // One layout with compare's: the machines one after another, each in
  // time order, each calibration against the one before.
  EXPECT_EQ(l[0],
            "record,host,recorded_at,cpu,target,median_ms,low_ms,high_ms,coverage,notes,run,ms,"
            "probe_ms,ratio_to,ratio,ratio_low,ratio_high,verdict");
  EXPECT_EQ(l[1].rfind(std::string(FIXTURE) + ":1,,2026-12-01T09:00:00Z,AMD EPYC 7763 64-Core "
                                              "Processor,linux-x86_64,",
                       0),
            0U)
      << l[1];
  EXPECT_EQ(l.size(), 1U + 7 + 7 + 7 + 6 + 6);  // a row per run
  std::vector<entry> all;
  std::vector<std::string> skipped;
  ASSERT_EQ(readlog(FIXTURE, all, skipped).why(), "");
  for (size_t k = 1; k < l.size(); k++) {
    const std::vector<std::string> f = csvfields(l[k]);
    ASSERT_EQ(f.size(), 18U) << l[k];
    EXPECT_EQ(f[12], "") << "no probe reading in these records: " << l[k];
    // The AMD machine's rows (the log's lines 1, 3 and 5) then the Intel
    // one's (2 and 4), each against the one before.
    const size_t at = k <= 21 ? (k - 1) / 7 * 2 : k <= 27 ? 1 : 3;
    EXPECT_EQ(f[0], std::string(FIXTURE) + ":" + std::to_string(at + 1)) << l[k];
    if (at < 2) {
      EXPECT_EQ(std::vector<std::string>(f.begin() + 13, f.end()), std::vector<std::string>(5, ""))
          << "the first of its machine: " << l[k];
      continue;
    }
    const entry& before = all[at - 2];
    const judgement j = compared(before.record, all[at].record, 0.02);
    EXPECT_EQ(std::vector<std::string>(f.begin() + 13, f.end()),
              (std::vector<std::string>{before.where, shortest(j.ratio.value),
                                        shortest(j.ratio.low), shortest(j.ratio.high),
                                        verdict(j, before.record, all[at].record)}))
        << l[k];
  }
}

TEST(Series, TheChartIsAnSvgFile) {
  const std::string svg = scratchfile("history.svg");
  const shown r = history(FIXTURE, format::text, svg);
  ASSERT_EQ(r.status, 0) << r.err;
  FILE* f = fopen(svg.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  const std::string text = readback(f);
  EXPECT_EQ(text.rfind("<svg xmlns='http://www.w3.org/2000/svg'", 0), 0U);
  EXPECT_EQ(text.substr(text.size() - 7), "</svg>\n");
  // A mark for each of the five calibrations, a line through each
  // machine's, the machines named (escaped as XML wants).
  size_t points = 0;
  for (size_t at = 0; (at = text.find("<g class='mark", at)) != std::string::npos; at++) {
    points++;
  }
  EXPECT_EQ(points, 5U);
  EXPECT_NE(text.find("Intel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz, 16 cores"), std::string::npos);
  remove(svg.c_str());
}

TEST(Series, RecordsWithControlCharactersShownEscapedAndTheChartWellFormedXml) {
  // The fixture with escape sequences, controls and markup in its
  // processors' names.
  const char* const names[] = {
      "AMD \x1b[2J\x01 <b>&amp; \"'",
      // NOLINTNEXTLINE(misc-misleading-bidirectional): the override is what is tested
      "Intel \x1b]0;title\x07 \u0085\u202e", "AMD \x1b[2J\x01 <b>&amp; \"'"};
  const std::string file = scratchfile("hostile.jsonl");
  std::ifstream in(FIXTURE);
  std::ofstream out(file, std::ios::binary);
  size_t k = 0;
  for (std::string line; std::getline(in, line); k++) {
    nlohmann::json j = nlohmann::json::parse(line);
    j["machine"]["cpu"] = names[k % std::size(names)];
    out << j.dump() << "\n";
  }
  out.close();
  const std::string svg = scratchfile("hostile.svg");
  const shown r = history(file, format::text, svg);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("AMD \\x1b[2J\\x01 <b>&amp; \"', 8 cores", 0), 0U) << r.out;
  const shown md = history(file, format::markdown);
  EXPECT_EQ(md.out.rfind("### AMD \\\\x1b\\[2J\\\\x01 \\<b\\>\\&amp; \"', 8 cores", 0), 0U)
      << md.out;
  for (const std::string& text : {r.out, md.out}) {
    EXPECT_EQ(text.find_first_of("\x1b\x01\x07"), std::string::npos) << text;
  }
  if (const char* why = cannotrun("xmllint", "libxml2-utils")) {
    remove(svg.c_str());
    remove(file.c_str());
    GTEST_SKIP() << why;
  }
  int status = 0;
  const std::string said = tool("xmllint", {"--noout", svg}, status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(said, "");
  FILE* f = fopen(svg.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  const std::string text = readback(f);
  EXPECT_NE(text.find("AMD \\x1b[2J\\x01 &lt;b&gt;&amp;amp; &quot;&apos;"), std::string::npos);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  remove(svg.c_str());
  remove(file.c_str());
}

TEST(Series, AFileWithoutRecordsIsAFailure) {
  const std::string empty = scratchfile("empty.jsonl");
  FILE* f = fopen(empty.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  const shown r = history(empty, format::text);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kelva-calibrate: " + empty + ": no records in it\n");
  remove(empty.c_str());
}

// Hosts append their records in the order they finish: a history shows
// each machine's in the order they were recorded, whatever their order in
// the file.
TEST(Series, RecordsOutOfTimeOrderAreShownInTimeOrder) {
  FILE* f = fopen(FIXTURE, "rb");
  ASSERT_NE(f, nullptr);
  const std::vector<std::string> given = lines(readback(f));
  const std::string shuffled = scratchfile("shuffled.jsonl");
  FILE* out = fopen(shuffled.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  for (auto line = given.rbegin(); line != given.rend(); ++line) {
    fputs((*line + "\n").c_str(), out);
  }
  fclose(out);
  const shown r = history(shuffled, format::text);
  ASSERT_EQ(r.status, 0) << r.err;
  // Each machine's rows, their dates ascending: as from the file in order.
  EXPECT_EQ(r.out, history(FIXTURE, format::text).out);
  std::string last;
  for (const std::string& l : lines(r.out)) {
    if (l.size() > 20 && l[4] == '-' && l[10] == 'T') {
      EXPECT_LT(last, l.substr(0, 20)) << r.out;
      last = l.substr(0, 20);
    } else {
      last.clear();  // another machine's rows begin
    }
  }
  for (const char* row : {"2026-12-01T09:00:00Z", "2026-12-15T09:00:00Z"}) {
    EXPECT_NE(r.out.find(row), std::string::npos) << r.out;
  }
  remove(shuffled.c_str());
}

// Hosts of one fleet have the same hardware: each is a machine of its own,
// named by its host, with its notes.
TEST(Series, IdenticalHostsAreMachinesOfTheirOwn) {
  std::vector<entry> fixture;
  std::vector<std::string> skipped;
  ASSERT_EQ(readlog(FIXTURE, fixture, skipped).why(), "");
  const std::string log = scratchfile("fleet.jsonl");
  FILE* out = fopen(log.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  const char* const hosts[] = {"alpha", "beta", "gamma"};
  for (int day = 0; day < 2; day++) {
    for (const char* host : hosts) {
      calibration c = fixture[0].record;
      c.host.host = host;
      c.notes = {std::string("fleet host ") + host};
      c.recordedat = "2026-12-2" + std::to_string(day) + "T10:00:00Z";
      fputs(recordtext(c, true).c_str(), out);
    }
  }
  fclose(out);
  const std::string svg = scratchfile("fleet.svg");
  const shown r = history(log, format::text, svg);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* host : hosts) {
    const std::string name =
        std::string(host) + ": AMD EPYC 7763 64-Core Processor, 8 cores, 32 GiB, linux-x86_64";
    const size_t at = r.out.find(name + "\n");
    ASSERT_NE(at, std::string::npos) << name << " in\n" << r.out;
    // Its two calibrations, with its note, the second the same speed.
    const std::string of = r.out.substr(at);
    const std::vector<calibrationrow> rows = rowsof(of.substr(0, of.find("\n\n")));
    ASSERT_EQ(rows.size(), 2U) << of;
    const std::string note = std::string("  notes: fleet host ") + host;
    EXPECT_EQ(rows[0].under, std::vector<std::string>{note});
    EXPECT_EQ(rows[1].under,
              (std::vector<std::string>{note, "  against the one before: same speed"}));
  }
  FILE* chart = fopen(svg.c_str(), "rb");
  ASSERT_NE(chart, nullptr);
  const std::string drawn = readback(chart);
  for (const char* host : hosts) {
    EXPECT_NE(drawn.find(std::string(">") + host + ": AMD EPYC"), std::string::npos) << host;
  }
  remove(log.c_str());
  remove(svg.c_str());
}

// Records come from several files at once: each a record as --record
// writes it, pretty, or a log of them. One given twice (its own file and a
// log that holds it) is one calibration, said once.
TEST(Series, RecordsOfSeveralFilesAreOneHistory) {
  std::vector<entry> fixture;
  std::vector<std::string> skipped;
  ASSERT_EQ(readlog(FIXTURE, fixture, skipped).why(), "");
  const std::string log = scratchfile("nodes.jsonl");
  const std::string alpha = scratchfile("alpha.json");
  const std::string delta = scratchfile("delta.json");
  const auto write = [](const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
  };
  std::string lines;
  calibration first;
  for (const char* host : {"alpha", "beta"}) {
    calibration c = fixture[0].record;
    c.host.host = host;
    c.recordedat = "2026-12-20T10:00:00Z";
    lines += recordtext(c, true);
    if (std::string(host) == "alpha") {
      first = c;
    }
  }
  write(log, lines);
  write(alpha, recordtext(first, false));
  calibration d = fixture[0].record;
  d.host.host = "delta";
  write(delta, recordtext(d, false));
  const shown r = historyof({alpha, log, delta}, format::text);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* host : {"alpha: ", "beta: ", "delta: "}) {
    EXPECT_NE(("\n" + r.out).find(std::string("\n") + host), std::string::npos) << host << r.out;
  }
  EXPECT_EQ(r.err, "kelva-calibrate: note: " + log + ":1 is the record of " + alpha +
                       " again (shown once)\n");
  // Without the repeated file, the same history.
  const shown without = historyof({log, delta}, format::text);
  EXPECT_EQ(without.out, r.out);
  EXPECT_EQ(without.err, "");
  remove(log.c_str());
  remove(alpha.c_str());
  remove(delta.c_str());
}

// Records alike in their time, host and run times but in nothing else are
// two calibrations; a record is one however often a log has it.
TEST(Series, ARecordIsOneOnlyWhenAllItSaysIsTheSame) {
  std::vector<entry> fixture;
  std::vector<std::string> skipped;
  ASSERT_EQ(readlog(FIXTURE, fixture, skipped).why(), "");
  calibration c = fixture[0].record;
  c.host.host = "alpha";
  calibration noted = c;
  noted.notes = {"after the BIOS update"};
  calibration slower = c;
  slower.runs[0].user_ms += 1;
  calibration later = c;
  later.recordedat = "2026-12-24T10:00:00Z";
  const std::string log = scratchfile("alike.jsonl");
  FILE* f = fopen(log.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (const calibration* one : {&c, &noted, &c, &slower, &later, &c, &later}) {
    fputs(recordtext(*one, true).c_str(), f);
  }
  fclose(f);
  const shown r = history(log, format::text);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("its 4 calibrations"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "kelva-calibrate: note: " + log + ":3 is the record of " + log +
                       ":1 again (shown once)\nkelva-calibrate: note: " + log +
                       ":6 is the record of " + log +
                       ":1 again (shown once)\nkelva-calibrate: note: " + log +
                       ":7 is the record of " + log + ":5 again (shown once)\n");
  remove(log.c_str());
}

// The fixture's records as hosts alpha (the AMD machine) and beta would
// write them; with probed, alpha's second and third calibrations have a
// probe reading for each run (the machine slower to the probe in the third).
std::vector<calibration> hosted(bool probed) {
  std::vector<entry> fixture;
  std::vector<std::string> skipped;
  EXPECT_EQ(readlog(FIXTURE, fixture, skipped).why(), "");
  std::vector<calibration> all;
  for (size_t k = 0; k < fixture.size(); k++) {
    calibration c = fixture[k].record;
    c.host.host = k % 2 == 0 ? "alpha" : "beta";
    if (probed && (k == 2 || k == 4)) {
      c.probepositions = probepositions();
      for (size_t r = 0; r < c.runs.size(); r++) {
        c.runs[r].probems = static_cast<int32_t>((k == 2 ? 250 : 270) + r);
      }
    }
    all.push_back(c);
  }
  return all;
}

std::string logof(const std::vector<calibration>& all, const std::string& name) {
  std::string path = scratchfile(name);
  FILE* f = fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f == nullptr) {
    return path;
  }
  for (const calibration& c : all) {
    fputs(recordtext(c, true).c_str(), f);
  }
  fclose(f);
  return path;
}

// beta's part of a text history: from its header on.
std::string betaof(const std::string& text) { return text.substr(text.find("\nbeta: ")); }

TEST(Series, ProbeReadingsBesideTheirCalibrationsAndNoneForRecordsWithout) {
  const std::vector<calibration> probed = hosted(true);
  const std::string log = logof(probed, "probed.jsonl");
  const std::string plain = logof(hosted(false), "plain.jsonl");
  const std::string svg = scratchfile("probed.svg");
  const shown r = history(log, format::text, svg);
  ASSERT_EQ(r.status, 0) << r.err;
  // alpha: a probe column, "—" for the calibration without a reading.
  const std::vector<std::string> l = lines(r.out);
  ASSERT_GE(l.size(), 2U) << r.out;
  EXPECT_EQ(l[1].rfind("recorded "), 0U) << l[1];
  EXPECT_EQ(l[1].substr(l[1].size() - 7), "  probe") << l[1];
  const std::vector<calibrationrow> rows = rowsof(r.out);
  ASSERT_GE(rows.size(), 3U) << r.out;
  EXPECT_EQ(rows[0].row.substr(rows[0].row.size() - 5), "  \u2014") << rows[0].row;
  for (const size_t k : {1, 2}) {
    const std::string probe = "  " + probetext(probed[2 * k]);
    EXPECT_EQ(rows[k].row.substr(rows[k].row.size() - probe.size()), probe) << rows[k].row;
  }
  const probefigures second = probeof(probed[2]);
  EXPECT_EQ(probetext(probed[2]), "253 ms \u00d7" + fixed(second.ratio, 1));
  EXPECT_EQ(probetext(hosted(false)[2]), "\u2014");
  // beta, whose records have no probe, as without any probe in the history.
  const shown without = history(plain, format::text);
  EXPECT_EQ(betaof(r.out), betaof(without.out));
  EXPECT_EQ(without.out.find("probe"), std::string::npos) << without.out;
  // Markdown: the column in alpha's table alone.
  const shown md = history(log, format::markdown);
  size_t headers = 0;
  for (size_t at = md.out.find("| probe |"); at != std::string::npos;
       at = md.out.find("| probe |", at + 1)) {
    headers++;
  }
  EXPECT_EQ(headers, 1U) << md.out;
  EXPECT_NE(md.out.find("| " + probetext(probed[4]) + " |"), std::string::npos) << md.out;
  // CSV: each run's own reading, empty where it has none.
  const std::vector<std::string> csvrows = lines(history(log, format::csv).out);
  size_t withprobe = 0;
  for (size_t k = 1; k < csvrows.size(); k++) {
    const std::string row = csvrows[k].substr(0, csvrows[k].size() - 1);  // its CR
    const std::string probe = csvfields(row).at(12);
    withprobe += probe.empty() ? 0 : 1;
    if (!probe.empty()) {
      EXPECT_GE(std::stoi(probe), 250) << row;
      EXPECT_LE(std::stoi(probe), 276) << row;
    }
  }
  EXPECT_EQ(withprobe, probed[2].runs.size() + probed[4].runs.size());
  // The chart: a dot for each calibration with a reading, and the key.
  FILE* f = fopen(svg.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  const std::string chart = readback(f);
  size_t dots = 0;
  for (size_t at = chart.find("<circle class='reading'"); at != std::string::npos;
       at = chart.find("<circle class='reading'", at + 1)) {
    dots++;
  }
  EXPECT_EQ(dots, 2U);
  EXPECT_NE(chart.find(": 2026-12-08 09:00: probe 253 ms, " +
                       std::to_string(std::llround(253 * second.ratio)) +
                       " ms on the benchmark&apos;s scale (\u00d7" + fixed(second.ratio, 1) + ")"),
            std::string::npos)
      << chart;
  EXPECT_NE(chart.find("dots: the probe&apos;s readings"), std::string::npos);
  const std::string plainsvg = scratchfile("plain.svg");
  ASSERT_EQ(history(plain, format::text, plainsvg).status, 0);
  f = fopen(plainsvg.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readback(f).find("reading"), std::string::npos) << "no probe, no dots, no key";
  for (const std::string& path : {log, plain, svg, plainsvg}) {
    remove(path.c_str());
  }
}

// The readings of a machine's series: its calibrations' and, taken
// without a calibration, those of its host and target, in time order, on
// the scale of its first calibration with a probe.
TEST(Series, ReadingsOfTheirOwnJoinTheirMachinesSeries) {
  std::vector<entry> all;
  for (const calibration& c : hosted(true)) {
    all.push_back({"log", c});
  }
  const std::vector<hostreading> own = {
      {"alpha", "linux-x86_64", "2026-12-20T10:00:00Z", 290},
      {"alpha", "linux-x86_64", "2026-12-10T10:00:00Z", 260},
      {"alpha", "windows-x86_64", "2026-12-10T10:00:00Z", 500},  // another machine
      {"gamma", "linux-x86_64", "2026-12-10T10:00:00Z", 300},    // with no calibration
  };
  const std::vector<series> machines = seriesof(all, 0.02, own);
  ASSERT_EQ(machines.size(), 2U);
  const series& alpha = machines[0];
  ASSERT_EQ(alpha.name.rfind("alpha: ", 0), 0U) << alpha.name;
  EXPECT_DOUBLE_EQ(alpha.scale, probeof(all[2].record).ratio) << "the first with a probe";
  const struct {
    const char* at;
    int32_t ms;
    const entry* of;
  } expected[] = {
      {"2026-12-08T09:00:00Z", 253, &all[2]},
      {"2026-12-10T10:00:00Z", 260, nullptr},
      {"2026-12-15T09:00:00Z", 273, &all[4]},
      {"2026-12-20T10:00:00Z", 290, nullptr},
  };
  ASSERT_EQ(alpha.readings.size(), std::size(expected));
  for (size_t k = 0; k < std::size(expected); k++) {
    EXPECT_EQ(alpha.readings[k].recordedat, expected[k].at) << k;
    EXPECT_EQ(alpha.readings[k].ms, expected[k].ms) << k;
    EXPECT_EQ(alpha.readings[k].of, expected[k].of) << k;
  }
  EXPECT_TRUE(machines[1].readings.empty());
  EXPECT_EQ(machines[1].scale, 0);
}

}  // namespace

}  // namespace kelva
