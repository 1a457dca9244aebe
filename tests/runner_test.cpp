// kelva-run's parts in process: where the limit comes from (a report's
// line, a calibration record, whether it is this machine's), the command
// line, /proc's texts, the watch over a stand-in tree whose CPU time grows
// at a chosen rate, and the run's record against its schema.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "benchmark/report.h"
#include "program/program.h"
#include "program/status.h"
#include "program/text.h"
#include "python.h"
#include "records/record.h"
#include "run.h"
#include "run/limit.h"
#include "run/options.h"
#include "run/procfs.h"
#include "run/runrecord.h"
#include "run/watch.h"
#include "tests/run/calibrations.h"

namespace {

using json = nlohmann::json;

bool writetext(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) {
    return false;
  }
  const bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && written;
}

TEST(RunLimit, AReportsLineForASizeGivesItsSeconds) {
  const std::string path = scratchfile("report.txt");
  for (const int32_t ms : {150, 18619, 132420}) {
    std::string crlf;
    for (const char ch : reporttext(ms)) {
      crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    }
    for (const std::string& text : {reporttext(ms), crlf}) {
      ASSERT_TRUE(writetext(path, text));
      for (const int n : NURSE_COUNTS) {
        limitsource s;
        EXPECT_EQ(readreport(path, n, s), "") << ms << " " << n;
        EXPECT_EQ(s.line, std::to_string(n) + " nurses ---> " + allowance(n, ms) + " seconds");
        EXPECT_EQ(s.seconds, std::stod(allowance(n, ms)));
        EXPECT_EQ(limitseconds(s, n), s.seconds);
        EXPECT_EQ(s.file, path);
      }
    }
  }
  remove(path.c_str());
}

