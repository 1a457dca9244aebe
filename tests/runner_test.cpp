// kelva-run's parts in process: where the limit comes from (a report's
// line, a calibration record, whether it is this machine's), the command
// line, /proc's texts, taskstats' messages (crafted, and on Linux as root
// the kernel's own at the exits of the test's children), and the watch over
// a stand-in tree whose CPU time grows at a chosen rate (the run's record:
// runrecord_test.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "allowance/allowance.h"
#include "program/program.h"
#include "program/status.h"
#include "program/text.h"
#include "python.h"
#include "records/record.h"
#include "run.h"
#include "run/exits.h"
#include "run/limit.h"
#include "run/options.h"
#include "run/procfs.h"
#include "run/runrecord.h"
#include "run/watch.h"
#include "tests/run/calibrations.h"

#ifdef __linux__
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <thread>
#endif

namespace kelva {

namespace {

using json = nlohmann::json;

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
        EXPECT_EQ(readreport(path, n, s).why(), "") << ms << " " << n;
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
    EXPECT_EQ(readreport(path, 60, s).why(), t.why) << t.name;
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
    EXPECT_EQ(readreport(path, t.n, s).why(), "") << t.name;
    EXPECT_EQ(s.seconds, t.seconds) << t.name;
  }
  remove(path.c_str());
  limitsource s;
  EXPECT_EQ(readreport(path, 60, s).why(),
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
  EXPECT_EQ(readreport(path, 1000, s).why(), "");
  EXPECT_EQ(s.seconds, 1);
  ASSERT_TRUE(writetext(path, text + "1 nurses ---> 1.00 seconds\n"));
  EXPECT_EQ(readreport(path, 1000, s).why(), path + ": longer than a report can be (" +
                                                 std::to_string(MAX_REPORT_BYTES) + " bytes)");
  remove(path.c_str());
#ifdef _WIN32
  const char* device = "NUL";
  const std::string folder = ".";
#else
  const char* device = "/dev/zero";
  const std::string folder = "/";
#endif
  EXPECT_EQ(readreport(device, 60, s).why(),
            std::string("the report ") + device + " is a device, not a file");
  EXPECT_EQ(readreport(folder, 60, s).why(),
            "the report " + folder + " is a directory, not a file");
}

TEST(RunLimit, ACalibrationRecordGivesTheAllowanceOfItsMedian) {
  const std::string path = scratchfile("calibration.json");
  const json j = calibrationof(20011);
  ASSERT_TRUE(writejson(path, j));
  limitsource s;
  ASSERT_EQ(readlimitsource(path, s).why(), "");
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
      // A build that cannot measure the benchmark, in a record that says
      // its calibration is valid.
      {"a debug build's, saying it is valid",
       [&] {
         json j = good;
         j["build"]["build_type"] = "Debug";
         return j.dump();
       }(),
       path + ": line 1: not a calibration record: valid: true, but a Debug build, not Release"},
      {"a history of two", good.dump() + "\n" + good.dump() + "\n",
       path + " holds 2 records or lines: the limit comes from one calibration"},
      {"a report", reporttext(20000),
       path + ": not a log of records (its first 10 lines are none; line 1: not JSON)"},
  };
  for (const refused& t : cases) {
    ASSERT_TRUE(writetext(path, t.text));
    limitsource s;
    EXPECT_EQ(readlimitsource(path, s).why(), t.why) << t.name;
  }
  remove(path.c_str());
  limitsource s;
  EXPECT_EQ(readlimitsource(path, s).why(), "cannot read " + path + ": No such file or directory");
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
    ASSERT_EQ(readlimitsource(path, s).why(), "") << t.name;
    const std::vector<std::string> differ = otherhost(s, here, target);
    EXPECT_EQ(differ, t.differences) << t.name;
    EXPECT_EQ(refusal(s, differ, true).why(), "") << t.name;
    if (t.differences.empty()) {
      EXPECT_EQ(refusal(s, differ, false).why(), "") << t.name;
    } else {
      EXPECT_EQ(refusal(s, differ, false).why(),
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
  ASSERT_EQ(readlimitsource(path, s).why(), "");
  EXPECT_FALSE(s.valid);
  const std::string why = "the calibration " + path +
                          " is not valid (a Debug build, not Release): its time is not the "
                          "benchmark's";
  EXPECT_EQ(refusal(s, {}, false).why(), why);
  EXPECT_EQ(refusal(s, {}, true).why(), why);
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
    EXPECT_EQ(parserunoptions(static_cast<int>(argv.size()), argv.data(), o).why(), "");
    EXPECT_EQ(o.command, t.command);
    EXPECT_EQ(o.nurses, 60);
    EXPECT_EQ(o.ms, 1000);
    EXPECT_EQ(o.grace, DEFAULT_GRACE);
    EXPECT_FALSE(o.wall);
  }
  const char* all[] = {"kelva-run", "--nurses", "17",       "--report", "r.txt",      "--wall",
                       "--grace",   "0.5",      "--record", "x.json",   "--any-host", "s"};
  runoptions o;
  ASSERT_EQ(parserunoptions(12, all, o).why(), "");
  EXPECT_EQ(o.nurses, 17);
  EXPECT_EQ(o.report, "r.txt");
  EXPECT_TRUE(o.wall);
  EXPECT_EQ(o.grace, 0.5);
  EXPECT_EQ(o.record, "x.json");
  EXPECT_EQ(o.json, "");
  EXPECT_TRUE(o.anyhost);
  const char* calibrated[] = {"kelva-run", "--calibration", "c.json", "--nurses", "60", "s"};
  runoptions c;
  ASSERT_EQ(parserunoptions(6, calibrated, c).why(), "");
  EXPECT_EQ(c.calibration, "c.json");
  EXPECT_EQ(c.record, "");
  const char* help[] = {"kelva-run", "--bogus", "--help", "--", "--version"};
  runoptions h;
  EXPECT_EQ(parserunoptions(5, help, h).why(), "");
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
      {{"--nurses", "60", "--ms", "1", "--bogus", "s"}, "unknown option '--bogus'"},
      // An unknown option first, before what the known ones lack.
      {{"--bogus", "s"}, "unknown option '--bogus'"},
      {{"--nurses", "60", "--ms=1", "--walls", "s"}, "unknown option '--walls'"},
      {{"--nurses", "60", "--ms", "1", "-x", "s"}, "unknown option '-x'"},
      // -h is --help only alone; --help with a value is bad usage, said
      // after what the options lack.
      {{"--nurses", "60", "--ms", "1", "-h=x", "s"}, "unknown option '-h=x'"},
      {{"--ms", "1", "--help=x", "s"}, "--nurses is required"},
      {{"--nurses", "60", "--ms", "1", "--print-limit", "--", "s"},
       "--print-limit runs nothing: give no command"},
      {{"--nurses", "60", "--ms", "1", "--record", "r.json", "--print-limit"},
       "--print-limit runs nothing and writes no record"},
  };
  for (const bad& t : cases) {
    std::vector<const char*> argv = {"kelva-run"};
    argv.insert(argv.end(), t.args.begin(), t.args.end());
    runoptions o;
    EXPECT_EQ(parserunoptions(static_cast<int>(argv.size()), argv.data(), o).why(), t.why);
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
  return parserunoptions(static_cast<int>(argv.size()), argv.data(), o).why();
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
    EXPECT_EQ(settlerecord(o).why(), t.refused) << t.name;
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
  int signalled = 2;       // (or this signal)
  int endsignal = 0;       // kelva-run gets this signal as the tree ends by itself
  int64_t passat = -1;     // kelva-run gets SIGUSR1 at this time
  int64_t stopsat = -1;    // kelva-run is stopped at this time
  int64_t stopsfor = 0;    // for this long, the tree going on meanwhile
  int64_t stopped = 0;     // what kelva-run was told of its stops
  int pending = 0;
  int passes = 0;
  int signalledtree = 0;  // signals sent to the tree (not passed)
  bool held = false;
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
void standinrun(int64_t us) {
  tree.now += us;
  if (!tree.ended) {
    tree.cpu += tree.rate * static_cast<double>(us);
    if (tree.endsat >= 0 && tree.cpu >= tree.endsat) {
      tree.cpu = tree.endsat;
      tree.ended = true;
      if (tree.endsignal != 0) {
        tree.pending = tree.endsignal;
      }
    }
  }
}
void standinwait(int64_t us) {
  if (tree.stopsat >= 0 && tree.now + us >= tree.stopsat) {
    // Stopped during the wait, and continued (which wakes kelva-run at
    // once) after stopsfor.
    standinrun(std::max<int64_t>(tree.stopsat - tree.now, 0));
    standinrun(tree.stopsfor);
    tree.stopped += tree.stopsfor;
    tree.stopsat = -1;
  } else {
    standinrun(us);
  }
  if (tree.signalat >= 0 && tree.now >= tree.signalat) {
    tree.pending = tree.signalled;
    tree.signalat = -1;
  }
  if (tree.passat >= 0 && tree.now >= tree.passat) {
    tree.passes++;
    tree.passat = -1;
  }
}
int standinsignal() {
  const int sig = tree.pending;
  tree.pending = 0;
  return sig;
}
int standintakepass() {
  if (tree.passes > 0) {
    tree.passes--;
    return 10;
  }
  return 0;
}
bool standinsignaltree(int /*sig*/) {
  tree.signalledtree++;
  return true;
}
int64_t standinstopped() { return tree.stopped; }
void standinhold() { tree.held = true; }
int64_t standinnow() { return tree.now; }
void standinsay(const std::string& /*line*/) {}

const treeapi STANDIN = {standinsample,     standinmain,    standinterm, standinpass,
                         standinsignaltree, standinkill,    standinwait, standinsignal,
                         standintakepass,   standinstopped, standinhold, standinnow,
                         nullptr,           standinsay,     nullptr};

// At every rate, TERM goes out once the CPU time has reached the limit and
// not before, and at the first look past it: within a few ticks of the
// measurement and the shortest wait at the rate, also for a tree that uses
// every processor at once (a fork storm).
TEST(RunWatch, TheCpuLimitIsEnforcedWhenReachedAndNotBefore) {
  constexpr int PROCESSORS = 16;
  for (const double rate : {0.25, 1.0, 3.0, 16.0}) {
    for (const double limit : {0.3, 2.0, 152.477}) {
      tree = standin{};
      tree.rate = rate;
      watchoptions o;
      o.limit = limit;
      o.grace = 5;
      o.processors = PROCESSORS;
      const watchresult r = watch(o, STANDIN);
      EXPECT_EQ(r.status, STATUS_TIMED_OUT) << rate << " " << limit;
      EXPECT_TRUE(r.limitreached && r.termsent && !r.killed && r.overlimit);
      EXPECT_EQ(tree.terms, 1);
      EXPECT_GE(tree.termcpu, limit * 1e6) << rate << " " << limit;
      EXPECT_LE(tree.termcpu, limit * 1e6 + TICK_US + rate * MIN_POLL_US) << rate << " " << limit;
      EXPECT_GE(r.termcpu_us, limit * 1e6);
      EXPECT_EQ(r.pastlimit_us, r.termcpu_us - static_cast<int64_t>(std::ceil(limit * 1e6)));
      // Looks of the tree: each one takes the rest of the way to the limit
      // down by rate / PROCESSORS of it, until the rest is within the
      // shortest wait at every processor; then, at most until the ticks of
      // the measurement catch up with the limit. Never more than one per
      // POLL_US beyond that, and never one per shortest wait of the run.
      const double rest = limit * 1e6 / (PROCESSORS * MIN_POLL_US);
      const double approach = PROCESSORS / rate * std::log(std::max(rest, 1.0));
      const double catchup = TICK_US / rate / MIN_POLL_US + PROCESSORS / rate;
      // (And the first looks, soon after the start and doubling.)
      const double start = std::log2(static_cast<double>(POLL_US) / MIN_POLL_US) + 1;
      EXPECT_LE(tree.looks, 2 + start + approach + catchup + limit * 1e6 / rate / POLL_US)
          << rate << " " << limit;
      EXPECT_LT(tree.looks, start + limit * 1e6 / rate / MIN_POLL_US / 2) << rate << " " << limit;
    }
  }
}

// The conditions are sampled at most once every CONDITIONS_US, each right
// after a look, and the limit is enforced just as without them.
std::vector<int64_t> sampledat;
int64_t lookedat = -1;
treeusage lookingsample() {
  lookedat = tree.now;
  return standinsample();
}
void standinconditions() {
  EXPECT_EQ(lookedat, tree.now) << "a sample not right after a look";
  sampledat.push_back(tree.now);
}

TEST(RunWatch, ConditionsAreSampledAfterALookAtMostOnceASecond) {
  for (const double rate : {1.0, 16.0}) {
    tree = standin{};
    tree.rate = rate;
    sampledat.clear();
    treeapi t = STANDIN;
    t.sample = lookingsample;
    t.conditions = standinconditions;
    watchoptions o;
    o.limit = 30;
    o.grace = 5;
    o.processors = 16;
    const watchresult r = watch(o, t);
    EXPECT_EQ(r.status, STATUS_TIMED_OUT);
    EXPECT_GE(tree.termcpu, o.limit * 1e6);
    EXPECT_LE(tree.termcpu, o.limit * 1e6 + TICK_US + rate * MIN_POLL_US) << rate;
    ASSERT_FALSE(sampledat.empty()) << rate;
    EXPECT_GE(sampledat.front(), CONDITIONS_US);
    for (size_t k = 1; k < sampledat.size(); k++) {
      EXPECT_GE(sampledat[k] - sampledat[k - 1], CONDITIONS_US) << rate;
    }
    // About one a second of the run, the looks being at most POLL_US apart.
    EXPECT_GE(static_cast<double>(sampledat.size()),
              static_cast<double>(tree.now) / (CONDITIONS_US + POLL_US) - 1)
        << rate;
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

// kelva-run stopped: the tree goes on meanwhile. Continued, it looks at
// once: TERM at that look if the tree passed its limit, or, if the tree
// ended meanwhile over its limit, a run over it all the same.
TEST(RunWatch, AStopOfTheRunnerLetsNothingPassTheLimitUnsaid) {
  const struct {
    const char* name;
    double endsat;  // the tree's own end, CPU microseconds
    int status;
    bool term;
  } cases[] = {
      {"the tree runs on", -1, STATUS_TIMED_OUT, true},
      {"the tree ends meanwhile, over its limit", 2.5e6, STATUS_TIMED_OUT, false},
      {"the tree ends meanwhile, within its limit", 0.8e6, 0, false},
  };
  for (const auto& t : cases) {
    tree = standin{};
    tree.endsat = t.endsat;
    tree.stopsat = 200000;
    tree.stopsfor = 3000000;
    watchoptions o;
    o.limit = 1;
    o.grace = 5;
    o.processors = 4;
    const watchresult r = watch(o, STANDIN);
    EXPECT_EQ(r.status, t.status) << t.name;
    EXPECT_EQ(r.termsent, t.term) << t.name;
    EXPECT_EQ(r.overlimit, t.status == STATUS_TIMED_OUT) << t.name;
    EXPECT_EQ(r.stopped_us, 3000000) << t.name;
    if (t.term) {
      // At the first look after the stop: 3.2 s into the run.
      EXPECT_EQ(tree.termat, 3200000) << t.name;
      EXPECT_EQ(r.pastlimit_us, r.termcpu_us - 1000000) << t.name;
      EXPECT_GE(r.pastlimit_us, 2100000) << t.name;
    }
  }
}

// A signal that ends the run and comes as the tree ends by itself is the
// run's ending; one that only passes (SIGUSR1) reaches the tree and the run
// goes on to its own end; after the watch, the signals are held.
TEST(RunWatch, SignalsAsTheTreeEndsOrThatOnlyPass) {
  tree = standin{};
  tree.endsat = 0.3e6;
  tree.endsignal = 15;
  watchoptions o;
  o.limit = 1;
  watchresult r = watch(o, STANDIN);
  EXPECT_EQ(r.signal, 15);
  EXPECT_EQ(r.status, STATUS_SIGNALLED + 15);
  EXPECT_TRUE(tree.held);

  tree = standin{};
  tree.endsat = 3e6;
  tree.code = 4;
  tree.passat = 100000;
  o.limit = 10;
  r = watch(o, STANDIN);
  EXPECT_EQ(r.passed, std::vector<int>{10});
  EXPECT_EQ(tree.signalledtree, 1);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 4);
  EXPECT_FALSE(r.overlimit);

  // A signal after the tree's end, as the record is decided, still counts.
  o.limit = 1;
  tree = standin{};
  tree.endsat = 0.3e6;
  r = watch(o, STANDIN);
  EXPECT_EQ(r.status, 0);
  tree.pending = 1;
  r = watch(o, STANDIN);
  EXPECT_EQ(r.signal, 1);
  EXPECT_EQ(r.status, STATUS_SIGNALLED + 1);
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

// Netlink as the kernel writes it, for parseexits: a message and an
// attribute are a header and their value padded to 4 bytes; struct
// taskstats has its fields where <linux/taskstats.h> puts them.
template <typename T>
std::string bytesof(T value) {
  std::string s(sizeof value, '\0');
  memcpy(s.data(), &value, sizeof value);
  return s;
}

std::string padded(std::string s) {
  s.resize((s.size() + 3) / 4 * 4, '\0');
  return s;
}

std::string attribute(uint16_t type, const std::string& value) {
  return padded(bytesof(static_cast<uint16_t>(4 + value.size())) + bytesof(type) + value);
}

std::string message(uint16_t type, const std::string& payload) {
  return padded(bytesof(static_cast<uint32_t>(16 + payload.size())) + bytesof(type) +
                std::string(10, '\0') + payload);
}

constexpr uint16_t FAMILY = 31;  // taskstats' generic netlink family, as the kernel numbered it
constexpr uint16_t NESTED = 0x8000;

struct fakestats {
  uint16_t version = 17;
  size_t size = 688;  // version 17's
  uint32_t pid = 0, ppid = 0, tgid = 0;
  uint64_t utime = 0, stime = 0;
  uint32_t btime = 0;
  uint64_t btime64 = 0;
};

// A struct taskstats of f.size bytes, with those of f's fields that fit.
std::string statsof(const fakestats& f) {
  std::string s(f.size, '\x55');
  const auto put = [&](size_t at, const std::string& value) {
    if (at + value.size() <= s.size()) {
      s.replace(at, value.size(), value);
    }
  };
  put(0, bytesof(f.version));
  put(128, bytesof(f.pid));
  put(132, bytesof(f.ppid));
  put(136, bytesof(f.btime));
  put(152, bytesof(f.utime));
  put(160, bytesof(f.stime));
  put(344, bytesof(f.btime64));
  put(368, bytesof(f.tgid));
  return s;
}

// A message of generic netlink command cmd (version 1) with these attributes.
std::string genl(uint8_t cmd, const std::string& attributes, uint16_t type = FAMILY) {
  return message(type, std::string{static_cast<char>(cmd), 1, 0, 0} + attributes);
}

// The task's part of an exit: AGGR_PID with its PID and STATS.
std::string aggrpid(const fakestats& f, uint16_t flags = 0) {
  return attribute(4 | flags, attribute(1, bytesof(f.pid)) + attribute(3, statsof(f)));
}

// A task's exit; the last thread of a process that had more than one adds
// AGGR_TGID, whose STATS hold the whole process's times and no ids.
std::string exitof(const fakestats& f) { return genl(2, aggrpid(f)); }
std::string lastexitof(const fakestats& f, const fakestats& group) {
  return genl(
      2, aggrpid(f) + attribute(5, attribute(2, bytesof(f.tgid)) + attribute(3, statsof(group))));
}

// An error netlink sends back for a request.
std::string errorof(int32_t error) { return message(2, bytesof(error) + message(FAMILY, "")); }

std::string text(const std::vector<taskexit>& exits) {
  std::string s;
  for (const taskexit& e : exits) {
    s += "tid " + std::to_string(e.tid) + " tgid " + std::to_string(e.tgid) + " ppid " +
         std::to_string(e.ppid) + " user " + std::to_string(e.user_us) + " system " +
         std::to_string(e.system_us) + " begin " + std::to_string(e.begin) + "\n";
  }
  return s;
}

std::vector<taskexit> parsed(const std::string& bytes) {
  // A buffer of exactly its size, so that the sanitizer sees a read past it.
  const std::vector<char> exact(bytes.begin(), bytes.end());
  std::vector<taskexit> out;
  parseexits(exact.data(), exact.size(), out);
  return out;
}

const fakestats THREAD = {17, 688, 4102, 4000, 4100, 12000, 36000, 1798000000, 1798000001};
const fakestats MAIN = {17, 688, 4100, 4000, 4100, 4000, 8000, 1798000000, 1798000001};
const fakestats GROUP = {17, 688, 0, 0, 0, 16000, 44000, 1798000000, 1798000001};
const taskexit THREADEXIT = {4102, 4100, 4000, 12000, 36000, 1798000001};
const taskexit MAINEXIT = {4100, 4100, 4000, 4000, 8000, 1798000001};

TEST(RunExits, EachExitGivesTheTasksOwnRecord) {
  fakestats v9 = THREAD;  // before ac_btime64 and ac_tgid
  v9.version = 9;
  v9.size = 344;
  fakestats v11 = THREAD;  // ac_btime64, and no ac_tgid yet
  v11.version = 11;
  v11.size = 368;
  fakestats v13 = THREAD;  // the struct of the version 13 header
  v13.version = 13;
  v13.size = 416;
  fakestats claimed = THREAD;  // a version with ac_tgid that is cut before it
  claimed.size = 368;
  const taskexit oldthread = {4102, 4102, 4000, 12000, 36000, 1798000000};
  taskexit oldbegin = THREADEXIT;
  oldbegin.tgid = 4102;
  struct exit_case {
    const char* what;
    std::string bytes;
    std::vector<taskexit> expected;
  } cases[] = {
      {"a single-threaded process", exitof(MAIN), {MAINEXIT}},
      {"a thread", exitof(THREAD), {THREADEXIT}},
      {"the last thread: its process's sum is passed over", lastexitof(MAIN, GROUP), {MAINEXIT}},
      {"a nest flagged as one, a pad before STATS",
       genl(2, attribute(4 | NESTED, attribute(1, bytesof(THREAD.pid)) + attribute(6, "") +
                                         attribute(3, statsof(THREAD)))),
       {THREADEXIT}},
      {"version 9: ac_btime, and the task's id for its process's", exitof(v9), {oldthread}},
      {"version 11: ac_btime64", exitof(v11), {oldbegin}},
      {"version 13", exitof(v13), {THREADEXIT}},
      {"a struct cut before ac_tgid", exitof(claimed), {oldbegin}},
  };
  for (const exit_case& t : cases) {
    EXPECT_EQ(text(parsed(t.bytes)), text(t.expected)) << t.what;
  }
}

TEST(RunExits, EveryMessageOfABufferIsReadAndOtherKindsPassedOver) {
  fakestats other = MAIN;
  other.pid = other.tgid = 5000;
  other.ppid = 1;
  taskexit otherexit = MAINEXIT;
  otherexit.tid = otherexit.tgid = 5000;
  otherexit.ppid = 1;
  const std::string family =
      genl(1, attribute(1, bytesof(FAMILY)) + attribute(2, padded("TASKSTATS")), 0x10);
  const std::string buffer = errorof(-1) + exitof(THREAD) + message(1, "") + family +
                             genl(1, aggrpid(other)) + lastexitof(MAIN, GROUP) +
                             message(3, bytesof(0)) + message(2, "") + exitof(other);
  EXPECT_EQ(text(parsed(buffer)), text({THREADEXIT, MAINEXIT, otherexit}));
  for (const std::string& none : {errorof(-1), errorof(0), family, std::string()}) {
    EXPECT_EQ(text(parsed(none)), "");
  }
}

TEST(RunExits, WhatIsCutShortOrMalformedGivesNothingMadeUp) {
  // Every cut of two messages gives the whole ones before it.
  const std::string first = lastexitof(MAIN, GROUP);
  const std::string two = first + exitof(THREAD);
  for (size_t k = 0; k <= two.size(); k++) {
    std::vector<taskexit> expected;
    if (k >= first.size()) {
      expected.push_back(MAINEXIT);
    }
    if (k == two.size()) {
      expected.push_back(THREADEXIT);
    }
    EXPECT_EQ(text(parsed(two.substr(0, k))), text(expected)) << k << " bytes";
  }
  fakestats shortstats = THREAD;
  shortstats.size = 167;  // ends within ac_stime
  const std::string tid = attribute(1, bytesof(THREAD.pid));
  const std::string stats = attribute(3, statsof(THREAD));
  std::string zero = exitof(THREAD);  // a message of length 0
  zero.replace(0, 4, bytesof(static_cast<uint32_t>(0)));
  std::string beyond = exitof(THREAD);  // a message longer than the buffer
  beyond.replace(0, 4, bytesof(static_cast<uint32_t>(2 * beyond.size() + 4)));
  std::string zeroattr = exitof(THREAD);  // an attribute of length 0
  zeroattr.replace(20, 2, bytesof(static_cast<uint16_t>(0)));
  std::string longattr = exitof(THREAD);  // an attribute longer than its message
  longattr.replace(20, 2, bytesof(static_cast<uint16_t>(longattr.size())));
  std::string longstats = exitof(THREAD);  // STATS longer than its nest
  longstats.replace(32, 2, bytesof(static_cast<uint16_t>(700)));
  // Where a message's length holds, the messages after it are read; where
  // it does not, nothing after it can be found.
  const std::vector<taskexit> after = {MAINEXIT};
  struct broken_case {
    const char* what;
    std::string bytes;
    std::vector<taskexit> expected;
  } cases[] = {
      {"a message of length 0", zero + exitof(MAIN), {}},
      {"a message longer than the buffer", beyond + exitof(MAIN), {}},
      {"a message shorter than its header", message(FAMILY, "").substr(0, 12), {}},
      {"no generic netlink header", message(FAMILY, "\x02\x01") + exitof(MAIN), after},
      {"an attribute of length 0", zeroattr + exitof(MAIN), after},
      {"an attribute longer than its message", longattr + exitof(MAIN), after},
      {"STATS longer than its nest", longstats + exitof(MAIN), after},
      {"STATS too short for the CPU times", exitof(shortstats) + exitof(MAIN), after},
      {"no PID", genl(2, attribute(4, stats)) + exitof(MAIN), after},
      {"no STATS", genl(2, attribute(4, tid)) + exitof(MAIN), after},
      {"a PID of 2 bytes", genl(2, attribute(4, attribute(1, "\x06\x10") + stats)), {}},
      {"a PID other than the struct's",
       genl(2, attribute(4, attribute(1, bytesof(THREAD.pid + 1)) + stats)) + exitof(MAIN), after},
      {"STATS outside AGGR_PID", genl(2, tid + stats) + exitof(MAIN), after},
      {"only AGGR_TGID", genl(2, attribute(5, attribute(2, bytesof(MAIN.tgid)) + stats)), {}},
      {"an exit under a type of netlink's own", genl(2, aggrpid(THREAD), 3), {}},
  };
  for (const broken_case& t : cases) {
    EXPECT_EQ(text(parsed(t.bytes)), text(t.expected)) << t.what;
  }
}

#ifdef __linux__

// Hears exits for this test process, once; no failure, or why it cannot.
failure hearing() {
  static const failure why = hearexits();
  return why;
}

// Spends ms milliseconds of the CPU time of clock (the thread's or the process's).
void burn(clockid_t clock, int64_t ms) {
  timespec t{};
  clock_gettime(clock, &t);
  const int64_t end = t.tv_sec * 1000000000LL + t.tv_nsec + ms * 1000000;
  while (t.tv_sec * 1000000000LL + t.tv_nsec < end) {
    clock_gettime(clock, &t);
  }
}

// The monotonic clock, in microseconds.
int64_t monotonicus() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

// Waits for the child pid's end: its CPU time in microseconds, that of its
// threads and of the children it waited for.
int64_t waitcpu(pid_t pid) {
  int status = 0;
  rusage r{};
  if (wait4(pid, &status, 0, &r) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "child " << pid << " did not end well";
  }
  return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000LL + r.ru_utime.tv_usec +
         r.ru_stime.tv_usec;
}

// The records of the processes in wanted, taken as they come until each
// has its number of them (one per thread). The kernel sends a task's
// record as it exits, before its parent can wait for it, so they are
// mostly there at once; the machine's other exits come too, and once 30 s
// have passed without all of them, the test fails.
std::map<int, std::vector<taskexit>> exitsof(const std::map<int, size_t>& wanted) {
  std::map<int, std::vector<taskexit>> got;
  const auto done = [&] {
    for (const auto& [tgid, count] : wanted) {
      if (got[tgid].size() < count) {
        return false;
      }
    }
    return true;
  };
  const auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
  };
  const int64_t deadline = now() + 30000;
  for (;;) {
    std::vector<taskexit> heard;
    EXPECT_TRUE(takeexits(heard)) << "records were lost";
    for (const taskexit& e : heard) {
      if (wanted.count(e.tgid) != 0) {
        got[e.tgid].push_back(e);
      }
    }
    if (done()) {
      break;
    }
    pollfd p = {exitsfd(), POLLIN, 0};
    const int64_t left = deadline - now();
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
      ADD_FAILURE() << "not every record came within 30 s";
      break;
    }
  }
  return got;
}

// The records' CPU time is sampled at the clock's ticks, a process's
// rusage is not: on a quiet machine they agree within a few ticks per task,
// on a loaded one (a task run in slices shorter than a tick) far less, so
// that no ratio to the rusage holds whatever the load (a loaded machine
// here gave a record of 0 for a child that burnt 50 ms). What holds: no
// task is charged more ticks than passed while it lived (one more at
// most). The fields' reading is held exactly by the tests above.
TEST(RunExits, AProcessAndEachOfItsThreadsAreHeardWithTheirOwnTime) {
  if (const failure why = hearing()) {
    GTEST_SKIP() << why.why();
  }
  EXPECT_NE(fcntl(exitsfd(), F_GETFD) & FD_CLOEXEC, 0);
  const auto since = static_cast<uint64_t>(time(nullptr));
  const int64_t start_us = monotonicus();
  const pid_t single = fork();
  if (single == 0) {
    burn(CLOCK_PROCESS_CPUTIME_ID, 50);
    _exit(0);
  }
  const pid_t threaded = fork();
  if (threaded == 0) {
    std::thread a([] { burn(CLOCK_THREAD_CPUTIME_ID, 50); });
    std::thread b([] { burn(CLOCK_THREAD_CPUTIME_ID, 50); });
    a.join();
    b.join();
    _exit(0);
  }
  ASSERT_GT(single, 0);
  ASSERT_GT(threaded, 0);
  EXPECT_GT(waitcpu(single), 0);
  EXPECT_GT(waitcpu(threaded), 0);
  const auto until = static_cast<uint64_t>(time(nullptr));
  // A tick is at most 10 ms (HZ 100 or more).
  const int64_t most_us = monotonicus() - start_us + 10000;
  std::map<int, std::vector<taskexit>> got = exitsof({{single, 1}, {threaded, 3}});
  ASSERT_EQ(got[single].size(), 1U);
  const taskexit& s = got[single][0];
  EXPECT_EQ(s.tid, single);
  EXPECT_EQ(s.ppid, getpid());
  EXPECT_LE(s.user_us + s.system_us, most_us);
  EXPECT_GE(s.begin + 1, since);
  EXPECT_LE(s.begin, until + 1);

  ASSERT_EQ(got[threaded].size(), 3U);
  std::set<int> tids;
  for (const taskexit& e : got[threaded]) {
    tids.insert(e.tid);
    EXPECT_EQ(e.ppid, getpid()) << e.tid;
    EXPECT_LE(e.user_us + e.system_us, most_us) << "thread " << e.tid;
  }
  EXPECT_EQ(tids.size(), 3U);
  EXPECT_EQ(tids.count(threaded), 1U);
}

TEST(RunExits, AChildTheKernelReapsIsHeardWithItsParent) {
  if (const failure why = hearing()) {
    GTEST_SKIP() << why.why();
  }
  int pipefd[2] = {-1, -1};
  ASSERT_EQ(pipe(pipefd), 0);
  const int64_t start_us = monotonicus();
  const pid_t parent = fork();
  if (parent == 0) {
    signal(SIGCHLD, SIG_IGN);
    const pid_t child = fork();
    if (child == 0) {
      burn(CLOCK_PROCESS_CPUTIME_ID, 30);
      _exit(0);
    }
    // With SIGCHLD ignored, the wait ends (in ECHILD) once the child has ended.
    waitpid(child, nullptr, 0);
    _exit(write(pipefd[1], &child, sizeof child) == static_cast<ssize_t>(sizeof child) ? 0 : 1);
  }
  ASSERT_GT(parent, 0);
  close(pipefd[1]);
  waitcpu(parent);
  // A tick is at most 10 ms (HZ 100 or more); the child's record is
  // tick-sampled, so that under load it may be 0 (see above).
  const int64_t most_us = monotonicus() - start_us + 10000;
  pid_t child = -1;
  ASSERT_EQ(read(pipefd[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  close(pipefd[0]);
  ASSERT_GT(child, 0);
  std::map<int, std::vector<taskexit>> got = exitsof({{parent, 1}, {child, 1}});
  ASSERT_EQ(got[child].size(), 1U);
  EXPECT_EQ(got[child][0].tid, child);
  EXPECT_EQ(got[child][0].ppid, parent);
  EXPECT_LE(got[child][0].user_us + got[child][0].system_us, most_us);
  ASSERT_EQ(got[parent].size(), 1U);
  EXPECT_EQ(got[parent][0].ppid, getpid());
}

TEST(RunExits, HearingEndsAndCanStartAgain) {
  if (const failure why = hearing()) {
    GTEST_SKIP() << why.why();
  }
  endexits();
  EXPECT_EQ(exitsfd(), -1);
  std::vector<taskexit> none;
  EXPECT_FALSE(takeexits(none));
  ASSERT_EQ(hearexits().why(), "");
  ASSERT_EQ(hearexits().why(), "") << "a second call while hearing";
  const pid_t child = fork();
  if (child == 0) {
    _exit(0);
  }
  ASSERT_GT(child, 0);
  waitcpu(child);
  std::map<int, std::vector<taskexit>> got = exitsof({{child, 1}});
  ASSERT_EQ(got[child].size(), 1U);
  EXPECT_EQ(got[child][0].ppid, getpid());
}

#endif

}  // namespace

}  // namespace kelva
