// compare and history in each format over a fleet's log as one grows over
// weeks: hosts of long names and processors of long names, notes long and
// in wide characters, kernel, compiler and governor changes, a host whose
// runs drift, one that did other work, too few runs for an interval, the
// probe, and readings around runs. The text within 80 columns, the JSON
// valid by its schema (and edits the schemas refuse), one document as a
// whole dump would write it, and saying what the text and CSV say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "benchmark/workload.h"
#include "comparison/cells.h"
#include "comparison/compare.h"
#include "comparison/series.h"
#include "comparison/texttable.h"
#include "probe/probe.h"
#include "program/program.h"
#include "program/text.h"
#include "python.h"
#include "records/record.h"
#include "run.h"
#include "statistics/ratio.h"
#include "statistics/stats.h"

namespace kelva {

namespace {

using json = nlohmann::ordered_json;

// A calibration of the fleet.
struct made {
  std::string host, cpu, target = "linux-x86_64";
  std::string when;
  std::vector<int32_t> ms;
  std::string os = "Linux 6.1.0-18-amd64";
  std::string flags = "-O3 -DNDEBUG";
  std::string governor = "performance";
  std::vector<std::string> notes{};
  int probe = 0;  // the probe's reading of its first run, ms; 0 none
  uint64_t stores = WORKLOAD_STORES;
};

calibration calibrationof(const made& m) {
  calibration c;
  c.recordedat = m.when;
  c.identity = thisbuild();
  c.identity.target = m.target;
  c.identity.type = "Release";
  c.identity.flags = m.flags;
  c.identity.sanitized = false;
  c.host.host = m.host;
  c.host.cpu = m.cpu;
  c.host.logicalcpus = 64;
  c.host.cores = 32;
  c.host.memorybytes = int64_t{256} << 30;
  c.host.os = m.os;
  c.before.governor = m.governor;
  c.notes = m.notes;
  for (size_t k = 0; k < m.ms.size(); k++) {
    timing r;
    r.ms = m.ms[k];
    r.probems = m.probe > 0 ? m.probe + static_cast<int32_t>(k % 3) : -1;
    c.runs.push_back(r);
  }
  c.probepositions = m.probe > 0 ? probepositions() : "";
  c.score = WORKLOAD_SCORE;
  c.stores = m.stores;
  const int n = static_cast<int>(m.ms.size());
  c.estimated = estimateof(m.ms, fixedk(n), coverage(n, fixedk(n)));
  return c;
}

// n runs around ms, each a little off it.
std::vector<int32_t> around(int32_t ms, int n) {
  std::vector<int32_t> all;
  all.reserve(n);
  for (int k = 0; k < n; k++) {
    all.push_back(ms + static_cast<int32_t>((k * 37) % 11 - 5) * ms / 1000);
  }
  return all;
}

// Runs that grow steadily slower: they drift.
std::vector<int32_t> drifting(int32_t ms, int n) {
  std::vector<int32_t> all;
  all.reserve(n);
  for (int k = 0; k < n; k++) {
    all.push_back(ms + k * ms / 50);
  }
  return all;
}

const char* const HOSTS[] = {
    "compute-node-017.hpc.physik.uni-example.de",
    "gpu-a100-04.cluster.research-lab.example.org",
    "build-runner-eu-west-1c-7f3a9b.ci.example.com",
    "kelva-bench-worker-000042.internal.cloud.example.net",
    "login1",
    "mac-studio-m2-ultra.local",
    "raspberrypi-rack3-slot12.lab.example.org",
    "WIN-7Q2K9D3P1LM",
};

const char* const CPUS[] = {
    "Intel(R) Xeon(R) Platinum 8480+ CPU @ 2.00GHz",
    "AMD EPYC 9654 96-Core Processor",
    "AMD Ryzen Threadripper PRO 5995WX 64-Cores",
    "12th Gen Intel(R) Core(TM) i7-1260P",
    "Intel(R) Xeon(R) CPU E5-2697 v4 @ 2.30GHz",
    "Apple M2 Ultra",
    "Cortex-A72",
    "AMD Ryzen 9 7950X3D 16-Core Processor",
};

const char* const TARGETS[] = {"linux-x86_64", "linux-x86_64", "linux-x86_64",  "linux-x86_64",
                               "linux-x86_64", "macos-arm64",  "linux-aarch64", "windows-x86_64"};

// The fleet's calibrations: four of each host a week apart, with what
// changes on a fleet meanwhile; with otherwork, one of them did other work.
std::vector<calibration> fleet(bool otherwork) {
  std::vector<calibration> all;
  for (int week = 0; week < 4; week++) {
    for (size_t h = 0; h < std::size(HOSTS); h++) {
      made m;
      m.host = HOSTS[h];
      m.cpu = CPUS[h];
      m.target = TARGETS[h];
      m.when = "2026-11-0" + std::to_string(2 + week) + "T0" + std::to_string(h) + ":15:00Z";
      const int32_t speed = 18000 + 2100 * static_cast<int32_t>(h);
      // host 1 slower by an eighth in its last week; host 6 by 2% in its
      // second, which the margin cannot tell.
      const int32_t slower = week == 3 && h == 1 ? speed / 8 : week == 1 && h == 6 ? speed / 50 : 0;
      m.ms = around(speed + slower, 6 + (week + h) % 8);
      if (h == 2) {
        m.ms = around(speed, 3);  // too few runs for a 95% interval
      }
      if (h == 3 && week == 2) {
        m.ms = drifting(speed, 12);
      }
      if (week >= 2 && h == 1) {
        m.os = "Linux 6.5.0-1-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.5.3-1 (2023-09-13)";
        m.flags = "-O3 -DNDEBUG -march=native -mtune=native -fno-plt -fstack-protector-strong";
        m.governor = "schedutil";
      }
      if (h == 1 && week == 3) {
        m.notes = {
            "after the kernel update and the firmware's new microcode (0x2b000590); "
            "turbo boost off in the BIOS, SMT on, the rack's second row",
            "夜間バッチの後に測定"};
      }
      if (h % 3 == 0) {
        m.notes.push_back("fleet host " + m.host);
      }
      if (h == 0 || h == 4) {
        m.probe = 240 + static_cast<int>(h) * 10 + week;
      }
      if (otherwork && h == 5 && week == 1) {
        m.stores = WORKLOAD_STORES + 1;
      }
      all.push_back(calibrationof(m));
    }
  }
  return all;
}

int files = 0;

std::string write(const std::string& name, const std::string& text) {
  std::string path = scratchfile(std::to_string(files++) + name);
  FILE* f = fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f != nullptr) {
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  return path;
}

std::string logof(const std::vector<calibration>& all) {
  std::string text;
  for (const calibration& c : all) {
    text += recordtext(c, true);
  }
  return write("fleet.jsonl", text);
}

// A run's record as the stand-in reader takes it: any file named so, of
// the first host, with the probe's readings before and after a run.
bool readaround(const std::string& path, std::vector<hostreading>& readings) {
  if (path.size() < 9 || path.substr(path.size() - 9) != ".run.json") {
    return false;
  }
  readings.push_back({HOSTS[0], TARGETS[0], "2026-11-03T12:00:00Z", 251});
  readings.push_back({HOSTS[0], TARGETS[0], "2026-11-03T12:05:00Z", 263});
  return true;
}

struct shown {
  int status;
  std::string out, err;
};

shown history(const std::vector<std::string>& paths, format f) {
  startprogram("kelva-calibrate");
  FILE* out = scratchstream();
  FILE* err = scratchstream();
  const int status = showhistory(paths, 0.02, f, "", out, err, readaround);
  return {status, readback(out), readback(err)};
}

shown compare(const std::vector<std::string>& paths, format f) {
  startprogram("kelva-calibrate");
  FILE* out = scratchstream();
  FILE* err = scratchstream();
  const int status = comparerecords(paths, 0.02, -1, f, out, err);
  return {status, readback(out), readback(err)};
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    all.push_back(l);
  }
  return all;
}

// Text with every run of blanks and line ends as one blank.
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

size_t widest(const std::string& text) {
  size_t most = 0;
  for (const std::string& l : lines(text)) {
    most = std::max(most, columns(l));
  }
  return most;
}

// The fleet's files: the log (with the record of other work), a run's
// record, and the pairs and the log that compare takes.
struct outputs {
  std::string log = logof(fleet(true));
  std::string comparable = logof(fleet(false));
  std::string run = write("node.run.json", "");
  // host 1 before its kernel update and slower after it, with its notes;
  // host 3 before and while its runs drift; host 2's, of too few runs each.
  std::string before = write("before.json", recordtext(fleet(false)[1]));
  std::string after = write("after.json", recordtext(fleet(false)[25]));
  std::string steady = write("steady.json", recordtext(fleet(false)[3]));
  std::string drifts = write("drifts.json", recordtext(fleet(false)[19]));
  std::string few = write("few.json", recordtext(fleet(false)[2]));
  std::string fewer = write("fewer.json", recordtext(fleet(false)[10]));
};

TEST(Formats, TheTextWithinEightyColumns) {
  const outputs o;
  const std::vector<std::pair<std::string, shown>> all = {
      {"history", history({o.log, o.run}, format::text)},
      {"compare of a kernel update", compare({o.before, o.after}, format::text)},
      {"compare of runs that drift", compare({o.steady, o.drifts}, format::text)},
      {"compare of too few runs", compare({o.few, o.fewer}, format::text)},
      {"compare of the fleet", compare({o.comparable}, format::text)},
  };
  for (const auto& [what, r] : all) {
    ASSERT_EQ(r.status, 0) << what << ": " << r.err;
    for (const std::string& l : lines(r.out)) {
      EXPECT_LE(columns(l), TEXT_WIDTH) << what << ":\n" << l;
    }
    EXPECT_GT(widest(r.out), TEXT_WIDTH - 10) << what << ": the width used";
    for (const char* host : HOSTS) {
      if (what == "history" || what == "compare of the fleet") {
        EXPECT_NE(flat(r.out).find(host), std::string::npos) << what << ": " << host;
      }
    }
  }
  // What the lines hold, however they were broken: the long note, the
  // flags that changed, the drift's verdict.
  const std::vector<calibration> calibrations = fleet(false);
  const std::string notes = "notes: " + notesof(calibrations[25]);
  EXPECT_NE(flat(all[0].second.out).find(notes), std::string::npos) << notes;
  EXPECT_NE(flat(all[1].second.out).find(notes), std::string::npos) << notes;
  EXPECT_NE(flat(all[1].second.out)
                .find("flags: -O3 -DNDEBUG -> -O3 -DNDEBUG -march=native -mtune=native -fno-plt "
                      "-fstack-protector-strong"),
            std::string::npos)
      << all[1].second.out;
  EXPECT_NE(flat(all[2].second.out).find("verdict: cannot tell: NEW's runs drift (drift test p ="),
            std::string::npos)
      << all[2].second.out;
  // The fleet is one that the tables, unbroken, do not fit.
  std::vector<entry> entries;
  std::vector<std::string> skipped;
  ASSERT_EQ(readlog(o.log, entries, skipped).why(), "");
  size_t wide = 0;
  for (const series& s : seriesof(entries, 0.02)) {
    wide += widest(astext(historytable(s))) > TEXT_WIDTH ? 1 : 0;
  }
  EXPECT_EQ(wide, std::size(HOSTS));
}

// Each document of a shape, and what makes it so.
struct document {
  const char* what;
  std::string text;
  const char* schema;
};

std::vector<document> documents(const outputs& o) {
  std::string one;
  {
    const std::vector<calibration> all = fleet(false);
    one = write("one.json", recordtext(all[5]));
  }
  return {
      {"history of the fleet", history({o.log, o.run}, format::json).out, KELVA_HISTORY_SCHEMA},
      {"history of one calibration", history({one}, format::json).out, KELVA_HISTORY_SCHEMA},
      {"a pair, slower, with what differs", compare({o.before, o.after}, format::json).out,
       KELVA_COMPARE_SCHEMA},
      {"a pair that drifts", compare({o.steady, o.drifts}, format::json).out, KELVA_COMPARE_SCHEMA},
      {"a pair of too few runs", compare({o.few, o.fewer}, format::json).out, KELVA_COMPARE_SCHEMA},
      {"the same machine twice", compare({o.before, o.before}, format::json).out,
       KELVA_COMPARE_SCHEMA},
      {"the fleet ranked", compare({o.comparable}, format::json).out, KELVA_COMPARE_SCHEMA},
  };
}

// The verdicts the documents were made to have, so that the schema is
// held against each kind.
TEST(Formats, TheDocumentsAreOfEveryKind) {
  const outputs o;
  std::vector<std::string> kinds;
  for (const document& d : documents(o)) {
    const json j = json::parse(d.text);
    const auto add = [&](const json& verdict) {
      if (verdict.is_object()) {
        kinds.push_back(verdict["speed"].get<std::string>() + " " +
                        (verdict["unknown_because"].is_null()
                             ? ""
                             : verdict["unknown_because"].get<std::string>()));
      }
    };
    if (j.contains("verdict")) {
      add(j["verdict"]);
    }
    if (j.contains("machines")) {
      for (const json& m : j["machines"]) {
        for (const json& c : m["calibrations"]) {
          if (!c["against_previous"].is_null()) {
            add(c["against_previous"]["verdict"]);
            if (!c["against_previous"]["comparable"].get<bool>()) {
              kinds.emplace_back("not comparable");
            }
          }
        }
      }
    }
  }
  for (const char* kind :
       {"same ", "slower ", "unknown new runs drift", "unknown old runs drift",
        "unknown too few runs", "unknown interval across the margin", "not comparable"}) {
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << kind;
  }
}

TEST(Formats, TheJsonIsValidByItsSchemaAndTheSchemasRefuseWhatIsNot) {
  if (const char* why = cannotrun("jsonschema")) {
    GTEST_SKIP() << why;
  }
  const outputs o;
  const std::vector<document> all = documents(o);
  for (const char* schema : {KELVA_COMPARE_SCHEMA, KELVA_HISTORY_SCHEMA}) {
    std::vector<std::string> paths;
    std::vector<const char*> names;
    for (const document& d : all) {
      if (std::string(d.schema) == schema) {
        paths.push_back(write(".json", d.text));
        names.push_back(d.what);
      }
    }
    const std::vector<failure> verdicts = validateall(paths, schema);
    for (size_t k = 0; k < paths.size(); k++) {
      EXPECT_EQ(verdicts[k].why(), "") << names[k];
    }
  }
  // Edits of valid documents, each of which its schema must refuse.
  const json pair = json::parse(all[2].text);
  const json ranked = json::parse(all[6].text);
  const json fleet = json::parse(all[0].text);
  const json one = json::parse(all[1].text);
  const struct {
    const char* what;
    json from;
    void (*edit)(json&);
    const char* schema;
  } edits[] = {
      {"a verdict's words that are not its speed", pair,
       [](json& j) { j["verdict"]["text"] = "same speed"; }, KELVA_COMPARE_SCHEMA},
      {"slower without how much", pair, [](json& j) { j["verdict"]["percent"] = nullptr; },
       KELVA_COMPARE_SCHEMA},
      {"a reason for a verdict that has one", pair,
       [](json& j) { j["verdict"]["unknown_because"] = "too few runs"; }, KELVA_COMPARE_SCHEMA},
      {"half an interval", pair, [](json& j) { j["ratio"]["low"] = nullptr; },
       KELVA_COMPARE_SCHEMA},
      {"a field of no kind", pair, [](json& j) { j["new"]["speed"] = 1; }, KELVA_COMPARE_SCHEMA},
      {"a pair without its OLD", pair, [](json& j) { j.erase("old"); }, KELVA_COMPARE_SCHEMA},
      {"a pair said to be a ranking", pair, [](json& j) { j["form"] = "ranking"; },
       KELVA_COMPARE_SCHEMA},
      {"a record's run of no time", pair, [](json& j) { j["old"]["runs"][0]["ms"] = 0; },
       KELVA_COMPARE_SCHEMA},
      {"a record of 9 allowances", pair, [](json& j) { j["new"]["allowances"].erase(0); },
       KELVA_COMPARE_SCHEMA},
      {"the fastest not first", ranked, [](json& j) { j["records"][0]["rank"] = 2; },
       KELVA_COMPARE_SCHEMA},
      {"the fastest's ratio not 1", ranked,
       [](json& j) { j["records"][0]["to_fastest"]["value"] = 1.5; }, KELVA_COMPARE_SCHEMA},
      {"a ranking of two", ranked,
       [](json& j) {
         j["records"] = {j["records"][0], j["records"][1]};
       },
       KELVA_COMPARE_SCHEMA},
      {"another version", pair, [](json& j) { j["schema_version"] = 2; }, KELVA_COMPARE_SCHEMA},
      {"a first calibration against one before it", fleet,
       [](json& j) {
         j["machines"][0]["calibrations"][0]["against_previous"] =
             j["machines"][0]["calibrations"][1]["against_previous"];
       },
       KELVA_HISTORY_SCHEMA},
      {"a later one against none", fleet,
       [](json& j) { j["machines"][0]["calibrations"][1]["against_previous"] = nullptr; },
       KELVA_HISTORY_SCHEMA},
      {"other work with a verdict", fleet,
       [](json& j) {
         json& against = j["machines"][0]["calibrations"][1]["against_previous"];
         against["comparable"] = false;
       },
       KELVA_HISTORY_SCHEMA},
      {"one calibration that agrees with others", one,
       [](json& j) {
         j["machines"][0]["agreement"] = {{"agree", true},
                                          {"lowest_median_ms", 1},
                                          {"highest_median_ms", 1},
                                          {"median_of_medians", nullptr},
                                          {"text", "its 1 calibrations agree"}};
       },
       KELVA_HISTORY_SCHEMA},
      {"several that say nothing of each other", fleet,
       [](json& j) { j["machines"][0]["agreement"] = nullptr; }, KELVA_HISTORY_SCHEMA},
      {"a reading on no scale where there is one", fleet,
       [](json& j) { j["machines"][0]["probe_around_runs"][0]["benchmark_ms"] = nullptr; },
       KELVA_HISTORY_SCHEMA},
      {"a history of no machine", fleet, [](json& j) { j["machines"] = json::array(); },
       KELVA_HISTORY_SCHEMA},
      {"a calibration with a compare's allowances", fleet,
       [](json& j) { j["machines"][0]["calibrations"][0]["allowances"] = json::array(); },
       KELVA_HISTORY_SCHEMA},
  };
  for (const char* schema : {KELVA_COMPARE_SCHEMA, KELVA_HISTORY_SCHEMA}) {
    std::vector<std::string> paths;
    std::vector<const char*> names;
    for (const auto& e : edits) {
      if (std::string(e.schema) == schema) {
        json j = e.from;
        e.edit(j);
        paths.push_back(write(".json", j.dump(2)));
        names.push_back(e.what);
      }
    }
    const std::vector<failure> verdicts = validateall(paths, schema);
    for (size_t k = 0; k < paths.size(); k++) {
      EXPECT_TRUE(verdicts[k]) << names[k];
      EXPECT_EQ(verdicts[k].why().find("the validator failed"), std::string::npos)
          << verdicts[k].why();
    }
  }
}

// Written a piece at a time, each document is what a whole dump of it
// writes: one JSON value, two blanks a level, a line end after it.
TEST(Formats, TheJsonIsOneDocumentAsAWholeDumpWritesIt) {
  const outputs o;
  for (const document& d : documents(o)) {
    json j;
    ASSERT_NO_THROW(j = json::parse(d.text)) << d.what << ":\n" << d.text.substr(0, 400);
    EXPECT_EQ(d.text, j.dump(2) + "\n") << d.what;
  }
  // Texts from the records as the other formats show them: no control
  // character, escape sequence or byte that is not UTF-8 gets through.
  calibration c = fleet(false)[0];
  c.host.cpu = "AMD \x1b[2J\"EPYC\"";
  c.host.host = "a\nb";
  c.notes = {"\x1b]0;title\x07"};
  const std::string odd = write("odd.json", recordtext(c));
  const std::string plain = write("plain.json", recordtext(fleet(false)[8]));
  for (const std::string& text :
       {compare({odd, plain}, format::json).out, history({odd, plain}, format::json).out}) {
    const json j = json::parse(text);
    const json& r = j.contains("old") ? j["old"] : j["machines"][0]["calibrations"][0];
    EXPECT_EQ(r["cpu"], "AMD \\x1b[2J\"EPYC\"");
    EXPECT_EQ(r["host"], "a\\nb");
    EXPECT_EQ(r["notes"][0], "\\x1b]0;title\\x07");
    EXPECT_EQ(text.find_first_of("\x1b\x07"), std::string::npos);
  }
}

// The lines under a text history's row, by the row's date.
std::vector<std::string> under(const std::vector<std::string>& text, const std::string& when) {
  std::vector<std::string> all;
  for (size_t k = 0; k < text.size(); k++) {
    if (text[k].rfind(when, 0) == 0) {
      for (size_t l = k + 1; l < text.size() && text[l].rfind("  ", 0) == 0; l++) {
        all.push_back(text[l]);
      }
    }
  }
  return all;
}

// The JSON says what the text and the CSV say, from the same figures: each
// calibration's row, the lines under it, each machine's agreement; the
// ratio the CSV has; and the same ratio as the statistics give it.
TEST(Formats, TheJsonSaysWhatTheTextAndTheCsvSay) {
  const outputs o;
  const shown text = history({o.log, o.run}, format::text);
  const json j = json::parse(history({o.log, o.run}, format::json).out);
  const std::vector<std::string> csv = lines(history({o.log, o.run}, format::csv).out);
  ASSERT_EQ(j["machines"].size(), std::size(HOSTS));
  // The text's lines unbroken, to read what each says.
  std::string joined;
  for (const std::string& l : lines(text.out)) {
    const bool continued = !joined.empty() && !l.empty() && l.find_first_not_of(' ') > 4;
    joined += (continued ? " " + l.substr(l.find_first_not_of(' ')) : "\n" + l);
  }
  size_t csvrow = 1;
  size_t comparable = 0;
  for (const json& m : j["machines"]) {
    EXPECT_NE(text.out.find(m["name"].get<std::string>().substr(0, 30)), std::string::npos);
    for (const json& c : m["calibrations"]) {
      const std::string when = c["recorded_at"];
      std::vector<std::string> expected;
      std::string notes;
      for (const json& n : c["notes"]) {
        notes += (notes.empty() ? "" : "; ") + n.get<std::string>();
      }
      if (!notes.empty()) {
        expected.push_back("  notes: " + notes);
      }
      const json& against = c["against_previous"];
      if (!against.is_null()) {
        expected.push_back("  against the one before: " +
                           (against["comparable"].get<bool>()
                                ? against["verdict"]["text"].get<std::string>()
                                : std::string("not comparable: did other work")));
        for (const json& d : against["differences"]) {
          expected.push_back("    " + d.get<std::string>());
        }
      }
      EXPECT_EQ(under(lines(joined), when), expected) << when;
      // Its CSV rows: a row per run, the ratio to the one before and the
      // verdict after the run's own figures.
      for (size_t run = 0; run < c["runs"].size(); run++, csvrow++) {
        ASSERT_LT(csvrow, csv.size());
        const std::string& row = csv[csvrow];
        EXPECT_NE(row.find("," + when + ","), std::string::npos) << row;
        EXPECT_NE(row.find("," + std::to_string(c["runs"][run]["ms"].get<int>()) + ","),
                  std::string::npos)
            << row;
        if (!against.is_null() && against["comparable"].get<bool>()) {
          const std::string ratio = "," + shortest(against["ratio"]["value"].get<double>()) + ",";
          EXPECT_NE(row.find(ratio), std::string::npos) << ratio << " in " << row;
        }
      }
      if (!against.is_null() && against["comparable"].get<bool>()) {
        comparable++;
      }
    }
    if (!m["agreement"].is_null()) {
      EXPECT_NE(flat(text.out).find(m["agreement"]["text"].get<std::string>()), std::string::npos)
          << m["agreement"]["text"];
    }
  }
  EXPECT_EQ(csvrow, csv.size());
  EXPECT_EQ(comparable, std::size(HOSTS) * 3 - 2) << "one pair did other work, both ways";
  // The readings around the run, on the first host's scale.
  const json& first = j["machines"][0];
  ASSERT_EQ(first["probe_around_runs"].size(), 2U);
  EXPECT_EQ(first["probe_around_runs"][1]["probe_ms"], 263);
  EXPECT_EQ(first["probe_around_runs"][1]["benchmark_ms"],
            std::llround(263 * first["probe_scale"].get<double>()));
  EXPECT_NE(text.out.find("the probe around its runs:"), std::string::npos);
  // A pair: NEW / OLD as the statistics give it, the verdict the text says.
  const json pair = json::parse(compare({o.before, o.after}, format::json).out);
  const std::vector<calibration> all = fleet(false);
  const ratioestimate q = ratioofmedians(countedtimes(all[1]), countedtimes(all[25]));
  EXPECT_EQ(pair["ratio"]["value"].get<double>(), q.value);
  EXPECT_EQ(pair["ratio"]["low"].get<double>(), q.low);
  EXPECT_EQ(pair["ratio"]["high"].get<double>(), q.high);
  const std::string said = compare({o.before, o.after}, format::text).out;
  EXPECT_NE(said.find("\nverdict: " + pair["verdict"]["text"].get<std::string>() + " (margin ±2%)"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("NEW / OLD: " + fixed(q.value, 3) + ", 95% interval " + fixed(q.low, 3) +
                      "-" + fixed(q.high, 3)),
            std::string::npos)
      << said;
  EXPECT_EQ(pair["old"]["file"], o.before);
  EXPECT_EQ(pair["new"]["notes"], json(all[25].notes));
  EXPECT_EQ(pair["verdict"]["speed"], "slower");
  // The fleet ranked: the text's order, the ratio each row shows.
  const json ranked = json::parse(compare({o.comparable}, format::json).out);
  const std::vector<std::string> table = lines(compare({o.comparable}, format::text).out);
  ASSERT_EQ(ranked["records"].size(), all.size());
  std::vector<size_t> rows;  // the lines that begin a record's place
  for (size_t k = 0; k + 1 < table.size(); k++) {
    const size_t at = table[k].find_first_not_of(' ');
    if (at <= 1 && table[k][at] >= '1' && table[k][at] <= '9') {
      rows.push_back(k);
    }
  }
  ASSERT_EQ(rows.size(), all.size());
  for (size_t k = 0; k < all.size(); k++) {
    const json& r = ranked["records"][k];
    EXPECT_EQ(r["rank"], k + 1);
    const std::string row = table[rows[k]].substr(table[rows[k]].find_first_not_of(' '));
    EXPECT_EQ(row.rfind(std::to_string(k + 1) + " ", 0), 0U) << row;
    EXPECT_NE(row.find(" " + std::to_string(r["record"]["median_ms"].get<int>()) + " ms "),
              std::string::npos)
        << row;
    if (k > 0) {
      EXPECT_NE(row.find(" " + fixed(r["to_fastest"]["value"].get<double>(), 3) + " ("),
                std::string::npos)
          << row;
    }
    // Its name under it, however broken.
    std::string block;
    for (size_t l = rows[k] + 1; l < (k + 1 < rows.size() ? rows[k + 1] : table.size()); l++) {
      block += table[l] + "\n";
    }
    const std::string name = r["record"]["host"].get<std::string>() + " (" +
                             r["record"]["file"].get<std::string>() + "), " +
                             r["record"]["recorded_at"].get<std::string>();
    EXPECT_EQ(flat(block).find(name + " "), 0U) << block;
  }
}

}  // namespace

}  // namespace kelva