// A report's text from its heading and lines, each line ended with "\n".
std::string report(const std::vector<std::string>& lines) {
  std::string text = std::string(REPORT_HEADING) + "\n";
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

TEST(RunLimit, AReportIsReadAsItsProgramsWriteItOrRefusedNamingTheLine) {
  const std::string path = scratchfile("strict.txt");
  const std::string good = "60 nurses ---> 152.48 seconds";
  const auto line = [&](int number, const std::string& text) {
    return path + ": line " + std::to_string(number) + ": not a report's line: '" + text + "'";
  };
  const std::string first =
      path + ": line 1: not a report's first line ('" + REPORT_HEADING + "'): ";
  struct refused {
    const char* name;
    std::string text;
    std::string why;
  } cases[] = {
      {"empty", "", path + " is not an allowance report: it is empty"},
      {"no heading", good + "\n", first + "'" + good + "'"},
      {"a record", "{\"program\": \"kelva-calibrate\"}\n",
       first + R"('{"program": "kelva-calibrate"}')"},
      {"a heading with a blank", " " + report({good}),
       first + "'" + (" " + std::string(REPORT_HEADING)).substr(0, 60) + "...'"},
      {"a byte-order mark", "\xef\xbb\xbf" + report({good}),
       first + "'" + ("\xef\xbb\xbf" + std::string(REPORT_HEADING)).substr(0, 60) + "...'"},
      {"whole seconds", report({"35 nurses ---> 64.51 seconds", "30 nurses ---> 5 seconds"}),
       line(3, "30 nurses ---> 5 seconds")},
      {"three decimals", report({"60 nurses ---> 152.480 seconds"}),
       line(2, "60 nurses ---> 152.480 seconds")},
      {"one decimal", report({"60 nurses ---> 152.5 seconds"}),
       line(2, "60 nurses ---> 152.5 seconds")},
      {"a leading zero", report({"60 nurses ---> 0152.48 seconds"}),
       line(2, "60 nurses ---> 0152.48 seconds")},
      {"an exponent", report({"60 nurses ---> 1.5e2 seconds"}),
       line(2, "60 nurses ---> 1.5e2 seconds")},
      {"hexadecimal", report({"60 nurses ---> 0x10 seconds"}),
       line(2, "60 nurses ---> 0x10 seconds")},
      {"a sign", report({"60 nurses ---> +1.00 seconds"}), line(2, "60 nurses ---> +1.00 seconds")},
      {"negative", report({"60 nurses ---> -1.00 seconds"}),
       line(2, "60 nurses ---> -1.00 seconds")},
      {"no number", report({"60 nurses ---> fast seconds"}),
       line(2, "60 nurses ---> fast seconds")},
      {"a size of 0", report({"0 nurses ---> 1.00 seconds"}),
       line(2, "0 nurses ---> 1.00 seconds")},
      {"a size with a zero before it", report({"060 nurses ---> 1.00 seconds"}),
       line(2, "060 nurses ---> 1.00 seconds")},
      {"two blanks", report({"60 nurses  ---> 152.48 seconds"}),
       line(2, "60 nurses  ---> 152.48 seconds")},
      {"a blank at the end", report({good + " "}), line(2, good + " ")},
      {"a tab", report({"60 nurses --->\t152.48 seconds"}),
       line(2, "60 nurses --->\\t152.48 seconds")},
      {"another unit", report({"60 nurses ---> 152.48 s"}), line(2, "60 nurses ---> 152.48 s")},
      {"a CR alone", report({good + "\r30 nurses ---> 1.00 seconds"}),
       line(2, good + "\\r30 nurses ---> 1.00 seconds")},
      {"an empty line", report({good, ""}), line(3, "")},
      {"a second heading", report({good, REPORT_HEADING}),
       line(3, std::string(REPORT_HEADING).substr(0, 60) + "...")},
      {"two lines for the size asked", report({good, "30 nurses ---> 1.00 seconds", good}),
       path + ": line 4: a second line for 60 nurses"},
      {"two lines for another size",
       report({"30 nurses ---> 1.00 seconds", good, "30 nurses ---> 2.00 seconds"}),
       path + ": line 4: a second line for 30 nurses"},
      // The line for the size asked is there, and gives no time.
      {"no time", report({"60 nurses ---> 0.00 seconds"}),
       path + ": its line for 60 nurses gives no time: 60 nurses ---> 0.00 seconds"},
      {"too long a time", report({"60 nurses ---> 1000000000.01 seconds"}),
       path + ": its line for 60 nurses gives no time: 60 nurses ---> 1000000000.01 seconds"},
      {"the heading alone", report({}), path + " has no line for 60 nurses (it has none)"},
      {"no line for the size", reporttext(1).substr(0, reporttext(1).find("\n60 ") + 1),
       path + " has no line for 60 nurses (it has 30, 35, 40, 50)"},
  };
  for (const refused& t : cases) {
    ASSERT_TRUE(writetext(path, t.text));
    limitsource s;
    EXPECT_EQ(readreport(path, 60, s), t.why) << t.name;
  }
  // What a report writes, any size it names, with any line ends, the last
  // one or not.
  const struct {
    const char* name;
    std::string text;
    int n;
    double seconds;
  } accepted[] = {
      {"a report", reporttext(18619), 60, std::stod(allowance(60, 18619))},
      {"a report of a fast machine", reporttext(1), 120, 0.02},
      {"a size of its own", report({"17 nurses ---> 0.44 seconds"}), 17, 0.44},
      {"no line end at the end", report({good}).substr(0, report({good}).size() - 1), 60, 152.48},
      {"CRLF", std::string(REPORT_HEADING) + "\r\n" + good + "\r\n", 60, 152.48},
      {"CRLF and LF", std::string(REPORT_HEADING) + "\r\n" + good + "\n", 60, 152.48},
      {"the longest time", report({"60 nurses ---> 1000000000.00 seconds"}), 60, 1e9},
  };
  for (const auto& t : accepted) {
    ASSERT_TRUE(writetext(path, t.text));
    limitsource s;
    EXPECT_EQ(readreport(path, t.n, s), "") << t.name;
    EXPECT_EQ(s.seconds, t.seconds) << t.name;
  }
  remove(path.c_str());
  limitsource s;
  EXPECT_EQ(readreport(path, 60, s),
            "cannot read the report " + path + ": No such file or directory");
}

TEST(RunLimit, AReportIsReadToItsBoundAndNeverADirectoryOrDevice) {
  const std::string path = scratchfile("bounded.txt");
  // MAX_REPORT_BYTES exactly of lines that a report may have: 30 bytes each
  // with LF, as many more with CRLF as make up the rest.
  std::vector<std::string> lines;
  size_t size = strlen(REPORT_HEADING) + 1;
  for (int n = 1000; size + 30 <= MAX_REPORT_BYTES; n++) {
    lines.push_back(std::to_string(n) + " nurses ---> 1.00 seconds");
    size += 30;
  }
  ASSERT_GE(lines.size(), MAX_REPORT_BYTES - size + 1);
  std::string text = std::string(REPORT_HEADING) + "\n";
  for (size_t k = 0; k < lines.size(); k++) {
    text += lines[k] + (k < MAX_REPORT_BYTES - size ? "\r\n" : "\n");
  }
  ASSERT_EQ(text.size(), MAX_REPORT_BYTES);
  ASSERT_TRUE(writetext(path, text));
  limitsource s;
  EXPECT_EQ(readreport(path, 1000, s), "");
  EXPECT_EQ(s.seconds, 1);
  ASSERT_TRUE(writetext(path, text + "1 nurses ---> 1.00 seconds\n"));
  EXPECT_EQ(readreport(path, 1000, s), path + ": longer than a report can be (" +
                                           std::to_string(MAX_REPORT_BYTES) + " bytes)");
  remove(path.c_str());
#ifdef _WIN32
  const char* device = "NUL";
  const std::string folder = ".";
#else
  const char* device = "/dev/zero";
  const std::string folder = "/";
#endif
  EXPECT_EQ(readreport(device, 60, s),
            std::string("the report ") + device + " is a device, not a file");
  EXPECT_EQ(readreport(folder, 60, s), "the report " + folder + " is a directory, not a file");
}

TEST(RunLimit, ACalibrationRecordGivesTheAllowanceOfItsMedian) {
  const std::string path = scratchfile("calibration.json");
  const json j = calibrationof(20011);
  ASSERT_TRUE(writejson(path, j));
  limitsource s;
  ASSERT_EQ(readlimitsource(path, s), "");
  EXPECT_EQ(s.what, limitsource::kind::calibration);
  EXPECT_EQ(s.file, path);
  EXPECT_EQ(s.medianms, 20011);
  EXPECT_EQ(s.lowms, j["interval"]["low_ms"].get<int32_t>());
  EXPECT_EQ(s.highms, j["interval"]["high_ms"].get<int32_t>());
  EXPECT_EQ(s.coverage, j["interval"]["coverage"].get<double>());
  EXPECT_EQ(s.recordedat, j["recorded_at"].get<std::string>());
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.buildtype, "Release");
  EXPECT_EQ(s.target, thisbuild().target);
  EXPECT_EQ(s.host, describemachine().host);
  EXPECT_EQ(s.memorybytes, describemachine().memorybytes);
  for (const int n : {17, 60, 120, 1000}) {
    EXPECT_EQ(limitseconds(s, n), allowanceseconds(n, 20011)) << n;
    // As the report prints it.
    EXPECT_EQ(fixed(limitseconds(s, n), 2), allowance(n, 20011)) << n;
  }
  EXPECT_TRUE(otherhost(s, describemachine(), thisbuild().target).empty());
  remove(path.c_str());
}

