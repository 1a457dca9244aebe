// What every program shares: its messages, output delivered whole or
// reported, and the progress line it rewrites on a terminal.
#include "program/program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "program/progress.h"
#include "run.h"

namespace {

// A name of its own for the shared fixture, so that these cases are listed under Deliver.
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
  // Written to the stream, not through deliver(), so the test also covers the order of earlier
  // output.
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
  // The old line has 13 characters and the new one 12, so one blank covers the leftover "s".
  EXPECT_EQ(bytes(s), "\rsolving: 9 s ");
  show(s, text("solving: 100 s"));
  EXPECT_EQ(bytes(s), "\rsolving: 100 s");
  EXPECT_EQ(s.shown, 14U);
  clear(s);
  // Blanks over the 14 characters shown, between two carriage returns: the second puts the cursor
  // back at the start of the line.
  EXPECT_EQ(bytes(s), "\r" + std::string(14, ' ') + "\r");
  EXPECT_EQ(s.shown, 0U);
  clear(s);
  // With shown back at 0, a second clear writes nothing.
  EXPECT_EQ(bytes(s), "");
}

TEST(StatusLine, TextIsCutAtItsWidth) {
  statustext t{};
  add(t, "stores: ");
  add(t, uint64_t{0});
  add(t, " ");
  // The largest 64-bit value, 20 digits: the text is 30 characters long by now and must still fit
  // uncut.
  add(t, uint64_t{18446744073709551615U});
  EXPECT_EQ(std::string(t.text, t.length), "stores: 0 18446744073709551615");
  // Twice the width overflows whatever room is left, so the length must stop exactly at
  // STATUS_WIDTH.
  add(t, std::string(2 * STATUS_WIDTH, 'x'));
  EXPECT_EQ(t.length, STATUS_WIDTH);
  statusline s{};
  show(s, t);
  clear(s);
  // A full-width line clears to STATUS_WIDTH blanks and the two carriage returns around them.
  EXPECT_EQ(bytes(s).size(), STATUS_WIDTH + 2);
}

}  // namespace
