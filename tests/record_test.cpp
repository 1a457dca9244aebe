// The record of a calibration: which builds measure the benchmark, which
// runs were disturbed, and records valid by their schema.
#include "records/record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "calibration/options.h"
#include "program/lines.h"
#include "program/program.h"
#include "python.h"
#include "run.h"
#include "version.h"

namespace kelva {

namespace {

TEST(Record, OnlyTheReleaseBuildMeasuresTheBenchmark) {
  const struct {
    const char* type;
    const char* flags;
    bool sanitized;
    const char* problem;
  } cases[] = {
      {"Release", "-O3 -DNDEBUG", false, ""},
      {"Release", "-msse2 -mfpmath=sse -O3 -DNDEBUG", false, ""},
      {"Release", "", false, ""},  // CMake's Release level, -O3, unless the flags say otherwise
      {"Release", "-O3 -DNDEBUG", true, "built with sanitizers"},
      {"Release", "-fsanitize=address -O3", false, "built with sanitizers"},
      {"Release", "-O2 -DNDEBUG", false, "built with -O2, not the release -O3"},
      {"Release", "-O3 -O0", false, "built with -O0, not the release -O3"},
      {"Release", "-O3 -pg", false, "built with -pg (profiling)"},
      {"Release", "--coverage -O3", false, "built with --coverage (profiling)"},
      {"Release", "-fprofile-generate -O3", false, "built with -fprofile-generate (profiling)"},
      {"RelWithDebInfo", "-O2 -g -DNDEBUG", false, "a RelWithDebInfo build, not Release"},
      {"Debug", "-g", false, "a Debug build, not Release"},
      {"", "", false, "a build of no build type, not Release"},
  };
  for (const auto& t : cases) {
    build b = thisbuild();
    b.type = t.type;
    b.flags = t.flags;
    b.sanitized = t.sanitized;
    EXPECT_EQ(buildproblem(b).why(), t.problem) << t.type << " " << t.flags;
  }
}

TEST(Record, ThisBuildIsJudgedByWhatItIs) {
  EXPECT_EQ(thisbuild().type, KELVA_BUILD_TYPE);
  EXPECT_EQ(thisbuild().flags, KELVA_FLAGS);
  EXPECT_EQ(thisbuild().sanitized, sanitizedbuild());
  // A sanitizer build (the asan preset) is not the benchmark, whatever its
  // flags say.
  if (sanitizedbuild()) {
    EXPECT_TRUE(buildproblem());
  }
}

TEST(Record, ARunIsDisturbedWhenItWaitedOrItsProcessorsWereTaken) {
  const struct {
    int64_t user, system, wall;
    double steal;
    double load = -1;
    int processors = 15;
    int version = SCHEMA_VERSION;
    std::vector<std::string> why = {};
  } cases[] = {
      {20000, 100, 20500, 0},  // 2.0% over: not disturbed
      {20000, 100, 21105, 0},  // exactly 5%
      {20000, 100, 21106, 0, -1, 15, 4, {"wall time 5.0% over CPU time"}},  // just above
      {20000, 0, 30000, 0.4, -1, 15, 4, {"wall time 50.0% over CPU time"}},
      {20000, 0, 20000, 1.0},  // steal of 1% is allowed
      {20000, 0, 20000, 1.2, -1, 15, 4, {"steal 1.2%"}},
      {20000, 0, 25000, 7.5, -1, 15, 4, {"wall time 25.0% over CPU time", "steal 7.5%"}},
      {-1, -1, -1, -1},  // nothing known, nothing said
      // Other work on every processor when it started, whether it waited
      // or not; up to the processors, not.
      {20000, 0, 20000, 0, 16.5, 15, 4, {"load 16.50 at the start, over the 15 processors"}},
      {20000, 0, 20000, 0, 15.01, 15, 4, {"load 15.01 at the start, over the 15 processors"}},
      {20000, 0, 20000, 0, 15, 15, 4},
      {20000, 0, 20000, 0, 1.02, 15, 4},  // a calibration's own earlier run
      {20000, 0, 20000, 0, 1.5, 1, 4, {"load 1.50 at the start, over the 1 processor"}},
      {20000, 0, 20000, 0, 16.5, 0, 4},  // processors not known
      // Records before version 4 judged no load.
      {20000, 0, 20000, 0, 16.5, 15, 3},
      {20000, 0, 30000, 0, 40, 15, 1, {"wall time 50.0% over CPU time"}},
  };
  for (const auto& t : cases) {
    timing r;
    r.ms = 20000;
    r.user_ms = t.user;
    r.system_ms = t.system;
    r.wall_ms = t.wall;
    r.stealpercent = t.steal;
    r.load = t.load;
    EXPECT_EQ(disturbances(r, t.processors, t.version), t.why)
        << t.wall << " " << t.steal << " " << t.load << " " << t.version;
    calibration c;
    c.host.logicalcpus = t.processors;
    c.version = t.version;
    EXPECT_EQ(disturbances(c, r), t.why);
  }
  // Waited, and beside other work: both said, in that order.
  timing both;
  both.user_ms = 20000;
  both.system_ms = 0;
  both.wall_ms = 30000;
  both.load = 40;
  EXPECT_EQ(disturbances(both, 15),
            (std::vector<std::string>{"wall time 50.0% over CPU time",
                                      "load 40.00 at the start, over the 15 processors"}));
}

// A calibration with some readings known and some not, as the systems give
// them.
calibration sample(bool fixed, bool known) {
  calibration c;
  c.recordedat = "2026-12-23T19:02:11Z";
  c.seconds = 312.5;
  c.notes = {"after the BIOS update"};
  c.identity = thisbuild();
  // As kelva-calibrate judges its build: a sanitizer build's is not valid.
  c.invalidbecause = buildproblem(c.identity).why();
  c.host.cpu = "AMD EPYC";
  c.host.logicalcpus = 15;
  c.host.os = "Linux 6.1.0";
  if (known) {
    c.host.host = "alpha.example.org";
    c.host.vendor = "AuthenticAMD";
    c.host.cores = 15;
    c.host.threadspercore = 1;
    c.host.caches = "L1d 32 KiB, L2 1 MiB, L3 32 MiB";
    c.host.maxmhz = 3500;
    c.host.memorybytes = int64_t{24} << 30;
    c.host.virtualization = "KVM";
    c.host.aslr = "on";
    c.host.hugepages = "always [madvise] never";
    c.before.load1 = 0.4;
    c.before.runnable = 2;
    c.before.governor = "performance";
    c.before.boost = "off";
    c.before.stealpercent = 0.1;
    c.before.smt = "off";
    c.before.power = "ac";
    c.before.mhz = 2445;
    c.after = c.before;
  }
  for (const int32_t ms : {19234, 19100, 19400, 19350, 19200, 19000, 19300}) {
    timing r;
    r.ms = ms;
    if (known) {
      r.user_ms = ms + 40;
      r.system_ms = 35;
      r.wall_ms = ms + 2000;  // disturbed
      r.involuntary = 12;
      r.stealpercent = 0.3;
      r.load = 0.5;
      r.hugepagebytes = 0;
      r.mhz = 2445;
      r.probems = 260 + static_cast<int32_t>(c.runs.size() % 3);
    }
    c.runs.push_back(r);
  }
  if (known) {
    c.probepositions = "13333111733 13333111445 13333111535";
    c.notready = {"load: 2.40 over the last minute, 3 tasks runnable, 15 processors"};
  }
  std::vector<int32_t> ms;
  for (const timing& r : c.runs) {
    ms.push_back(r.ms);
  }
  c.score = 3;
  c.stores = 72936946;
  c.precision = fixed ? -1 : 0.02;
  c.maxruns = 15;
  c.sequential = !fixed;
  const stoprule rule = makestoprule(15);
  c.estimated = fixed ? estimateof(ms, fixedk(7), coverage(7, fixedk(7)))
                      : estimateof(ms, rule.k[7], rule.coverage);
  return c;
}

TEST(Record, EveryRecordIsValidByItsSchema) {
  if (const char* why = cannotrun("jsonschema")) {
    GTEST_SKIP() << why;
  }
  for (const bool fixed : {false, true}) {
    for (const bool known : {false, true}) {
      const std::string path = scratchfile(std::to_string(fixed) + std::to_string(known) + ".json");
      FILE* f = fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      const std::string text = recordtext(sample(fixed, known));
      fputs(text.c_str(), f);
      fclose(f);
      EXPECT_EQ(validate(path).why(), "") << text;
      remove(path.c_str());
    }
  }
  // And the schema is no rubber stamp: a record with a reading of the
  // wrong kind is refused.
  nlohmann::json j = nlohmann::json::parse(recordtext(sample(true, true)));
  j["runs"][0]["ms"] = "19234";
  const std::string path = scratchfile("bad.json");
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs(j.dump().c_str(), f);
  fclose(f);
  EXPECT_NE(validate(path).why().find("'19234' is not of type 'integer'"), std::string::npos)
      << validate(path).why();
  remove(path.c_str());
}

TEST(Record, UnknownReadingsAreNullAndTheBuildIsNamed) {
  const nlohmann::json j = nlohmann::json::parse(recordtext(sample(true, false)));
  EXPECT_EQ(j.at("machine").at("cores"), nullptr);
  EXPECT_EQ(j.at("machine").at("virtualization"), nullptr);
  EXPECT_EQ(j.at("conditions").at("before").at("load"), nullptr);
  EXPECT_EQ(j.at("runs")[0].at("user_ms"), nullptr);
  EXPECT_EQ(j.at("build").at("build_type"), KELVA_BUILD_TYPE);
  EXPECT_EQ(j.at("build").at("flags"), KELVA_FLAGS);
  EXPECT_EQ(j.at("recorded_at"), "2026-12-23T19:02:11Z");
  EXPECT_EQ(j.at("notes"), (std::vector<std::string>{"after the BIOS update"}));
  const nlohmann::json k = nlohmann::json::parse(recordtext(sample(false, true)));
  EXPECT_EQ(k.at("runs")[0].at("disturbed"), true);
  EXPECT_EQ(k.at("interval").at("rule"), "stop rule");
  EXPECT_DOUBLE_EQ(k.at("precision").at("asked").get<double>(), 0.02);
  EXPECT_EQ(k.at("precision").at("max_runs"), 15);
  // A system's text that is not UTF-8 gets replacement characters.
  calibration c = sample(true, false);
  c.host.cpu = "CPU \xff\xfe";
  EXPECT_EQ(nlohmann::json::parse(recordtext(c)).at("machine").at("cpu"),
            "CPU \xef\xbf\xbd\xef\xbf\xbd");
  // A release build that the compiler sanitized measures no benchmark,
  // whatever its flags say, and its record says so.
  c.identity.type = "Release";
  c.identity.flags = "-O3 -DNDEBUG";
  c.identity.sanitized = true;
  c.invalidbecause = buildproblem(c.identity).why();
  const nlohmann::json s = nlohmann::json::parse(recordtext(c));
  EXPECT_EQ(s.at("valid"), false);
  EXPECT_EQ(s.at("invalid_because"), "built with sanitizers");
}

TEST(Record, TheTimeIsUtcInIso8601) {
  const std::string now = utcnow();
  ASSERT_EQ(now.size(), 20U) << now;
  EXPECT_EQ(now[4], '-');
  EXPECT_EQ(now[10], 'T');
  EXPECT_EQ(now.back(), 'Z');
  EXPECT_GE(now.substr(0, 4), "2026");
}

// The records of every shape: read back and written again, each is the
// same text. A log of version 1 records (tests/data/history.jsonl, which
// name no host) still reads: written again, each says what it said, now
// with an unknown host.
TEST(Record, ReadBackAndWrittenAgainIsTheSameText) {
  std::vector<calibration> shapes;
  for (const bool fixed : {false, true}) {
    for (const bool known : {false, true}) {
      shapes.push_back(sample(fixed, known));
    }
  }
  calibration single = sample(true, false);
  single.runs.resize(1);
  single.estimated = estimateof({single.runs[0].ms}, 1, coverage(1, 1));
  shapes.push_back(single);
  calibration invalid = sample(false, true);
  invalid.identity.type = "Debug";
  invalid.invalidbecause = buildproblem(invalid.identity).why();
  invalid.identity.commit = "";
  invalid.notes = {"", "quote \" and \\ back", "\xc3\xa9t\xc3\xa9", "tab\there"};
  shapes.push_back(invalid);
  for (const calibration& c : shapes) {
    for (const bool oneline : {false, true}) {
      const std::string text = recordtext(c, oneline);
      calibration back;
      ASSERT_EQ(readrecord(text, back).why(), "") << text;
      EXPECT_EQ(recordtext(back, oneline), text);
    }
  }
  FILE* f = fopen(KELVA_TEST_DATA "/history.jsonl", "rb");
  ASSERT_NE(f, nullptr);
  const std::string log = readback(f);
  size_t lines = 0;
  for (size_t at = 0, end = 0; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = log.substr(at, end - at + 1);
    calibration back;
    ASSERT_EQ(readrecord(line, back).why(), "") << line;
    nlohmann::json now = nlohmann::json::parse(recordtext(back, true));
    EXPECT_EQ(now.at("machine").at("host"), nullptr);
    EXPECT_EQ(now.at("source"), "measured");
    // What versions 2 and 3 add, taken out again: the record as it was.
    now["machine"].erase("host");
    now.erase("source");
    now.erase("drift");
    EXPECT_EQ(now.at("probe"), nlohmann::json({{"positions", nullptr}, {"figures", nullptr}}));
    now.erase("probe");
    EXPECT_EQ(now.at("conditions").at("not_ready"), nlohmann::json::array());
    now["conditions"].erase("not_ready");
    for (nlohmann::json& run : now["runs"]) {
      EXPECT_EQ(run.at("excluded"), false);
      EXPECT_EQ(run.at("probe_ms"), nullptr);
      run.erase("excluded");
      run.erase("probe_ms");
    }
    now["schema_version"] = 1;
    EXPECT_EQ(now, nlohmann::json::parse(line));
    lines++;
  }
  EXPECT_EQ(lines, 5U);
}

// A forged record: a change to a genuine one, as JSON or as text.
struct forgery {
  const char* name;
  std::function<void(nlohmann::json&)> change;
  std::function<std::string(std::string)> text = nullptr;  // after the change
};

// Figures and dates out of their range or form.
std::vector<forgery> forgedfigures() {
  using json = nlohmann::json;
  return {
      {"genuine", [](json&) {}},
      {"median of 0 ms", [](json& j) { j["median_ms"] = 0; }},
      {"median of -1 ms", [](json& j) { j["median_ms"] = -1; }},
      {"no runs", [](json& j) { j["runs"] = json::array(); }},
      {"run times as an object",
       [](json& j) {
         j["runs_ms"] = {{"a", 1}};
       }},
      {"a cpu that is a number", [](json& j) { j["machine"]["cpu"] = 7763; }},
      {"recorded yesterday", [](json& j) { j["recorded_at"] = "yesterday"; }},
      {"recorded in month 13", [](json& j) { j["recorded_at"] = "2026-13-01T10:00:00Z"; }},
      {"recorded at 24:00", [](json& j) { j["recorded_at"] = "2026-12-01T24:00:00Z"; }},
      {"recorded on 30 February", [](json& j) { j["recorded_at"] = "2028-02-30T10:00:00Z"; }},
      {"recorded on 31 April", [](json& j) { j["recorded_at"] = "2026-04-31T10:00:00Z"; }},
      {"recorded on a leap day", [](json& j) { j["recorded_at"] = "2028-02-29T10:00:00Z"; }},
      {"recorded in year 0", [](json& j) { j["recorded_at"] = "0000-01-01T10:00:00Z"; }},
      {"recorded in 1969", [](json& j) { j["recorded_at"] = "1969-12-31T23:59:59Z"; }},
      {"recorded on the last day of 9999",
       [](json& j) { j["recorded_at"] = "9999-12-31T23:59:59Z"; }},
      {"a date and a line end", [](json& j) { j["recorded_at"] = "2026-12-01T10:00:00Z\n"; }},
      {"a coverage of 2", [](json& j) { j["interval"]["coverage"] = 2; }},
  };
}

// Schema versions, and the fields each version has or lacks.
std::vector<forgery> forgedversions() {
  using json = nlohmann::json;
  return {
      {"schema version 1.0", [](json& j) { j["schema_version"] = 1.0; }},
      {"schema version true", [](json& j) { j["schema_version"] = true; }},
      {"schema version 5", [](json& j) { j["schema_version"] = 5; }},
      {"version 3, its runs untied and not loaded", [](json& j) { j["schema_version"] = 3; }},
      {"version 3 without its drift test",
       [](json& j) {
         j["schema_version"] = 3;
         j.erase("drift");
       }},
      {"version 3 without its probe", [](json& j) { j.erase("probe"); }},
      {"version 3 without what was not ready", [](json& j) { j["conditions"].erase("not_ready"); }},
      {"not ready as a text", [](json& j) { j["conditions"]["not_ready"] = "load"; }},
      {"a run without its probe reading", [](json& j) { j["runs"][2].erase("probe_ms"); }},
      {"a probe reading of 0 ms", [](json& j) { j["runs"][2]["probe_ms"] = 0; }},
      {"probe positions that are no moves",
       [](json& j) { j["probe"]["positions"] = "13333111733,13333111445"; }},
      {"probe positions with a space at the end",
       [](json& j) { j["probe"]["positions"] = "13333111733 "; }},
      {"version 2, before the probe",
       [](json& j) {
         j["schema_version"] = 2;
         j.erase("probe");
         for (json& r : j["runs"]) {
           r.erase("probe_ms");
         }
       }},
      {"schema version 0", [](json& j) { j["schema_version"] = 0; }},
      {"version 1, naming no host",
       [](json& j) {
         j["schema_version"] = 1;
         j["machine"].erase("host");
       }},
      {"version 2, naming no host", [](json& j) { j["machine"].erase("host"); }},
      {"a host that is a number", [](json& j) { j["machine"]["host"] = 7; }},
      {"times neither measured nor given", [](json& j) { j["source"] = "guessed"; }},
      {"version 2 without its drift test", [](json& j) { j.erase("drift"); }},
      {"a drift test of another name", [](json& j) { j["drift"]["test"] = "runs test"; }},
      {"a p-value of 1.5", [](json& j) { j["drift"]["p"] = 1.5; }},
      {"a run neither excluded nor not", [](json& j) { j["runs"][0]["excluded"] = "no"; }},
      {"version 1 with a run excluded",
       [](json& j) {
         j["schema_version"] = 1;
         j.erase("source");
         j.erase("drift");
         j["machine"].erase("host");
         for (json& r : j["runs"]) {
           r.erase("excluded");
         }
       }},
      {"a build of unknown target",
       [](json& j) {
         j["build"]["target"] = nullptr;
         j["machine"]["target"] = nullptr;
       }},
  };
}

// The text and its fields: a mark before it, numbers spelled otherwise or
// beyond their bounds, fields too many, missing or of another kind, deep
// nesting, no JSON, another program's record.
std::vector<forgery> forgedtexts() {
  using json = nlohmann::json;
  return {
      {"a byte-order mark", [](json&) {}, [](const std::string& t) { return "\xef\xbb\xbf" + t; }},
      {"run times written 20000.0",
       [](json& j) {
         for (size_t k = 0; k < j["runs"].size(); k++) {
           j["runs"][k]["ms"] = j["runs"][k]["ms"].get<double>();
         }
         j["runs_ms"] = json::array();
         for (const json& r : j["runs"]) {
           j["runs_ms"].push_back(r["ms"]);
         }
       }},
      {"run times written 2e4", [](json&) {},
       [](std::string t) {
         const std::string plain = "\"ms\": 19234";
         return t.replace(t.find(plain), plain.size(), "\"ms\": 1.9234e4");
       }},
      {"a run of 1e12 ms", [](json& j) { j["runs"][0]["ms"] = 1e12; }},
      {"a number beyond a double", [](json&) {},
       [](std::string t) {
         const std::string plain = "\"ms\": 19234";
         return t.replace(t.find(plain), plain.size(), "\"ms\": 2E450");
       }},
      {"a run of 2^31 ms", [](json& j) { j["runs"][0]["ms"] = int64_t{1} << 31; }},
      {"a count of 2^60", [](json& j) { j["stores"] = uint64_t{1} << 60; }},
      {"a fraction of a run", [](json& j) { j["runs"][0]["user_ms"] = 0.5; }},
      {"a field too many", [](json& j) { j["extra"] = 1; }},
      {"a field too many in a run", [](json& j) { j["runs"][0]["extra"] = 1; }},
      {"a field missing", [](json& j) { j["machine"].erase("os"); }},
      {"an empty text for none", [](json& j) { j["machine"]["vendor"] = ""; }},
      {"null where a text must be", [](json& j) { j["machine"]["os"] = nullptr; }},
      {"an unknown word", [](json& j) { j["conditions"]["before"]["boost"] = "maybe"; }},
      {"a steal of 101%", [](json& j) { j["runs"][0]["steal_percent"] = 101; }},
      {"a negative load", [](json& j) { j["runs"][0]["load_at_start"] = -0.5; }},
      {"100 runs",
       [](json& j) {
         while (j["runs"].size() < 100) {
           j["runs"].push_back(j["runs"][0]);
         }
       }},
      {"notes nested deep", [](json&) {},
       [](std::string t) {
         const std::string notes = "\"notes\": [";
         return t.replace(t.find(notes), notes.size(),
                          notes + std::string(100000, '[') + std::string(100000, ']') + ",");
       }},
      {"not JSON", [](json&) {}, [](const std::string& t) { return t.substr(0, t.size() / 2); }},
      {"a kelva-run record", [](json& j) { j["program"] = "kelva-run"; }},
  };
}

std::vector<forgery> forgeries() {
  std::vector<forgery> all = forgedfigures();
  for (const std::vector<forgery>& more : {forgedversions(), forgedtexts()}) {
    all.insert(all.end(), more.begin(), more.end());
  }
  return all;
}

// The reader takes exactly what the schema takes, as python3-jsonschema
// judges it, on every forgery of the table.
TEST(Record, TheReaderAcceptsWhatTheSchemaAccepts) {
  if (const char* why = cannotrun("jsonschema")) {
    GTEST_SKIP() << why;
  }
  const std::vector<forgery> all = forgeries();
  std::vector<std::string> paths;
  std::vector<std::string> texts;
  for (const forgery& f : all) {
    nlohmann::json j = nlohmann::json::parse(recordtext(sample(false, true)));
    f.change(j);
    std::string text = j.dump(2) + "\n";
    if (f.text) {
      text = f.text(text);
    }
    texts.push_back(text);
    paths.push_back(scratchfile(std::string("forged-") + std::to_string(paths.size()) + ".json"));
    FILE* out = fopen(paths.back().c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(text.data(), 1, text.size(), out);
    fclose(out);
  }
  const std::vector<failure> schema = validateall(paths);
  std::cout << "\n| forged record | the schema | the reader |\n|---|---|---|\n";
  for (size_t k = 0; k < all.size(); k++) {
    calibration c;
    const std::string reader = readrecord(texts[k], c).why();
    EXPECT_EQ(reader.empty(), !schema[k])
        << all[k].name << "\n  reader: " << reader << "\n  schema: " << schema[k].why();
    std::cout << "| " << all[k].name << " | " << (!schema[k] ? "accepts" : "refuses") << " | "
              << (reader.empty() ? "accepts" : "refuses: " + reader.substr(0, 90)) << " |\n";
    remove(paths[k].c_str());
  }
  EXPECT_EQ(schema[0].why(), "");
}

// What no schema can say: a record's figures must follow from its runs,
// and what it says twice must say one thing. The schema takes these; the
// reader does not, and names the field.
TEST(Record, TheReaderRefusesFiguresThatDoNotFollowFromTheRuns) {
  using json = nlohmann::json;
  const struct {
    const char* field;
    std::function<void(json&)> change;
  } cases[] = {
      {"median_ms", [](json& j) { j["median_ms"] = 99999; }},
      {"min_ms", [](json& j) { j["min_ms"] = 1; }},
      {"interval", [](json& j) { j["interval"]["low_ms"] = 19001; }},
      {"interval.coverage", [](json& j) { j["interval"]["coverage"] = 0.5; }},
      {"precision.reached", [](json& j) { j["precision"]["reached"] = 0.001; }},
      {"allowances", [](json& j) { j["allowances"][3]["seconds"] = 99.5; }},
      {"runs_ms", [](json& j) { j["runs_ms"][0] = 1; }},
      {"machine.target", [](json& j) { j["machine"]["target"] = "linux-forged"; }},
      {"version", [](json& j) { j["version"] = "0.9.0"; }},
      {"valid", [](json& j) { j["valid"] = !j["valid"].get<bool>(); }},
      // Its build cannot measure the benchmark, whatever the record says.
      {"valid",
       [](json& j) {
         j["build"]["build_type"] = "Debug";
         j["valid"] = true;
         j["invalid_because"] = nullptr;
       }},
      {"runs[0].disturbed", [](json& j) { j["runs"][0]["disturbed"] = false; }},
      // 29 February outside a leap year: the calendar's, not the pattern's.
      {"recorded_at", [](json& j) { j["recorded_at"] = "2026-02-29T10:00:00Z"; }},
      {"recorded_at", [](json& j) { j["recorded_at"] = "2100-02-29T10:00:00Z"; }},
      {"value", [](json& j) { j["value"] = "win"; }},
      {"drift", [](json& j) { j["drift"]["p"] = 0.5; }},
      {"probe.figures", [](json& j) { j["probe"]["figures"]["ratio"] = 80.0; }},
      {"probe.figures", [](json& j) { j["probe"]["figures"]["median_ms"] = 300; }},
      {"probe.figures", [](json& j) { j["runs"][3]["probe_ms"] = 320; }},
      {"probe.figures", [](json& j) { j["probe"]["figures"] = nullptr; }},
      {"runs[0].excluded",
       [](json& j) {
         j["runs"][0]["excluded"] = true;
         j["runs"][0]["wall_ms"] = j["runs"][0]["user_ms"];
       }},
  };
  for (const auto& t : cases) {
    json j = json::parse(recordtext(sample(false, true)));
    t.change(j);
    calibration c;
    const std::string why = readrecord(j.dump(), c).why();
    EXPECT_EQ(why.rfind(std::string("not a calibration record: ") + t.field + ":", 0), 0U)
        << t.field << ": " << why;
  }
}

// The JSON pointers of every value a record holds, its own first.
void pointersof(const nlohmann::ordered_json& j, const std::string& at,
                std::vector<std::string>& all) {
  all.push_back(at);
  if (j.is_object()) {
    for (const auto& item : j.items()) {
      pointersof(item.value(), at + "/" + item.key(), all);
    }
  } else if (j.is_array()) {
    for (size_t k = 0; k < j.size(); k++) {
      pointersof(j[k], at + "/" + std::to_string(k), all);
    }
  }
}

// readrecord reads most records fast, and what it reads so it reads as its
// full reading does, which it leaves every other text to: each forgery,
// genuine records with each of their values replaced in turn (by one of
// every kind) or left out, members named twice, escapes, numbers in other
// forms, blanks, and texts cut short. The fast reading takes every genuine
// record.
TEST(Record, TheFastReadingTakesWhatTheFullOneTakesAndReadsItAlike) {
  using json = nlohmann::ordered_json;
  std::vector<std::string> genuine;
  for (const bool fixed : {false, true}) {
    for (const bool known : {false, true}) {
      for (const bool oneline : {false, true}) {
        genuine.push_back(recordtext(sample(fixed, known), oneline));
      }
    }
  }
  FILE* f = fopen(KELVA_TEST_DATA "/history.jsonl", "rb");
  ASSERT_NE(f, nullptr);
  const std::string log = readback(f);
  for (size_t at = 0, end = 0; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    genuine.push_back(log.substr(at, end - at));
  }
  std::vector<std::string> texts = genuine;
  for (const forgery& forged : forgeries()) {
    nlohmann::json j = nlohmann::json::parse(recordtext(sample(false, true)));
    forged.change(j);
    // (Its changes to the text are to the indented one.)
    texts.push_back(forged.text ? forged.text(j.dump(2)) : j.dump(2));
    texts.push_back(j.dump());
  }
  const json base = json::parse(recordtext(sample(false, true)));
  std::vector<std::string> pointers;
  pointersof(base, "", pointers);
  const json others[] = {nullptr, "x", -1, 0.5, json::array()};
  for (size_t k = 1; k < pointers.size(); k++) {
    const json::json_pointer at(pointers[k]);
    for (const json& other : others) {
      json j = base;
      j[at] = other;
      texts.push_back(j.dump());
    }
    json j = base;
    json& holder = j[at.parent_pointer()];
    if (holder.is_object()) {
      holder.erase(at.back());
    } else {
      holder.erase(std::stoul(at.back()));
    }
    texts.push_back(j.dump());
  }
  const std::string line = base.dump();
  const auto replaced = [&line](const std::string& from, const std::string& to) {
    std::string t = line;
    const size_t at = t.find(from);
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  for (const char* key : {"ms", "median_ms", "p", "host", "seconds", "schema_version"}) {
    const std::string named = "\"" + std::string(key) + "\":";
    // Named twice: before (nlohmann keeps the record's) and after it.
    std::string first = named;
    texts.push_back(replaced(named, first.append("1,").append(named)));
    std::string second = ",";
    second.append(named).append("1");
    texts.push_back(std::string(line).insert(line.find_first_of(",}", line.find(named)), second));
  }
  for (const char* note : {"\\u0021", "\\u00e9", "\\/", "\\n", "\\\"", "\\ud83d\\ude00"}) {
    texts.push_back(replaced("BIOS", std::string("BIOS") + note));
  }
  for (const char* ms :
       {"19234.0", "1.9234e4", "192340e-1", "0.19234E+5", "19234.000000000000001"}) {
    texts.push_back(replaced("\"ms\":19234", std::string("\"ms\":") + ms));
  }
  texts.push_back(replaced("\"duration_seconds\":312.5", "\"duration_seconds\":3.125e2"));
  std::string spaced;
  for (const char c : line) {
    spaced += c == ',' || c == ':' ? std::string(" \t") + c + "\r\n " : std::string(1, c);
  }
  texts.push_back(spaced);
  for (size_t cut = 1; cut < line.size(); cut += 97) {
    texts.push_back(line.substr(0, cut));
  }
  size_t fast = 0;
  size_t full = 0;
  for (const std::string& text : texts) {
    calibration quick;
    calibration whole;
    const bool took = readrecordfast(text, quick);
    const std::string why = readrecordfull(text, whole).why();
    if (took) {
      EXPECT_EQ(why, "") << text;
      EXPECT_EQ(recordtext(quick), recordtext(whole)) << text;
    }
    calibration c;
    EXPECT_EQ(readrecord(text, c).why(), why) << text;
    fast += took ? 1 : 0;
    full += why.empty() ? 1 : 0;
  }
  for (const std::string& text : genuine) {
    calibration c;
    EXPECT_TRUE(readrecordfast(text, c)) << text;
  }
  EXPECT_GT(fast, 0U);
  std::cout << texts.size() << " texts: " << full << " records, " << fast << " of them read fast\n";
}

// The probe's figures: of the runs that count and have a reading, the
// median reading, and the median of the runs' times over their readings
// with two of the sorted ratios as its interval; none without a probe.
TEST(Record, TheProbesFiguresFollowFromTheRunsThatCount) {
  calibration c = sample(true, true);
  // Ratios 19234/260, 19100/261, 19400/262, 19350/260, 19200/261,
  // 19000/262, 19300/260.
  probefigures p = probeof(c);
  ASSERT_TRUE(p.known);
  EXPECT_EQ(p.runs, 7);
  EXPECT_EQ(p.medianms, 261);
  EXPECT_DOUBLE_EQ(p.ratio, 19234.0 / 260);
  EXPECT_DOUBLE_EQ(p.low, 19000.0 / 262);  // fixedk(7) = 1: the least and the most
  EXPECT_DOUBLE_EQ(p.high, 19400.0 / 262 > 19350.0 / 260 ? 19400.0 / 262 : 19350.0 / 260);
  EXPECT_DOUBLE_EQ(p.coverage, coverage(7, 1));
  // An excluded run and one without a reading count for nothing.
  c.runs[0].excluded = true;
  c.runs[1].probems = -1;
  p = probeof(c);
  EXPECT_EQ(p.runs, 5);
  EXPECT_EQ(p.medianms, 261);                // 262 260 261 262 260
  EXPECT_DOUBLE_EQ(p.ratio, 19400.0 / 262);  // 74.05 of 74.05 74.42 73.56 72.52 74.23
  // Written and read back, the figures are those.
  c = sample(true, true);
  calibration back;
  ASSERT_EQ(readrecord(recordtext(c), back).why(), "");
  EXPECT_EQ(back.probepositions, c.probepositions);
  EXPECT_DOUBLE_EQ(probeof(back).ratio, 19234.0 / 260);
  // Without the probe's positions (times given), or without a reading, none.
  c.probepositions.clear();
  EXPECT_FALSE(probeof(c).known);
  EXPECT_EQ(nlohmann::json::parse(recordtext(c))["probe"]["figures"], nullptr);
  c = sample(true, false);
  EXPECT_FALSE(probeof(c).known);
}

// The most a record can hold: the most runs, and the most notes of the
// most bytes, each byte one that is written escaped. Its line is one that
// history and compare read back.
TEST(Record, TheLongestRecordIsALineThatReadsBack) {
  calibration c = sample(true, true);
  c.notes.assign(MOST_NOTES, std::string(MOST_NOTE_BYTES, '\x01'));
  while (c.runs.size() < static_cast<size_t>(MAX_RUNS)) {
    c.runs.push_back(c.runs.back());
    c.runs.back().ms = 19000 + static_cast<int32_t>(c.runs.size());
  }
  const std::vector<int32_t> ms = countedtimes(c);
  c.estimated = estimateof(ms, fixedk(MAX_RUNS), coverage(MAX_RUNS, fixedk(MAX_RUNS)));
  const std::string line = recordtext(c, true);
  EXPECT_LE(line.size(), LONGEST_LINE);
  calibration back;
  EXPECT_EQ(readrecord(line, back).why(), "");
  EXPECT_EQ(back.notes, c.notes);
}

// Tied times: a record of version 4 tests them with the ties in the order
// that makes D largest, the older ones with each pair's largest gap on its
// own, and each is read with the rule it was written with. Written again,
// an older record is of the latest version, tested by its rule.
TEST(Record, EachVersionTestsTiedTimesForDriftByItsOwnRule) {
  using json = nlohmann::json;
  calibration c = sample(true, true);
  const std::vector<int32_t> stairs = {19000, 19000, 19000, 19000, 19100, 19200, 19300};
  for (size_t k = 0; k < stairs.size(); k++) {
    c.runs[k].ms = stairs[k];
  }
  c.estimated = estimateof(stairs, fixedk(7), coverage(7, fixedk(7)));
  const drift order = driftof(stairs);
  const drift pairs = driftof(stairs, tierule::pairs);
  ASSERT_LT(order.statistic, pairs.statistic);
  ASSERT_NE(order.independent, pairs.independent);
  const json latest = json::parse(recordtext(c));
  EXPECT_EQ(latest.at("schema_version"), 4);
  EXPECT_EQ(latest.at("drift").at("statistic"), order.statistic);
  // The record as a version's writer wrote it.
  const auto asof = [&latest](int version, const drift& d) {
    json j = latest;
    j["schema_version"] = version;
    j["drift"]["statistic"] = d.statistic;
    j["drift"]["p"] = d.p;
    j["drift"]["signalled"] = d.signalled;
    j["drift"]["independent"] = d.independent;
    if (version < 3) {
      j.erase("probe");
      j["conditions"].erase("not_ready");
      for (json& r : j["runs"]) {
        r.erase("probe_ms");
      }
    }
    return j.dump(2);
  };
  const struct {
    const drift& d;
    int version;
    bool reads;
  } cases[] = {
      {order, 4, true},  {pairs, 4, false}, {pairs, 3, true},
      {order, 3, false}, {pairs, 2, true},  {order, 2, false},
  };
  for (const auto& t : cases) {
    calibration back;
    const std::string why = readrecord(asof(t.version, t.d), back).why();
    if (t.reads) {
      EXPECT_EQ(why, "") << t.version;
      const json again = json::parse(recordtext(back));
      EXPECT_EQ(again.at("schema_version"), 4);
      EXPECT_EQ(again.at("drift").at("statistic"), order.statistic) << t.version;
    } else {
      EXPECT_EQ(why.rfind("not a calibration record: drift: ", 0), 0U) << why;
      EXPECT_NE(why.find("does not follow from the rest of the record"), std::string::npos)
          << t.version;
    }
  }
}

// A run that started at a load above the processors: disturbed in a record
// of version 4, not in an older one, and each is read by its own rule.
TEST(Record, EachVersionJudgesARunsLoadByItsOwnRule) {
  using json = nlohmann::json;
  calibration c = sample(true, true);
  for (timing& r : c.runs) {
    r.wall_ms = r.user_ms + r.system_ms;  // none waited
  }
  c.runs[1].load = 16.5;  // on 15 processors
  c.runs[2].load = 15;
  const std::string phrase = "load 16.50 at the start, over the 15 processors";
  const json latest = json::parse(recordtext(c));
  EXPECT_EQ(latest.at("runs")[1].at("disturbances"), json::array({phrase}));
  EXPECT_EQ(latest.at("runs")[1].at("disturbed"), true);
  EXPECT_EQ(latest.at("runs")[2].at("disturbed"), false);
  json older = latest;
  older["schema_version"] = 3;
  older["runs"][1]["disturbed"] = false;
  older["runs"][1]["disturbances"] = json::array();
  json leftout = older;  // left out, as nothing in version 3 could say
  leftout["runs"][1]["excluded"] = true;
  json relabelled = latest;
  relabelled["schema_version"] = 3;
  json unmarked = older;
  unmarked["schema_version"] = 4;
  const struct {
    const char* name;
    json record;
    std::string why;  // the start of what the reader says, "" when it reads
  } cases[] = {
      {"version 4", latest, ""},
      {"version 3", older, ""},
      {"version 3, the run left out", leftout,
       "not a calibration record: runs[1].excluded: a run left out that nothing disturbed"},
      {"version 3, the run marked", relabelled, "not a calibration record: runs[1].disturbed: "},
      {"version 4, the run unmarked", unmarked, "not a calibration record: runs[1].disturbed: "},
  };
  for (const auto& t : cases) {
    calibration back;
    const std::string why = readrecord(t.record.dump(2), back).why();
    EXPECT_EQ(why.substr(0, t.why.size()), t.why) << t.name << ": " << why;
    EXPECT_EQ(why.empty(), t.why.empty()) << t.name;
    if (why.empty()) {
      EXPECT_EQ(back.version, t.record.at("schema_version")) << t.name;
      EXPECT_EQ(disturbances(back, back.runs[1]).empty(), back.version < 4) << t.name;
      // Written again, it is of the latest version and its rule.
      EXPECT_EQ(json::parse(recordtext(back)), latest) << t.name;
    }
  }
}

// What a text that is no calibration record is, said as the reader says
// it: JSON that cannot be one, another program's record, a later version,
// and a field refused by its path, down lists and nested objects.
TEST(Record, TheReaderSaysWhatTheTextIsNotAndWhichField) {
  using json = nlohmann::json;
  const std::string genuine = recordtext(sample(false, true));
  std::string deep = genuine;
  deep.replace(deep.find("\"notes\": ["), 10,
               "\"notes\": [" + std::string(100, '[') + std::string(100, ']') + ",");
  const std::string beyond = "{\"huge\": 2E450, " + genuine.substr(1);
  const auto changed = [&genuine](const std::function<void(json&)>& change) {
    json j = json::parse(genuine);
    change(j);
    return j.dump(2);
  };
  const struct {
    const char* name;
    std::string text;
    std::string why;
  } cases[] = {
      {"nested deep", deep, "not a record: nested deeper than 8 levels"},
      {"a number beyond a double", beyond,
       "not a record: a number beyond what the record's numbers hold"},
      {"half a record", genuine.substr(0, genuine.find("\"machine\"")), "not JSON (line "},
      {"a kelva-run record", changed([](json& j) { j["program"] = "kelva-run"; }),
       "a kelva-run record of a solver's run, not a calibration"},
      {"a newer schema's", changed([](json& j) { j["schema_version"] = SCHEMA_VERSION + 1; }),
       "a record of schema version " + std::to_string(SCHEMA_VERSION + 1) + "; this " +
           programname() + " reads versions 1 to " + std::to_string(SCHEMA_VERSION)},
      {"a list", "[" + genuine + "]", "not a calibration record: the record: not an object"},
      {"a field of no record", changed([](json& j) { j["conditions"]["before"]["fan"] = 1; }),
       "not a calibration record: conditions.before.fan: not a field of the record"},
      {"a run's time missing", changed([](json& j) { j["runs"][1].erase("ms"); }),
       "not a calibration record: runs[1].ms: missing"},
      {"a version 2 field missing from a version 2 record",
       changed([](json& j) { j["runs"][0].erase("excluded"); }),
       "not a calibration record: runs[0].excluded: missing"},
  };
  for (const auto& t : cases) {
    calibration c;
    const std::string why = readrecord(t.text, c).why();
    EXPECT_EQ(why.substr(0, t.why.size()), t.why) << t.name;
    EXPECT_EQ(why.find('\n'), std::string::npos) << t.name << ": " << why;
  }
}

}  // namespace

}  // namespace kelva