TEST(RunLimit, WhatIsNoCalibrationIsRefusedWithWhy) {
  const std::string path = scratchfile("notacalibration.json");
  const json good = calibrationof(20000);
  struct refused {
    const char* name;
    std::string text;
    std::string why;
  } cases[] = {
      {"a run's record", json{{"schema_version", 1}, {"program", "kelva-run"}}.dump(),
       path + ": line 1: a kelva-run record of a solver's run, not a calibration"},
      {"another program's", json{{"program", "something"}}.dump(),
       path + ": line 1: not a calibration record: schema_version: missing"},
      {"another schema",
       [&] {
         json j = good;
         j["schema_version"] = SCHEMA_VERSION + 1;
         return j.dump();
       }(),
       path + ": line 1: a record of schema version " + std::to_string(SCHEMA_VERSION + 1) +
           "; this " + programname() + " reads versions 1 to " + std::to_string(SCHEMA_VERSION)},
      {"no median",
       [&] {
         json j = good;
         j.erase("median_ms");
         return j.dump();
       }(),
       path + ": line 1: not a calibration record: median_ms: missing"},
      {"no interval's end",
       [&] {
         json j = good;
         j["interval"].erase("high_ms");
         return j.dump();
       }(),
       path + ": line 1: not a calibration record: interval.high_ms: missing"},
      {"a history of two", good.dump() + "\n" + good.dump() + "\n",
       path + " holds 2 records or lines: the limit comes from one calibration"},
      {"a report", reporttext(20000),
       path + ": not a log of records (its first 10 lines are none; line 1: not JSON)"},
  };
  for (const refused& t : cases) {
    ASSERT_TRUE(writetext(path, t.text));
    limitsource s;
    EXPECT_EQ(readlimitsource(path, s), t.why) << t.name;
  }
  remove(path.c_str());
  limitsource s;
  EXPECT_EQ(readlimitsource(path, s), "cannot read " + path + ": No such file or directory");
}

TEST(RunLimit, AnotherMachinesCalibrationIsRefusedUnlessAnyHost) {
  const machine here = describemachine();
  const std::string target = thisbuild().target;
  const std::string path = scratchfile("machine.json");
  struct edit {
    const char* name;
    void (*change)(json& j);
    std::vector<std::string> differences;
  } cases[] = {
      {"this machine", [](json& /*j*/) {}, {}},
      {"a record without its host (version 1)", [](json& j) { j = asversion1(j); }, {}},
      {"memory a MiB apart",
       [](json& j) {
         j["machine"]["memory_bytes"] = j["machine"]["memory_bytes"].get<int64_t>() + (1 << 20);
       },
       {}},
      {"another host",
       [](json& j) { j["machine"]["host"] = "elsewhere"; },
       {"host elsewhere, here " + here.host}},
      {"more memory",
       [](json& j) {
         j["machine"]["memory_bytes"] =
             j["machine"]["memory_bytes"].get<int64_t>() + (int64_t{1} << 30);
       },
       {"memory " + std::to_string((here.memorybytes + (int64_t{1} << 30)) >> 20) + " MiB, here " +
        std::to_string(here.memorybytes >> 20) + " MiB"}},
      {"another processor",
       [](json& j) { j["machine"]["cpu"] = "Some Other CPU"; },
       {"processor Some Other CPU, here " +
        (here.cpu.empty() ? std::string("unnamed") : here.cpu)}},
      {"more processors",
       [](json& j) { j["machine"]["logical_cpus"] = j["machine"]["logical_cpus"].get<int>() + 1; },
       {std::to_string(here.logicalcpus + 1) + " logical processors, here " +
        std::to_string(here.logicalcpus)}},
      {"another target",
       [](json& j) {
         j["build"]["target"] = "windows-x86_64z";
         j["machine"]["target"] = "windows-x86_64z";
       },
       {"target windows-x86_64z, here " + target}},
  };
  for (const edit& t : cases) {
    json j = calibrationof(20000);
    t.change(j);
    ASSERT_TRUE(writejson(path, j));
    limitsource s;
    ASSERT_EQ(readlimitsource(path, s), "") << t.name;
    const std::vector<std::string> differ = otherhost(s, here, target);
    EXPECT_EQ(differ, t.differences) << t.name;
    EXPECT_EQ(refusal(s, differ, true), "") << t.name;
    if (t.differences.empty()) {
      EXPECT_EQ(refusal(s, differ, false), "") << t.name;
    } else {
      EXPECT_EQ(refusal(s, differ, false),
                "the calibration " + path + " is another machine's (" + t.differences[0] +
                    "): its allowance is not this machine's (--any-host runs with it anyway)")
          << t.name;
    }
  }
  remove(path.c_str());
}

TEST(RunLimit, AnInvalidCalibrationIsRefusedEvenForAnyHost) {
  const std::string path = scratchfile("debug.json");
  build b = releasebuild();
  b.type = "Debug";
  ASSERT_TRUE(writejson(path, calibrationof(20000, b)));
  limitsource s;
  ASSERT_EQ(readlimitsource(path, s), "");
  EXPECT_FALSE(s.valid);
  const std::string why = "the calibration " + path +
                          " is not valid (a Debug build, not Release): its time is not the "
                          "benchmark's";
  EXPECT_EQ(refusal(s, {}, false), why);
  EXPECT_EQ(refusal(s, {}, true), why);
  remove(path.c_str());
}

