// Text from records on a screen and in tables: each hostile input and what
// shown(), a Markdown cell and a CSV field make of it, tables that keep a
// line a row whatever their cells hold, and lines broken to a width.
#include "comparison/texttable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program/text.h"
#include "program/widths.h"
#include "python.h"

namespace kelva {

namespace {

// The Markdown and CSV forms build on the shown() text: an ESC byte is first written out as \x1b,
// then Markdown doubles that backslash, while CSV leaves it alone.
struct escape_case {
  const char* what;
  std::string input;
  std::string text;  // shown(), as a text table's cell has it
  std::string markdown;
  std::string csv;
};

std::vector<escape_case> cases() {
  return {
      {"clear screen", "\x1b[2J", R"(\x1b[2J)", R"(\\x1b\[2J)", R"(\x1b[2J)"},
      {"OSC title", "\x1b]0;owned\x07", R"(\x1b]0;owned\x07)", R"(\\x1b\]0;owned\\x07)",
       R"("\x1b]0;owned\x07")"},
      {"carriage return", "abc\rxyz", R"(abc\rxyz)", R"(abc\\rxyz)", R"(abc\rxyz)"},
      {"backspace", "ab\bc", R"(ab\x08c)", R"(ab\\x08c)", R"(ab\x08c)"},
      {"DEL", "a\x7f", R"(a\x7f)", R"(a\\x7f)", R"(a\x7f)"},
      {"C1 CSI",
       "\xc2\x9b"
       "2J",
       R"(\u009b2J)", R"(\\u009b2J)", R"(\u009b2J)"},
      {"8-bit CSI, not UTF-8",
       "\x9b"
       "2J",
       R"(\x9b2J)", R"(\\x9b2J)", R"(\x9b2J)"},
      {"newline", "two\nlines", R"(two\nlines)", R"(two\\nlines)", R"(two\nlines)"},
      {"tab", "a\tb", R"(a\tb)", R"(a\\tb)", R"(a\tb)"},
      {"NUL", std::string("a\0b", 3), R"(a\x00b)", R"(a\\x00b)", R"(a\x00b)"},
      {"not UTF-8", "\xff\xfe", R"(\xff\xfe)", R"(\\xff\\xfe)", R"(\xff\xfe)"},
      {"overlong", "\xc0\xaf", R"(\xc0\xaf)", R"(\\xc0\\xaf)", R"(\xc0\xaf)"},
      {"surrogate", "\xed\xa0\x80", R"(\xed\xa0\x80)", R"(\\xed\\xa0\\x80)", R"(\xed\xa0\x80)"},
      {"cut sequence", "ab\xe2\x82", R"(ab\xe2\x82)", R"(ab\\xe2\\x82)", R"(ab\xe2\x82)"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", R"(\xf4\x90\x80\x80)", R"(\\xf4\\x90\\x80\\x80)",
       R"(\xf4\x90\x80\x80)"},
      // NOLINTNEXTLINE(misc-misleading-bidirectional): the override is what is tested
      {"right-to-left override", "a\xe2\x80\xae\x62", R"(a\u202eb)", R"(a\\u202eb)", R"(a\u202eb)"},
      {"line separator",
       "a\xe2\x80\xa8"
       "b",
       R"(a\u2028b)", R"(a\\u2028b)", R"(a\u2028b)"},
      {"UTF-8 kept", "Zürich 東京", "Zürich 東京", "Zürich 東京", "Zürich 東京"},
      {"HTML", "<script>alert(1)</script>", "<script>alert(1)</script>",
       R"(\<script\>alert(1)\</script\>)", "<script>alert(1)</script>"},
      {"emphasis and code", "*bold* _em_ `code`", "*bold* _em_ `code`",
       R"(\*bold\* \_em\_ \`code\`)", "*bold* _em_ `code`"},
      {"underscores in a word", "linux-x86_64 snake_case a__b", "linux-x86_64 snake_case a__b",
       "linux-x86_64 snake_case a__b", "linux-x86_64 snake_case a__b"},
      {"underscores at a word's edge", "__init__ _x", "__init__ _x", R"(\_\_init\_\_ \_x)",
       "__init__ _x"},
      {"link and cell", "[link](http://x) a|b", "[link](http://x) a|b",
       R"(\[link\](http://x) a\|b)", "[link](http://x) a|b"},
      {"entity, strike, math, heading", "&amp; ~~s~~ $x$ #1", "&amp; ~~s~~ $x$ #1",
       R"(\&amp; \~\~s\~\~ \$x\$ \#1)", R"("&amp; ~~s~~ $x$ #1")"},
      {"list item", "- item", "- item", R"(\- item)", "'- item"},
      {"ordered list", "1. first", "1. first", R"(1\. first)", "1. first"},
      {"leading blanks", "  indented", "  indented", "&#32;&#32;indented", R"("  indented")"},
      {"formula", "=1+2", "=1+2", R"(\=1+2)", "'=1+2"},
      {"plus", "+1", "+1", R"(\+1)", "'+1"},
      {"negative number", "-1.5", "-1.5", R"(\-1.5)", "-1.5"},
      {"negative exponent", "-2e3", "-2e3", R"(\-2e3)", "-2e3"},
      {"not a number", "-1.5.2", "-1.5.2", R"(\-1.5.2)", "'-1.5.2"},
      {"at", "@SUM(A1)", "@SUM(A1)", "@SUM(A1)", "'@SUM(A1)"},
      {"tab first", "\t=1", R"(\t=1)", R"(\\t=1)", R"(\t=1)"},
      {"carriage return first", "\r=1", R"(\r=1)", R"(\\r=1)", R"(\r=1)"},
      {"formula with quotes", R"(=HYPERLINK("http://x","y"))", R"(=HYPERLINK("http://x","y"))",
       R"(\=HYPERLINK("http://x","y"))", R"csv("'=HYPERLINK(""http://x"",""y"")")csv"},
      {"comma", "a,b", "a,b", "a,b", R"("a,b")"},
      {"quotes", R"(say "hi")", R"(say "hi")", R"(say "hi")", R"("say ""hi""")"},
      {"backslashes", R"(C:\records\a.json)", R"(C:\records\a.json)", R"(C:\\records\\a.json)",
       R"(C:\records\a.json)"},
      {"plain", "AMD EPYC 7763 64-Core Processor", "AMD EPYC 7763 64-Core Processor",
       "AMD EPYC 7763 64-Core Processor", "AMD EPYC 7763 64-Core Processor"},
      {"a time", "2026-12-01T09:00:00Z", "2026-12-01T09:00:00Z", "2026-12-01T09:00:00Z",
       "2026-12-01T09:00:00Z"},
      {"empty", "", "", "", ""},
  };
}

// Nothing a terminal acts on: no C0 control, no DEL, no C1 (as UTF-8 or as
// a byte), valid UTF-8.
bool safe(const std::string& s) {
  for (size_t k = 0; k < s.size(); k++) {
    const auto c = static_cast<unsigned char>(s[k]);
    // U+0080 to U+009F are 0xC2 and a second byte below 0xA0 in UTF-8, so c2 9b is caught here and
    // c2 a0 is not. A 0xC2 at the very end is left to the comparison with shown().
    if (c < 0x20 || c == 0x7f ||
        (c == 0xc2 && k + 1 < s.size() && static_cast<unsigned char>(s[k + 1]) < 0xa0)) {
      return false;
    }
  }
  // This works on text already written out because shown() does not escape backslashes: the four
  // characters \x1b come back unchanged.
  return shown(s) == s;  // shown() keeps valid, harmless text as it is
}

TEST(TextTable, EachHostileInputShownInEachFormat) {
  for (const escape_case& t : cases()) {
    EXPECT_EQ(shown(t.input), t.text) << t.what;
    EXPECT_EQ(markdowntext(t.input), t.markdown) << t.what;
    EXPECT_EQ(csvfield(t.input), t.csv) << t.what;
    // Checked apart from the expected strings, so a control character wrongly written into the
    // list of cases would fail too.
    for (const std::string& out : {shown(t.input), markdowntext(t.input), csvfield(t.input)}) {
      EXPECT_TRUE(safe(out)) << t.what << ": " << out;
    }
  }
}

TEST(TextTable, AHostileCellNeverBreaksARow) {
  // The last member says for each column whether it is aligned to the right.
  const texttable t{
      {"name", "ms"}, {{"two\nlines \x1b[2J", "1"}, {"東京", "5"}, {"abcd|e", "6"}}, {false, true}};
  // The first column is as wide as its longest cell once written out, 18 columns, and two blanks
  // follow it. 東京 fills 4 of the 18, so 14 blanks of padding, the gap of 2 and one more for the
  // right alignment come before its 5.
  EXPECT_EQ(astext(t),
            "name                ms\n"
            "two\\nlines \\x1b[2J   1\n"
            "東京                 5\n"
            "abcd|e               6\n");
  // The bar inside abcd|e needs its backslash, or the row would have three cells. Backslashes are
  // doubled once more here by the C++ literal.
  EXPECT_EQ(asmarkdown(t),
            "| name | ms |\n"
            "| --- | ---: |\n"
            "| two\\\\nlines \\\\x1b\\[2J | 1 |\n"
            "| 東京 | 5 |\n"
            "| abcd\\|e | 6 |\n");
  // Rows end in CR LF. The cell with a newline needs no quotes, since the newline is already
  // written out as two characters.
  EXPECT_EQ(ascsv(t), "name,ms\r\ntwo\\nlines \\x1b[2J,1\r\n東京,5\r\nabcd|e,6\r\n");
}

TEST(TextTable, WideCharactersTakeTwoColumns) {
  // Columns are neither bytes nor code points: 東京 is six bytes, two code points and four columns.
  EXPECT_EQ(columns("abcd"), 4U);
  EXPECT_EQ(columns("東京"), 4U);
  EXPECT_EQ(columns("e\xcc\x81"), 1U) << "e and a combining acute accent";
  EXPECT_EQ(columns("\xf0\x9f\x9a\x80"), 2U) << "U+1F680, a rocket";
  // The literal is split because the b would otherwise be read as a further hex digit of \x8b.
  EXPECT_EQ(columns("a\xe2\x80\x8b"
                    "b"),
            2U)
      << "a zero width space between";
  const texttable t{{"a", "b"}, {{"東京", "x"}, {"abcd", "y"}}, {}};
  // Both cells are four columns wide, so x and y line up. Padding by bytes would count 東京 as six.
  EXPECT_EQ(astext(t), "a     b\n東京  x\nabcd  y\n");
}

// Lines broken to a width, each case exactly: at the last blank, at a
// clause's end, with the hanging indent of an indented line, a word cut,
// wide characters and a combining mark kept whole.
TEST(TextTable, LinesFittedToAWidth) {
  // At width 20 "alpha beta," ends at column 11, past half the line, so the break comes there
  // although "gamma" would still fit. "ab," ends at column 3 and is passed over for the last
  // blank. A continuation is indented four columns more than its line, which leaves 16 letters of
  // the cut word on its first line.
  const struct {
    const char* what;
    size_t width;
    std::string text, fitted;
  } cases[] = {
      {"within the width", 20, "short line\n\nanother\n", "short line\n\nanother\n"},
      {"exactly the width", 20, "12345678901234567890\n", "12345678901234567890\n"},
      {"at the last blank", 20, "one two three four five six\n",
       "one two three four\n    five six\n"},
      {"a clause's end past half the line", 20, "alpha beta, gamma delta epsilon\n",
       "alpha beta,\n    gamma delta\n    epsilon\n"},
      {"a clause's end too early", 20, "ab, cd ef gh ij kl mn op\n",
       "ab, cd ef gh ij kl\n    mn op\n"},
      {"an indented line", 20, "  notes: aaaa bbbb cccc dddd\n",
       "  notes: aaaa bbbb\n      cccc dddd\n"},
      {"the blanks at a break dropped", 20, "aaaaaaaaaa      bbbbbbbbbb\n",
       "aaaaaaaaaa\n    bbbbbbbbbb\n"},
      {"a word cut", 20, "x abcdefghijklmnopqrstuvwxyz\n",
       "x\n    abcdefghijklmnop\n    qrstuvwxyz\n"},
      {"wide characters whole", 21, "東京東京東京東京東京東京\n",
       "東京東京東京東京東京\n    東京\n"},
      {"a combining mark with its letter", 20, "abcdefghijklmnopqrse\xcc\x81xyz\n",
       "abcdefghijklmnopqrse\xcc\x81\n    xyz\n"},
      {"the indent at most half the width", 20, "            aaa bbb ccc\n",
       "            aaa bbb\n          ccc\n"},
      {"a line end added to the last line", 20, "one two three four five",
       "one two three four\n    five\n"},
  };
  // Twelve wide characters at width 21 break after the tenth, with one column left empty, as an
  // eleventh would end at column 22. The accent after the twentieth letter takes no column and
  // stays on that line. A line indented by 12 would continue at 16, but half the width caps that
  // at 10.
  for (const auto& t : cases) {
    EXPECT_EQ(fitted(t.text, t.width), t.fitted) << t.what;
  }
}

// Whatever the words, blanks and widths: every line within the width, the
// text's characters all there in their order, and each continuation
// indented as the rule says.
TEST(TextTable, FittedLinesKeepEveryCharacter) {
  std::mt19937 random(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same texts every run
  // The pieces mix wide and accented characters, clause ends and a word of 37 letters, which has
  // to be cut at the narrower widths.
  const std::vector<std::string> pieces = {"a",     "bc",      "defgh",    "東京",
                                           "é",     "x86_64,", "ms;",      "1.5",
                                           "(95%)", "-",       "\\x1b[2J", std::string(37, 'w')};
  for (int trial = 0; trial < 2000; trial++) {
    // Widths run from 8 to 80. Below 20 the cap on the indent can come into play, as the leading
    // blanks go up to 6.
    const size_t width = 8 + random() % 73;
    std::string text;
    const int lines = 1 + static_cast<int>(random() % 4);
    for (int l = 0; l < lines; l++) {
      text += std::string(random() % 7, ' ');
      const int words = static_cast<int>(random() % 30);
      for (int w = 0; w < words; w++) {
        text += pieces[random() % pieces.size()] + std::string(1 + random() % 3, ' ');
      }
      // A last word on each line means that no given line is blank or ends in blanks, so the
      // search for its first character succeeds and each broken line should have a last character
      // to look at.
      text += "end\n";
    }
    const std::string out = fitted(text, width);
    // Breaking drops blanks and adds indents, so only the other bytes can be compared. Going byte
    // by byte is fine, since no byte of a longer UTF-8 sequence equals a blank.
    const auto inked = [](const std::string& l) {
      std::string ink;
      for (const char c : l) {
        ink += c == ' ' ? "" : std::string(1, c);
      }
      return ink;
    };
    // Each given line, from the lines it was broken into.
    std::istringstream given(text);
    std::istringstream broken(out);
    for (std::string original; std::getline(given, original);) {
      const size_t lead = original.find_first_not_of(' ');
      const std::string ink = inked(original);
      std::string kept;
      // Takes broken lines until they hold as many inked bytes as the given line. If fitted() lost
      // a character, the loop runs on into the next line's text and the comparison after it fails,
      // or the lines run out and the assertion stops the test.
      for (bool first = true; kept.size() < ink.size(); first = false) {
        std::string line;
        ASSERT_TRUE(std::getline(broken, line)) << "width " << width << ":\n" << out;
        EXPECT_LE(columns(line), width) << "width " << width << ":\n" << out;
        // With 5 leading blanks at width 14, the first line keeps its 5 and the continuations get
        // 7, since 5 + 4 is above half the width.
        EXPECT_EQ(line.find_first_not_of(' '), first ? lead : std::min(lead + 4, width / 2))
            << line << "\nof\n"
            << out;
        EXPECT_NE(line.back(), ' ') << line;
        kept += inked(line);
      }
      EXPECT_EQ(kept, ink) << "of\n" << text << "as\n" << out;
    }
    // Text left over here would be lines that fitted() added beyond those given.
    std::string more;
    EXPECT_FALSE(std::getline(broken, more)) << more;
  }
}

// UTF-8 of a code point.
std::string utf8(char32_t c) {
  // Each continuation byte carries six bits and the first byte the rest: U+202E splits into 2, 0
  // and 0x2E, giving e2 80 ae. Surrogates are encoded like other values, and it is for the caller
  // to leave them out.
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// Every code point's columns as Unicode's data has them: the rules of
// program/widths.py, which made the tables, on Python's own unicodedata,
// against the tables and their search, over the whole range (but the
// surrogates and what shown() writes out: controls and the like).
TEST(TextTable, TheColumnsOfEveryCodePointAreUnicodes) {
  if (const char* why = cannotrun("unicodedata")) {
    GTEST_SKIP() << why;
  }
  int status = 0;
  // The script prints its Unicode version, then a code point and a width only where the width
  // changes, which shortens over a million values to a list of runs. The first run starts at 0,
  // because last begins as None. The directory that holds widths.py is passed as the argument.
  const std::string runs = python(
      "import sys, unicodedata\n"
      "sys.path.insert(0, sys.argv[1])\n"
      "import widths\n"
      "print(unicodedata.unidata_version)\n"
      "last = None\n"
      "for c in range(0x110000):\n"
      "    w = widths.width(c)\n"
      "    if w != last:\n"
      "        print(c, w)\n"
      "        last = w\n",
      {KELVA_TEST_DATA "/../../program"}, status);
  ASSERT_EQ(status, 0) << runs;
  std::istringstream in(runs);
  std::string version;
  in >> version;
  // Widths can differ between Unicode versions, so another version is a reason to skip, not a
  // failure of the tables.
  if (version != WIDTHS_UNICODE) {
    GTEST_SKIP() << "this Python's Unicode is " << version << ", the tables' " << WIDTHS_UNICODE;
  }
  std::vector<std::pair<char32_t, size_t>> changes;
  // Read as uint32_t, which a stream parses as a number, and then stored as a code point.
  for (uint32_t c = 0, w = 0; in >> c >> w;) {
    changes.emplace_back(c, w);
  }
  // The loop below reads changes[k] from its first step on, so there must be at least one run.
  ASSERT_FALSE(changes.empty());
  size_t k = 0;
  size_t wrong = 0;
  for (char32_t c = 0; c < 0x110000; c++) {
    // Code points and runs both ascend, so k only moves forward and stays on the last run that
    // starts at or before c.
    while (k + 1 < changes.size() && changes[k + 1].first <= c) {
      k++;
    }
    const std::string text = utf8(c);
    // Text that shown() would rewrite does not reach a screen in this form, so its width does not
    // matter.
    if ((c >= 0xD800 && c <= 0xDFFF) || shown(text) != text) {
      continue;
    }
    // The count goes up only on a mismatch, since && evaluates it last. The first ten are reported
    // one by one and the rest show only in the total below.
    if (columns(text) != changes[k].second && wrong++ < 10) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c) << ": " << columns(text)
                    << " columns, Unicode's " << changes[k].second;
    }
  }
  EXPECT_EQ(wrong, 0U);
}

}  // namespace

}  // namespace kelva
