// What every program shares: its messages, output delivered whole or
// reported, the failure a step returns, the checks of its files, the lines
// of its input files, and the progress line it rewrites on a terminal.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "failure/failure.h"
#include "memoryinput.h"
#include "platform/outputs.h"
#include "program/files.h"
#include "program/lines.h"
#include "program/program.h"
#include "program/progress.h"
#include "run.h"
#include "scratch.h"

namespace kelva {

namespace {

class Deliver : public writefailure {};

TEST_P(Deliver, SaysWhatCouldNotBeWrittenAndWhy) {
  const write_failure& t = GetParam();
  startprogram("kelva-x");
  FILE* err = scratchstream();  // first: the closed stream's descriptor number must stay unused
  FILE* out = failingstream(t.mode);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_FALSE(deliver(out, "For each stage\n", "the report", err));
  fclose(out);
  EXPECT_EQ(readback(err), std::string("kelva-x: cannot write the report: ") + t.reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Program, Deliver, testing::ValuesIn(WRITE_FAILURES),
                         failurename<testing::TestParamInfo<write_failure>>);

TEST(Program, DeliversTheWholeTextAndSaysNothing) {
  FILE* out = scratchstream();
  FILE* err = scratchstream();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  fputs("before\n", out);  // still buffered: it comes first
  EXPECT_TRUE(deliver(out, "4455 win 7047492 3931\n", "to standard output", err));
  EXPECT_EQ(readback(out), "before\n4455 win 7047492 3931\n");
  EXPECT_EQ(readback(err), "");
}

statustext text(const std::string& s) {
  statustext t{};
  add(t, s);
  return t;
}

TEST(StatusLine, EachLineReplacesTheLastAndClearingBlanksIt) {
  statusline s{};
  clear(s);
  EXPECT_EQ(bytes(s), "") << "nothing shown, nothing to clear";
  show(s, text("solving: 10 s"));
  EXPECT_EQ(bytes(s), "\rsolving: 10 s");
  show(s, text("solving: 9 s"));  // shorter: blanks over the rest
  EXPECT_EQ(bytes(s), "\rsolving: 9 s ");
  show(s, text("solving: 100 s"));
  EXPECT_EQ(bytes(s), "\rsolving: 100 s");
  EXPECT_EQ(s.shown, 14U);
  clear(s);
  EXPECT_EQ(bytes(s), "\r" + std::string(14, ' ') + "\r");
  EXPECT_EQ(s.shown, 0U);
  clear(s);
  EXPECT_EQ(bytes(s), "");
}

TEST(StatusLine, TextIsCutAtItsWidth) {
  statustext t{};
  add(t, "stores: ");
  add(t, uint64_t{0});
  add(t, " ");
  add(t, uint64_t{18446744073709551615U});
  EXPECT_EQ(std::string(t.text, t.length), "stores: 0 18446744073709551615");
  add(t, std::string(2 * STATUS_WIDTH, 'x'));
  EXPECT_EQ(t.length, STATUS_WIDTH);
  statusline s{};
  show(s, t);
  clear(s);
  EXPECT_EQ(bytes(s).size(), STATUS_WIDTH + 2);
}

// A failure is taken for nothing but itself: it is no text, is made of
// none, and is tested only where a condition asks for it.
static_assert(!std::is_convertible_v<failure, bool>);
static_assert(!std::is_convertible_v<failure, std::string>);
static_assert(!std::is_constructible_v<failure, std::string>);
static_assert(!std::is_constructible_v<failure, const char*>);

TEST(Failure, IsNothingOrSaysWhatWentWrong) {
  const failure none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.why(), "");
  const failure refused = failure::because("cannot read x.json: No such file or directory");
  EXPECT_TRUE(refused);
  EXPECT_EQ(refused.why(), "cannot read x.json: No such file or directory");
  // Words that say nothing still fail, and say that much.
  const failure unsaid = failure::because("");
  EXPECT_TRUE(unsaid);
  EXPECT_EQ(unsaid.why(), "failed");
}

TEST(Files, OutputsAndFilesNamedTwiceAreRefusedWithOneLine) {
  const std::string dir = scratchfolder("named");
  const std::string h = dir + "/h.jsonl";
  writefile(h, "{}\n");
  EXPECT_EQ(badfilename(""), "an empty file name");
  EXPECT_EQ(badfilename("-"), "");
  EXPECT_EQ(badfilename("-", false),
            "'-' looks like an option, not a FILE (write ./- for a file of that name)");
  EXPECT_EQ(badfilename("--wall"),
            "'--wall' looks like an option, not a FILE (write ./--wall for a file of that name)");
  EXPECT_EQ(badfilename("-1"),
            "'-1' looks like an option, not a FILE (write ./-1 for a file of that name)");
  EXPECT_EQ(badfilename("./--wall"), "");
  EXPECT_EQ(badfilename("a-b"), "");
  EXPECT_EQ(badfilename("-\x1b[2J"),
            "'-\\x1b[2J' looks like an option, not a FILE (write ./-\\x1b[2J for a file of that "
            "name)");
  // A negative number is left to the number's own check, with its range.
  for (const char* value : {"-1", "-0.5", "-.5", "5", "", "x-"}) {
    EXPECT_EQ(optionlike(value, "number"), "") << value;
  }
  for (const char* value : {"--wall", "-x", "-", "--", "-e5"}) {
    EXPECT_EQ(optionlike(value, "number"),
              "'" + std::string(value) + "' looks like an option, not a number")
        << value;
  }
  EXPECT_EQ(outputproblem(dir + "/r.json", "write the record").why(), "");
  EXPECT_EQ(outputproblem(dir, "write the record").why(),
            "cannot write the record " + dir + ": " + strerror(EISDIR));
  EXPECT_EQ(outputproblem(dir + "/none/r.json").why(),
            "cannot write " + dir + "/none/r.json: " + strerror(ENOENT));
  FILE* out = fopen((dir + "/out.txt").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  const struct {
    std::vector<std::string> inputs, outputs;
    std::string problem;
  } cases[] = {
      {{h}, {"-", dir + "/chart.svg"}, ""},
      {{h}, {"-", h}, "the input " + h + " and the output " + h + " are one file"},
      {{h},
       {"-", dir + "/./h.jsonl"},
       "the input " + h + " and the output " + dir + "/./h.jsonl are one file"},
      {{},
       {"-", dir + "/r.json", dir + "/r.json"},
       "the outputs " + dir + "/r.json and " + dir + "/r.json are one file"},
      {{}, {"-", h, "-"}, ""},  // standard output named twice: one stream
      {{},
       {"-", dir + "/out.txt"},
       "standard output and the output " + dir + "/out.txt are one file"},
      {{dir + "/out.txt"}, {"-"}, "the input " + dir + "/out.txt and standard output are one file"},
      {{}, {"", "", dir + "/r.json"}, ""},  // options not given
  };
  for (const auto& t : cases) {
    EXPECT_EQ(sameproblem(t.inputs, t.outputs, out).why(), t.problem) << t.problem;
  }
  fclose(out);
  removefolder(dir);
}

TEST(Files, DeliveringToAnOutputSaysWhatCouldNotBeWritten) {
  startprogram("kelva-x");
  const std::string dir = scratchfolder("delivered");
  outfile o;
  ASSERT_EQ(openout(o, dir + "/r.json"), 0);
  FILE* err = scratchstream();
  ASSERT_NE(err, nullptr);
  EXPECT_TRUE(deliver(o, "{}\n", "the record", err));
  EXPECT_FALSE(deliver(o, "{}\n", "the record", err));  // committed already: nothing open
  EXPECT_EQ(readback(err),
            "kelva-x: cannot write the record: " + std::string(strerror(EBADF)) + "\n");
  EXPECT_EQ(contents(dir + "/r.json"), "{}\n");
  appendfile a;
  ASSERT_EQ(openappend(a, dir + "/r.json"), 0);
  EXPECT_TRUE(deliver(a, "{}\n", "to the history", stderr));
  EXPECT_EQ(contents(dir + "/r.json"), "{}\n{}\n");
  removefolder(dir);
}

statusline wide(size_t columns) {
  statusline s{};
  s.columns = columns;
  return s;
}

// A progress line of kelva-calibrate's shape, its stores optional.
statustext runline() {
  statustext t{};
  add(t, "run 2 of 3: 50% of the work");
  const size_t from = t.length;
  add(t, " (36468473 of 72936946 stores)");
  optional(t, from);
  add(t, ", 1 s; about 1 s left; median 20000 ms, \u00b10.5%");
  return t;
}

TEST(StatusLine, FitsTheTerminalWithAColumnSpare) {
  const std::string full =
      "run 2 of 3: 50% of the work (36468473 of 72936946 stores), 1 s; about 1 s left; median "
      "20000 ms, \u00b10.5%";
  const struct {
    size_t columns;
    std::string shown;
  } cases[] = {
      {0, full},  // unknown: as long as it is
      {200, full},
      {full.size() - 1 + 1, full},  // (± takes two bytes, one column)
      {80, "run 2 of 3: 50% of the work, 1 s; about 1 s left; median 20000 ms, \u00b10.5%"},
      {60, "run 2 of 3: 50% of the work, 1 s; about 1 s left"},
      {30, "run 2 of 3: 50% of the work"},
      {10, "run 2 of "},  // no clause fits: cut
      {1, ""},
  };
  for (const auto& t : cases) {
    statusline s = wide(t.columns);
    show(s, runline());
    EXPECT_EQ(bytes(s), "\r" + t.shown) << t.columns;
    EXPECT_EQ(s.shown, columnsof(t.shown)) << t.columns;
    if (t.columns > 0) {
      EXPECT_LT(s.shown, t.columns) << t.columns;
    }
  }
  // A cut never splits a character.
  statustext signs{};
  add(signs, "\u00b1\u00b1\u00b1\u00b1");
  statusline s = wide(3);
  show(s, signs);
  EXPECT_EQ(bytes(s), "\r\u00b1\u00b1");
}

TEST(StatusLine, ANarrowerTerminalGetsNoBlanksBeyondItsWidth) {
  statusline s = wide(80);
  show(s, runline());
  const size_t before = s.shown;
  ASSERT_GT(before, 60U);
  // The terminal is 40 columns now: the line is drawn again within 39, its
  // blanks too (a terminal that keeps the longer line cuts it at 40).
  s.columns = 40;
  redraw(s);
  const std::string fitted = "run 2 of 3: 50% of the work, 1 s";
  EXPECT_EQ(bytes(s), "\r" + fitted + std::string(39 - fitted.size(), ' '));
  s.columns = 20;
  statustext t{};
  add(t, "run 2");
  show(s, t);
  EXPECT_EQ(bytes(s), "\rrun 2" + std::string(19 - 5, ' '));
  // And cleared within its width.
  s.columns = 4;
  clear(s);
  EXPECT_EQ(bytes(s), "\r   \r");
  redraw(s);
  EXPECT_EQ(bytes(s), "") << "nothing to draw again once cleared";
}

struct lines {
  std::vector<std::string> read;
  std::vector<long> numbers;
  linestop stop;
  std::string why;
};

lines readlines(linereader& in) {
  lines r{{}, {}, linestop::none, ""};
  std::string line;
  while (nextline(in, line)) {
    r.read.push_back(line);
    r.numbers.push_back(in.number);
  }
  r.stop = in.stop;
  r.why = whystopped(in, "h.jsonl").why();
  return r;
}

TEST(FileLines, AreTheFilesLinesWithTheirNumbers) {
  using strings = std::vector<std::string>;
  const struct {
    const char* name;
    std::string data;
    strings expected;
  } cases[] = {
      {"LF", "{\"a\":1}\n{\"b\":2}\n", {"{\"a\":1}", "{\"b\":2}"}},
      {"CRLF", "{\"a\":1}\r\n{\"b\":2}\r\n", {"{\"a\":1}", "{\"b\":2}"}},
      {"a CR alone is in its line", "a\rb\n", {"a\rb"}},
      {"a CR at the end of the input ends it", "a\r", {"a"}},
      {"blanks stay", "  a \n\n", {"  a ", ""}},
      {"the last line needs no line end", "a\nb", {"a", "b"}},
  };
  for (const auto& t : cases) {
    for (const size_t chunk : {1, 2, 4096}) {
      memoryinput m{t.data, chunk};
      linereader in{};
      in.source = {readmemory, &m};
      const lines r = readlines(in);
      EXPECT_EQ(r.read, t.expected) << t.name << ", reads of " << chunk;
      EXPECT_EQ(r.stop, linestop::end) << t.name;
      EXPECT_EQ(r.why, "") << t.name;
      for (size_t k = 0; k < r.numbers.size(); k++) {
        EXPECT_EQ(r.numbers[k], static_cast<long>(k + 1)) << t.name;
      }
    }
  }
}

TEST(FileLines, StopAtALineTooLongANulByteOrAFailedRead) {
  const struct {
    const char* name;
    std::string data;
    int failwith;
    std::vector<std::string> before;  // the lines read before it stopped
    linestop stop;
    const char* why;
  } cases[] = {
      {"too long",
       "0123456789\r\nabcdefghijk\nx\n",
       0,
       {"0123456789"},
       linestop::toolong,
       "h.jsonl: line 2: longer than 10 bytes"},
      {"a NUL byte",
       std::string("ab\ncd\nx\0y\n", 10),
       0,
       {"ab", "cd"},
       linestop::binary,
       "h.jsonl: line 3: a NUL byte (not text)"},
      {"a failed read", "ab\ncd", EIO, {"ab"}, linestop::failed, nullptr},
  };
  for (const auto& t : cases) {
    memoryinput m{t.data, 3, t.failwith};
    linereader in{};
    in.source = {readmemory, &m};
    in.longest = 10;
    const lines r = readlines(in);
    EXPECT_EQ(r.read, t.before) << t.name;
    EXPECT_EQ(r.stop, t.stop) << t.name;
    EXPECT_EQ(r.why,
              t.why != nullptr ? t.why : "cannot read h.jsonl: " + std::string(strerror(EIO)))
        << t.name;
    std::string line;
    EXPECT_FALSE(nextline(in, line)) << t.name << ": stopped stays stopped";
  }
}

// A line's bytes are taken a run at a time from what a read gave, and a
// byte at a time where a read gives one: random text of line ends, CRs,
// NULs and blanks between runs of letters, read under every setting, reads
// the same lines (numbers, cuts, where it stopped and why) in reads of any
// size as in reads of one byte.
TEST(FileLines, ReadsOfAnySizeGiveTheLinesOfReadsOfOneByte) {
  struct read {
    std::vector<std::string> lines;
    std::vector<long> numbers;
    std::vector<bool> cuts;
    linestop stop;
    std::string why;
    bool operator==(const read& o) const {
      return lines == o.lines && numbers == o.numbers && cuts == o.cuts && stop == o.stop &&
             why == o.why;
    }
  };
  const auto readall = [](const std::string& data, size_t chunk, const linereader& settings) {
    memoryinput m{data, chunk};
    linereader in = settings;
    in.source = {readmemory, &m};
    read r{{}, {}, {}, linestop::none, ""};
    std::string line;
    while (nextline(in, line)) {
      r.lines.push_back(line);
      r.numbers.push_back(in.number);
      r.cuts.push_back(in.cut);
    }
    r.stop = in.stop;
    r.why = whystopped(in, "h.jsonl").why();
    return r;
  };
  std::mt19937 random(11);  // NOLINT(cert-msc32-c,cert-msc51-cpp): seeded on purpose
  const std::string pieces[] = {"\n", "\r", "\r\n", std::string(1, '\0'), " ", "\t", "ab", "x"};
  // How often each way of ending came up, and a cut line, so each is tried.
  int ends = 0;
  int toolong = 0;
  int binary = 0;
  int cuts = 0;
  for (int trial = 0; trial < 400; trial++) {
    std::string data;
    const auto parts = static_cast<int>(random() % 40);
    for (int k = 0; k < parts; k++) {
      data += random() % 4 == 0 ? std::string(random() % 60, 'q')
                                : pieces[random() % std::size(pieces)];
    }
    linereader settings{};
    settings.keep = std::vector<size_t>{3, 16, LONGEST_LINE}[random() % 3];
    settings.longest = std::vector<size_t>{0, 12, 50, LONGEST_LINE}[random() % 4];
    settings.textonly = random() % 2 == 0;
    settings.crends = random() % 2 == 0;
    settings.skipblanks = random() % 2 == 0;
    const read bytewise = readall(data, 1, settings);
    ends += bytewise.stop == linestop::end ? 1 : 0;
    toolong += bytewise.stop == linestop::toolong ? 1 : 0;
    binary += bytewise.stop == linestop::binary ? 1 : 0;
    cuts += static_cast<int>(std::count(bytewise.cuts.begin(), bytewise.cuts.end(), true));
    for (const size_t chunk : {2, 7, 4096}) {
      EXPECT_TRUE(readall(data, chunk, settings) == bytewise)
          << "trial " << trial << ", reads of " << chunk;
    }
  }
  EXPECT_GT(ends, 0);
  EXPECT_GT(toolong, 0);
  EXPECT_GT(binary, 0);
  EXPECT_GT(cuts, 0);
}

// An endless source of one byte, or of random bytes, that counts what it
// gave.
struct endless {
  int byte;  // -1 for random bytes
  size_t given = 0;
  std::mt19937 random{7};  // NOLINT(cert-msc32-c,cert-msc51-cpp): seeded on purpose
};

long readendless(void* context, char* buf, size_t size) {
  auto& e = *static_cast<endless*>(context);
  for (size_t k = 0; k < size; k++) {
    buf[k] = static_cast<char>(e.byte >= 0 ? e.byte : static_cast<int>(e.random() & 0xFF));
  }
  e.given += size;
  return static_cast<long>(size);
}

TEST(FileLines, EndlessInputCostsALineAtMost) {
  const struct {
    const char* name;
    int byte;
    linestop stop;
  } cases[] = {
      {"a line that never ends", 'x', linestop::toolong},
      {"zeros", 0, linestop::binary},
      {"random bytes", -1, linestop::binary},
  };
  for (const auto& t : cases) {
    endless e{t.byte};
    linereader in{};
    in.source = {readendless, &e};
    const lines r = readlines(in);
    EXPECT_EQ(r.stop, t.stop) << t.name;
    EXPECT_LE(e.given, LONGEST_LINE + sizeof in.buf) << t.name;
  }
}

TEST(FileLines, EndlessFilesEndInOneLineNamingThem) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no /dev/zero, /dev/urandom or FIFOs";
#else
  signal(SIGPIPE, SIG_IGN);  // the FIFO's writer sees its reader go as an error
  const std::string dir = scratchfolder("endless");
  // A file larger than any line, of text that never ends a line.
  const std::string junk = dir + "/junk";
  writefile(junk, std::string(4 * LONGEST_LINE, 'j'));
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&fifo] {
    const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string chunk(4096, 'f');
    while (fd >= 0 && write(fd, chunk.data(), chunk.size()) > 0) {
    }
    close(fd);
  });
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {"/dev/zero", "/dev/zero: line 1: a NUL byte (not text)"},
      {"/dev/urandom", ""},  // a NUL byte, on whichever line has the first
      {junk, junk + ": line 1: longer than 262144 bytes"},
      {fifo, fifo + ": line 1: longer than 262144 bytes"},
      {dir, "cannot read " + dir + ": " + strerror(EISDIR)},
      {dir + "/none", ""},
  };
  for (const auto& t : cases) {
    filelines f;
    const int error = openlines(f, t.path);
    if (t.path == dir + "/none") {
      EXPECT_EQ(error, ENOENT);
      continue;
    }
    ASSERT_EQ(error, 0) << t.path;
    std::string line;
    while (nextline(f.in, line)) {
    }
    const std::string why = whystopped(f.in, t.path).why();
    if (t.why.empty()) {
      EXPECT_EQ(f.in.stop, linestop::binary) << t.path;
      EXPECT_EQ(why.rfind(t.path + ": line ", 0), 0U) << why;
    } else {
      EXPECT_EQ(why, t.why);
    }
  }
  writer.join();
  removefolder(dir);
#endif
}

}  // namespace

}  // namespace kelva