TEST(RunOptions, TheCommandComesAfterTheOptionsWhole) {
  struct parsed {
    std::vector<const char*> args;
    std::vector<std::string> command;
  } cases[] = {
      {{"--nurses", "60", "--ms", "1000", "--", "solver", "--wall", "-x"},
       {"solver", "--wall", "-x"}},
      {{"--nurses", "60", "--ms", "1000", "solver", "--", "-x"}, {"solver", "--", "-x"}},
      {{"--ms", "1000", "--nurses=60", "--", "--", "a"}, {"--", "a"}},
      {{"--nurses", "60", "--ms", "1000", "-", "a"}, {"-", "a"}},
  };
  for (const parsed& t : cases) {
    std::vector<const char*> argv = {"kelva-run"};
    argv.insert(argv.end(), t.args.begin(), t.args.end());
    runoptions o;
    EXPECT_EQ(parserunoptions(static_cast<int>(argv.size()), argv.data(), o), "");
    EXPECT_EQ(o.command, t.command);
    EXPECT_EQ(o.nurses, 60);
    EXPECT_EQ(o.ms, 1000);
    EXPECT_EQ(o.grace, DEFAULT_GRACE);
    EXPECT_FALSE(o.wall);
  }
  const char* all[] = {"kelva-run", "--nurses", "17",       "--report", "r.txt",      "--wall",
                       "--grace",   "0.5",      "--record", "x.json",   "--any-host", "s"};
  runoptions o;
  ASSERT_EQ(parserunoptions(12, all, o), "");
  EXPECT_EQ(o.nurses, 17);
  EXPECT_EQ(o.report, "r.txt");
  EXPECT_TRUE(o.wall);
  EXPECT_EQ(o.grace, 0.5);
  EXPECT_EQ(o.record, "x.json");
  EXPECT_EQ(o.json, "");
  EXPECT_TRUE(o.anyhost);
  const char* calibrated[] = {"kelva-run", "--calibration", "c.json", "--nurses", "60", "s"};
  runoptions c;
  ASSERT_EQ(parserunoptions(6, calibrated, c), "");
  EXPECT_EQ(c.calibration, "c.json");
  EXPECT_EQ(c.record, "");
  const char* help[] = {"kelva-run", "--bogus", "--help", "--", "--version"};
  runoptions h;
  EXPECT_EQ(parserunoptions(5, help, h), "");
  EXPECT_TRUE(h.help);
  EXPECT_FALSE(h.version);
}

TEST(RunOptions, BadUsageSaysWhat) {
  struct bad {
    std::vector<const char*> args;
    const char* why;
  } cases[] = {
      {{"--nurses", "16", "--ms", "1", "s"},
       "--nurses: invalid number of nurses '16' (17 to 100000: 3N - 50 must be positive)"},
      {{"--nurses", "x", "--ms", "1", "s"},
       "--nurses: invalid number of nurses 'x' (17 to 100000: 3N - 50 must be positive)"},
      {{"--ms", "1", "s"}, "--nurses is required"},
      {{"--nurses", "60", "s"},
       "no limit: give --calibration CALIBRATION, --report ALLOWANCES or --ms MS"},
      {{"--nurses", "60", "--json", "r.json", "s"},
       "no limit: give --calibration CALIBRATION, --report ALLOWANCES or --ms MS"},
      {{"--nurses", "60", "--calibration", "c", "--ms", "1", "s"}, "--calibration excludes --ms"},
      {{"--nurses", "60", "--ms", "1", "--report", "r", "s"}, "--report excludes --ms"},
      {{"--nurses", "60", "--ms", "0", "s"},
       "--ms: invalid time '0' (whole milliseconds, 1 to 2147483647)"},
      {{"--nurses", "60", "--ms", "1", "--grace", "-1", "s"},
       "--grace: invalid grace '-1' (seconds, or a number and s, m, h or d; 0 to 3600 s)"},
      {{"--nurses", "60", "--ms", "1"}, "no command to run (give it after --)"},
      {{"--nurses", "60", "--ms", "1", "--"}, "no command to run (give it after --)"},
      {{"--nurses", "60", "--ms", "1", "--record", "-", "s"},
       "--record: standard output is the command's; give the record a file"},
      {{"--nurses", "60", "--ms", "1", "--json", "-", "s"},
       "--json: standard output is the command's; give the record a file"},
      {{"--nurses", "60", "--ms", "1", "--bogus", "s"},
       "The following argument was not expected: --bogus"},
  };
  for (const bad& t : cases) {
    std::vector<const char*> argv = {"kelva-run"};
    argv.insert(argv.end(), t.args.begin(), t.args.end());
    runoptions o;
    EXPECT_EQ(parserunoptions(static_cast<int>(argv.size()), argv.data(), o), t.why);
  }
}

TEST(RunOptions, HelpNamesTheNumbersAndSpellingsOfTheCode) {
  const std::string text = runusage();
  for (const std::string& words : std::vector<std::string>{
           "--calibration FILE", "--record FILE", "--json FILE for --record FILE",
           "--record CALIBRATION", "(default " + shortest(DEFAULT_GRACE) + ")",
           "at most " + shortest(MAX_GRACE), std::to_string(STATUS_UNRECORDED) + " the command ran",
           std::to_string(STATUS_TIMED_OUT) + " the limit",
           std::to_string(STATUS_RUNNER_FAILED) + " kelva-run",
           std::to_string(MIN_NURSES) + " to " + std::to_string(MAX_NURSES)}) {
    EXPECT_NE(text.find(words), std::string::npos) << words;
  }
  // Every line fits a terminal of 80 columns.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80U) << line;
  }
}

// parserunoptions over "kelva-run" and args.
std::string parserun(const std::vector<const char*>& args, runoptions& o) {
  std::vector<const char*> argv = {"kelva-run"};
  argv.insert(argv.end(), args.begin(), args.end());
  return parserunoptions(static_cast<int>(argv.size()), argv.data(), o);
}

TEST(RunOptions, NoValueIsTheNextOptionOrEmpty) {
  const std::string wall =
      "'--wall' looks like an option, not a FILE (write ./--wall for a file "
      "of that name)";
  struct bad {
    std::vector<const char*> args;
    std::string why;
  } cases[] = {
      // The record's file took --wall, and the wall limit went with it.
      {{"--json", "--wall", "--nurses", "60", "--ms", "100", "sleep", "2"}, "--json: " + wall},
      {{"--record", "--wall", "--nurses", "60", "--ms", "100", "s"}, "--record: " + wall},
      {{"--nurses", "60", "--calibration", "--wall", "s"}, "--calibration: " + wall},
      {{"--nurses", "60", "--report", "--wall", "s"}, "--report: " + wall},
      {{"--nurses", "60", "--report=--wall", "s"}, "--report: " + wall},
      {{"--nurses", "60", "--ms", "1", "--record", "-x", "s"},
       "--record: '-x' looks like an option, not a FILE (write ./-x for a file of that name)"},
      {{"--nurses", "60", "--ms", "1", "--record", "--", "s"},
       "--record: '--' looks like an option, not a FILE (write ./-- for a file of that name)"},
      {{"--nurses", "60", "--calibration", "-", "s"},
       "--calibration: '-' looks like an option, not a FILE (write ./- for a file of that name)"},
      // An earlier value counts too, though the last one is taken.
      {{"--record", "--wall", "--record", "r.json", "--nurses", "60", "--ms", "1", "s"},
       "--record: " + wall},
      {{"--nurses", "--ms", "100", "s"}, "--nurses: '--ms' looks like an option, not a number"},
      {{"--nurses", "60", "--ms", "--wall", "s"},
       "--ms: '--wall' looks like an option, not a number"},
      {{"--nurses", "60", "--ms", "1", "--grace", "--wall", "s"},
       "--grace: '--wall' looks like an option, not a number"},
      // An unset variable: no file, and never a limit of 0 s.
      {{"--nurses", "60", "--record", "", "s"}, "--record: an empty file name"},
      {{"--nurses", "60", "--calibration", "", "s"}, "--calibration: an empty file name"},
      {{"--nurses", "60", "--report", "", "s"}, "--report: an empty file name"},
      {{"--nurses", "60", "--ms", "1", "--json", "", "s"}, "--json: an empty file name"},
      {{"--nurses", "60", "--ms", "", "s"},
       "--ms: invalid time '' (whole milliseconds, 1 to 2147483647)"},
      {{"--nurses", "", "--ms", "1", "s"},
       "--nurses: invalid number of nurses '' (17 to 100000: 3N - 50 must be positive)"},
      {{"--nurses", "60", "--ms", "1", "--grace", "", "s"},
       "--grace: invalid grace '' (seconds, or a number and s, m, h or d; 0 to 3600 s)"},
  };
  for (const bad& t : cases) {
    runoptions o;
    EXPECT_EQ(parserun(t.args, o), t.why) << t.args[0] << " " << t.args[1];
  }
  // What only looks like an option's value after the command's start is
  // the command's.
  runoptions o;
  ASSERT_EQ(parserun({"--nurses", "60", "--ms", "1", "--record", "./--wall", "s", "--json", ""}, o),
            "");
  EXPECT_EQ(o.record, "./--wall");
  EXPECT_EQ(o.json, "");
  EXPECT_EQ(o.command, (std::vector<std::string>{"s", "--json", ""}));
}

TEST(RunOptions, NumbersAreDecimalAndTheGraceTakesTimeoutsUnits) {
  const std::string ms = " (whole milliseconds, 1 to 2147483647)";
  const std::string nurses = " (17 to 100000: 3N - 50 must be positive)";
  const std::string grace = " (seconds, or a number and s, m, h or d; 0 to 3600 s)";
  struct bad {
    const char* option;
    const char* value;
    std::string why;
  } cases[] = {
      {"--ms", "0x10", "invalid time '0x10'" + ms},
      {"--ms", "1e3", "invalid time '1e3'" + ms},
      {"--ms", "+5", "invalid time '+5'" + ms},
      {"--ms", "-5", "invalid time '-5'" + ms},
      {"--ms", " 5", "invalid time ' 5'" + ms},
      {"--ms", "5 ", "invalid time '5 '" + ms},
      {"--ms", "5.0", "invalid time '5.0'" + ms},
      {"--ms", "inf", "invalid time 'inf'" + ms},
      {"--ms", "2147483648", "invalid time '2147483648'" + ms},
      {"--ms", "99999999999", "invalid time '99999999999'" + ms},
      {"--nurses", "0x3c", "invalid number of nurses '0x3c'" + nurses},
      {"--nurses", "6e1", "invalid number of nurses '6e1'" + nurses},
      {"--nurses", "60.0", "invalid number of nurses '60.0'" + nurses},
      {"--grace", "0x10", "invalid grace '0x10'" + grace},
      {"--grace", "1e1", "invalid grace '1e1'" + grace},
      {"--grace", "inf", "invalid grace 'inf'" + grace},
      {"--grace", "nan", "invalid grace 'nan'" + grace},
      {"--grace", "+1", "invalid grace '+1'" + grace},
      {"--grace", "-1", "invalid grace '-1'" + grace},
      {"--grace", "-0.5s", "invalid grace '-0.5s'" + grace},
      {"--grace", " 1", "invalid grace ' 1'" + grace},
      {"--grace", "1 s", "invalid grace '1 s'" + grace},
      {"--grace", "1.", "invalid grace '1.'" + grace},
      {"--grace", ".5", "invalid grace '.5'" + grace},
      {"--grace", "s", "invalid grace 's'" + grace},
      {"--grace", "5ss", "invalid grace '5ss'" + grace},
      {"--grace", "5S", "invalid grace '5S'" + grace},
      {"--grace", "5ms", "invalid grace '5ms'" + grace},
      {"--grace", "1w", "invalid grace '1w'" + grace},
      {"--grace", "1e1s", "invalid grace '1e1s'" + grace},
      {"--grace", "0x1p1", "invalid grace '0x1p1'" + grace},
      // At most MAX_GRACE, after the unit.
      {"--grace", "3600.001", "invalid grace '3600.001'" + grace},
      {"--grace", "61m", "invalid grace '61m'" + grace},
      {"--grace", "2h", "invalid grace '2h'" + grace},
      {"--grace", "0.5d", "invalid grace '0.5d'" + grace},
      {"--grace", "99999999999999999999", "invalid grace '99999999999999999999'" + grace},
  };
  for (const bad& t : cases) {
    runoptions o;
    const std::vector<const char*> args = {"--nurses", "60", "--ms", "1", t.option, t.value, "s"};
    EXPECT_EQ(parserun(args, o), std::string(t.option) + ": " + t.why) << t.value;
  }
  const struct {
    const char* value;
    double seconds;
  } graces[] = {
      {"0", 0},      {"5", 5},     {"0.5", 0.5},   {"5s", 5},      {"0.25s", 0.25},  {"1.5m", 90},
      {"60m", 3600}, {"1h", 3600}, {"0.5h", 1800}, {"3600", 3600}, {"0.025d", 2160}, {"007", 7},
  };
  for (const auto& t : graces) {
    runoptions o;
    ASSERT_EQ(parserun({"--nurses", "60", "--ms", "1", "--grace", t.value, "s"}, o), "") << t.value;
    EXPECT_DOUBLE_EQ(o.grace, t.seconds) << t.value;
  }
  runoptions o;
  ASSERT_EQ(parserun({"--nurses", "0060", "--ms", "2147483647", "s"}, o), "");
  EXPECT_EQ(o.nurses, 60);
  EXPECT_EQ(o.ms, INT32_MAX);
}

// A scratch file that holds text, gone with the object.
struct textfile {
  std::string path;
  textfile(const std::string& name, const std::string& text) : path(scratchfile(name)) {
    EXPECT_TRUE(writetext(path, text)) << path;
  }
  textfile(const textfile&) = delete;
  textfile& operator=(const textfile&) = delete;
  ~textfile() { remove(path.c_str()); }
};

TEST(RunOptions, TheOldSpellingsStillWorkAndNeverWriteOverACalibration) {
  const json calibration = calibrationof(20000);
  const textfile cal("old-calibration.json", calibration.dump(2) + "\n");
  // Any calibration counts, however its reader would take it.
  json newer = calibration;
  newer["schema_version"] = 99;
  const textfile future("old-future.json", newer.dump() + "\n");
  const textfile log("old-history.jsonl", calibration.dump() + "\n" + calibration.dump() + "\n");
  const textfile messy("old-messy.jsonl", "not a record\n" + calibration.dump() + "\n");
  // A run's record names its calibration's program inside, and is none.
  const textfile run("old-run.json", json{{"schema_version", 1},
                                          {"program", "kelva-run"},
                                          {"limit", {{"source", {{"program", "kelva-calibrate"}}}}}}
                                         .dump(2));
  const textfile text("old-notes.txt", "kelva-calibrate --record today.json\n");
  const std::string missing = scratchfile("old-missing.json");
  remove(missing.c_str());
  const std::string recordnote =
      "--record CALIBRATION is now --calibration CALIBRATION; --record FILE writes the run's "
      "record";
  const std::string jsonnote =
      "--json FILE is now --record FILE; --calibration FILE reads a calibration";
  const auto over = [](const std::string& path) {
    return path + " is a calibration: kelva-run never writes a run's record over one";
  };
  const std::string nolimit =
      "no limit: give --calibration CALIBRATION, --report ALLOWANCES or --ms MS (--record FILE "
      "writes the run's record)";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string refused;  // "" when it stands, as the rest says
    std::string calibration{};
    std::string record{};
    std::vector<std::string> notes{};
  } cases[] = {
      {"the old --record", {"--record", cal.path}, "", cal.path, "", {recordnote}},
      {"the old --record of another schema",
       {"--record", future.path},
       "",
       future.path,
       "",
       {recordnote}},
      {"the old --record of a log", {"--record", log.path}, "", log.path, "", {recordnote}},
      {"the old --record and --json",
       {"--record", cal.path, "--json", run.path},
       "",
       cal.path,
       run.path,
       {recordnote, jsonnote}},
      {"the old --json", {"--ms", "5", "--json", run.path}, "", "", run.path, {jsonnote}},
      {"--record over a run's record", {"--ms", "5", "--record", run.path}, "", "", run.path, {}},
      {"--record over text", {"--ms", "5", "--record", text.path}, "", "", text.path, {}},
      {"--record of a new file", {"--ms", "5", "--record", missing}, "", "", missing, {}},
      {"--record over a calibration", {"--ms", "5", "--record", cal.path}, over(cal.path)},
      {"--record over the calibration read",
       {"--calibration", cal.path, "--record", cal.path},
       over(cal.path)},
      {"--record over another calibration",
       {"--report", text.path, "--record", future.path},
       over(future.path)},
      {"--record over a log of them", {"--ms", "5", "--record", log.path}, over(log.path)},
      {"--record over a log with other lines",
       {"--ms", "5", "--record", messy.path},
       over(messy.path)},
      {"--json over a calibration", {"--ms", "5", "--json", cal.path}, over(cal.path)},
      {"the old --record, --json over a calibration",
       {"--record", cal.path, "--json", log.path},
       over(log.path)},
      {"--record and --json",
       {"--ms", "5", "--record", missing, "--json", run.path},
       "--record and --json both name the run's record: give --record alone"},
      {"--record alone, of no calibration", {"--record", run.path}, nolimit},
      {"--record alone, of no file", {"--record", missing, "--json", run.path}, nolimit},
  };
  for (const auto& t : cases) {
    std::vector<const char*> args = {"--nurses", "60"};
    for (const std::string& a : t.args) {
      args.push_back(a.c_str());
    }
    args.push_back("solver");
    runoptions o;
    ASSERT_EQ(parserun(args, o), "") << t.name;
    EXPECT_EQ(settlerecord(o), t.refused) << t.name;
    if (t.refused.empty()) {
      EXPECT_EQ(o.calibration, t.calibration) << t.name;
      EXPECT_EQ(o.record, t.record) << t.name;
      EXPECT_EQ(o.notes, t.notes) << t.name;
    }
  }
  EXPECT_EQ(readback(fopen(cal.path.c_str(), "rb")), calibration.dump(2) + "\n");
}

TEST(RunProcfs, StatLinesOfAnyCommandName) {
  struct stat_case {
    const char* line;
    int pid;
    char state;
    int ppid;
    uint64_t utime, stime, cutime, cstime;
    int threads;
    uint64_t starttime;
  } cases[] = {
      {"4242 (solver) R 4200 4242 4200 34816 4242 4194304 100 0 0 0 311 12 40 3 20 0 4 0 98765 "
       "2000000 300 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n",
       4242, 'R', 4200, 311, 12, 40, 3, 4, 98765},
      // A name with blanks and parentheses; no terminal (tty_nr 0, tpgid -1).
      {"77 (a) (b c)) S 1 77 77 0 -1 4194560 5 0 0 0 0 0 0 0 20 0 1 0 555 0 0", 77, 'S', 1, 0, 0, 0,
       0, 1, 555},
      // A real-time task's negative priority, and a zombie.
      {"9 (z) Z 8 9 9 0 -1 4 1 0 0 0 7 8 9 10 -51 0 1 0 1234 0 0", 9, 'Z', 8, 7, 8, 9, 10, 1, 1234},
  };
  for (const stat_case& t : cases) {
    const procstat s = parsestat(t.line);
    ASSERT_TRUE(s.ok) << t.line;
    EXPECT_EQ(s.pid, t.pid);
    EXPECT_EQ(s.state, t.state);
    EXPECT_EQ(s.ppid, t.ppid);
    EXPECT_EQ(s.utime, t.utime);
    EXPECT_EQ(s.stime, t.stime);
    EXPECT_EQ(s.cutime, t.cutime);
    EXPECT_EQ(s.cstime, t.cstime);
    EXPECT_EQ(s.threads, t.threads);
    EXPECT_EQ(s.starttime, t.starttime);
  }
  for (const char* broken : {"", "12 (cut", "12 (x) R 1 2", "x (y) R 1 2 3 4 5 6 7 8 9 10 11 12"}) {
    EXPECT_FALSE(parsestat(broken).ok) << broken;
  }
  EXPECT_EQ(parsepids("123 456 7 "), (std::vector<int>{123, 456, 7}));
  EXPECT_EQ(parsepids(""), std::vector<int>{});
}

// A stand-in tree: its CPU time grows at `rate` CPU microseconds per
// microsecond of the stand-in clock, which waits move on; it is measured in
// ticks of 10 ms, as /proc measures, never above the truth.
struct standin {
  int64_t now = 0;
  double cpu = 0;
  double rate = 1;
  bool endsonterm = true;  // false: it ignores TERM
  bool canterm = true;     // false: the system has no request to end
  double endsat = -1;      // CPU microseconds at which it ends by itself
  int code = 0;            // with this status
  int64_t signalat = -1;   // kelva-run gets SIGINT at this time
  int pending = 0;
  bool ended = false;
  int terms = 0;
  int passed = 0;
  double termcpu = -1;  // the true CPU time when TERM went out
  int64_t termat = -1;
  int64_t killat = -1;
  int looks = 0;
};
standin tree;

constexpr int64_t TICK_US = 10000;

treeusage standinsample() {
  tree.looks++;
  treeusage u;
  u.user_us = static_cast<int64_t>(tree.cpu) / TICK_US * TICK_US;
  u.processes = 2;
  u.alive = tree.ended ? 0 : 2;
  return u;
}
mainexit standinmain() { return {tree.ended, false, tree.code}; }
bool standinterm() {
  if (tree.terms++ == 0) {
    tree.termcpu = tree.cpu;
    tree.termat = tree.now;
  }
  if (tree.canterm && tree.endsonterm) {
    tree.ended = true;
    tree.code = 143;
  }
  return tree.canterm;
}
bool standinpass(int /*sig*/) {
  tree.passed++;
  tree.ended = true;
  return true;
}
void standinkill() {
  if (tree.killat < 0) {
    tree.killat = tree.now;
  }
  tree.ended = true;
}
void standinwait(int64_t us) {
  tree.now += us;
  if (!tree.ended) {
    tree.cpu += tree.rate * static_cast<double>(us);
    if (tree.endsat >= 0 && tree.cpu >= tree.endsat) {
      tree.ended = true;
    }
  }
  if (tree.signalat >= 0 && tree.now >= tree.signalat) {
    tree.pending = 2;
    tree.signalat = -1;
  }
}
int standinsignal() {
  const int sig = tree.pending;
  tree.pending = 0;
  return sig;
}
int64_t standinnow() { return tree.now; }
void standinsay(const std::string& /*line*/) {}

const treeapi STANDIN = {standinsample, standinmain,   standinterm, standinpass, standinkill,
                         standinwait,   standinsignal, standinnow,  nullptr,     standinsay};

// At every rate, TERM goes out once the CPU time has reached the limit and
// not before, and soon after: within a few ticks of the measurement (which
// also blur the rate the waits are made from) and two of the shortest
// waits at the rate.
TEST(RunWatch, TheCpuLimitIsEnforcedWhenReachedAndNotBefore) {
  for (const double rate : {0.25, 1.0, 3.0, 16.0}) {
    for (const double limit : {0.3, 2.0, 152.477}) {
      tree = standin{};
      tree.rate = rate;
      watchoptions o;
      o.limit = limit;
      o.grace = 5;
      o.processors = 16;
      const watchresult r = watch(o, STANDIN);
      EXPECT_EQ(r.status, STATUS_TIMED_OUT) << rate << " " << limit;
      EXPECT_TRUE(r.limitreached && r.termsent && !r.killed);
      EXPECT_EQ(tree.terms, 1);
      EXPECT_GE(tree.termcpu, limit * 1e6) << rate << " " << limit;
      EXPECT_LE(tree.termcpu, limit * 1e6 + 3 * TICK_US + 2 * rate * MIN_POLL_US)
          << rate << " " << limit;
      EXPECT_GE(r.termcpu_us, limit * 1e6);
      // Looks of the tree: a few per POLL_US of the run, not one per
      // shortest wait.
      EXPECT_LE(tree.looks, 20 + 2 * limit * 1e6 / rate / POLL_US) << rate << " " << limit;
    }
  }
}

TEST(RunWatch, AWallLimitIsEnforcedWhenDue) {
  tree = standin{};
  tree.rate = 4;
  watchoptions o;
  o.limit = 0.3;
  o.wall = true;
  const watchresult r = watch(o, STANDIN);
  EXPECT_EQ(r.status, STATUS_TIMED_OUT);
  EXPECT_EQ(tree.termat, 300000);
  EXPECT_EQ(r.termwall_us, 300000);
}

TEST(RunWatch, WhatIgnoresTermIsKilledAfterTheGrace) {
  for (const double grace : {0.0, 0.25, 5.0}) {
    tree = standin{};
    tree.endsonterm = false;
    watchoptions o;
    o.limit = 0.5;
    o.grace = grace;
    const watchresult r = watch(o, STANDIN);
    EXPECT_EQ(r.status, STATUS_KILLED) << grace;
    EXPECT_TRUE(r.termsent && r.killed);
    EXPECT_GE(tree.killat - tree.termat, static_cast<int64_t>(grace * 1e6)) << grace;
    EXPECT_LE(tree.killat - tree.termat, static_cast<int64_t>(grace * 1e6) + MIN_POLL_US) << grace;
  }
}

TEST(RunWatch, WithoutARequestToEndTheTreeIsKilledAtTheLimit) {
  tree = standin{};
  tree.canterm = false;
  watchoptions o;
  o.limit = 0.5;
  o.grace = 5;
  const watchresult r = watch(o, STANDIN);
  EXPECT_EQ(r.status, STATUS_KILLED);
  EXPECT_TRUE(r.limitreached && !r.termsent && r.killed);
  EXPECT_EQ(tree.killat, tree.termat);
  EXPECT_GE(tree.termcpu, 0.5e6);
}

TEST(RunWatch, ATreeThatEndsByItselfGivesItsStatus) {
  tree = standin{};
  tree.endsat = 0.2e6;
  tree.code = 3;
  watchoptions o;
  o.limit = 0.5;
  const watchresult r = watch(o, STANDIN);
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(r.limitreached || r.termsent || r.killed);
  EXPECT_EQ(tree.terms, 0);
}

TEST(RunWatch, ASignalToTheRunnerIsPassedOnAndGivesItsStatus) {
  tree = standin{};
  tree.signalat = 150000;
  watchoptions o;
  o.limit = 0.5;
  const watchresult r = watch(o, STANDIN);
  EXPECT_EQ(r.status, STATUS_SIGNALLED + 2);
  EXPECT_EQ(r.signal, 2);
  EXPECT_EQ(tree.passed, 1);
  EXPECT_EQ(tree.terms, 0);
  EXPECT_FALSE(r.limitreached);
}

TEST(RunWatch, TheProgressLineFitsTheTerminal) {
  watchoptions o;
  o.limit = 152.477;
  treeusage u;
  u.user_us = 12300000;
  u.system_us = 50000;
  u.alive = 3;
  EXPECT_EQ(progressline(o, u, 13000000), "CPU 12.3 s of 152.477 s (8%), wall 13.0 s, 3 processes");
  o.wall = true;
  EXPECT_EQ(progressline(o, u, 13000000), "wall 13.0 s of 152.477 s (9%), CPU 12.3 s, 3 processes");
  o.width = 20;
  EXPECT_EQ(progressline(o, u, 13000000), "wall 13.0 s of 152.");
}

TEST(RunRecord, EveryEndingIsValidByTheSchema) {
  if (const char* why = cannotrun("jsonschema")) {
    GTEST_SKIP() << why;
  }
  const std::string path = scratchfile("run.json");
  const std::string calibrationpath = scratchfile("calibration.json");
  ASSERT_TRUE(writejson(calibrationpath, calibrationof(20000)));
  runrecord base;
  base.command = {"solver", "--seed", "1"};
  base.nurses = 60;
  base.source.what = limitsource::kind::ms;
  base.source.ms = 20000;
  base.limit = allowanceseconds(60, 20000);
  base.grace = 5;
  base.startedat = base.endedat = utcnow();
  base.here = describemachine();
  base.b = thisbuild();
  base.method = "a stand-in";
  base.w.usage.user_us = 1500000;
  base.w.usage.processes = 3;
  base.w.wall_us = 1600000;
  base.w.main = {true, false, 0};
  std::vector<runrecord> records(6, base);
  records[1].w.main = {true, true, 11};
  records[1].w.status = 139;
  records[2].w.limitreached = records[2].w.termsent = records[2].w.killed = true;
  records[2].w.termcpu_us = 152480000;
  records[2].w.termwall_us = 150000000;
  records[2].w.killwall_us = 155000000;
  records[2].w.status = STATUS_KILLED;
  records[3].w.signal = 2;
  records[3].w.status = 130;
  records[4].notrun = "cannot run solver: No such file or directory";
  records[4].w = watchresult{};
  records[4].w.status = STATUS_NOT_FOUND;
  ASSERT_EQ(readlimitsource(calibrationpath, records[5].source), "");
  records[5].limit = limitseconds(records[5].source, 60);
  records[5].anyhost = true;
  records[5].differences = {"host elsewhere, here vm"};
  limitsource report;
  ASSERT_TRUE(writetext(calibrationpath, reporttext(20000)));
  ASSERT_EQ(readreport(calibrationpath, 60, report), "");
  records.push_back(base);
  records.back().source = report;
  for (size_t k = 0; k < records.size(); k++) {
    const std::string text = runrecordtext(records[k]);
    ASSERT_TRUE(writetext(path, text));
    EXPECT_EQ(validate(path, KELVA_RUN_SCHEMA), "") << k << "\n" << text;
    const json j = json::parse(text);
    EXPECT_EQ(j["program"], "kelva-run");
    EXPECT_EQ(j["limit"]["seconds"].get<double>(), records[k].limit);
  }
  remove(path.c_str());
  remove(calibrationpath.c_str());
}

}  // namespace
