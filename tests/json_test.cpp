// The strict reading that every kind of record shares: the bounded parse
// and what it says of a text that is no record of its kind, the walk that
// refuses whatever no field took and names each refusal by its path, and
// the whole numbers a record may write in any of their forms.
#include "records/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "program/program.h"

namespace kelva {

namespace {

using json = nlohmann::ordered_json;

// A kind of record small enough to nest four levels and no more:
// {"schema_version": 1, "program": "tiny", "a": {"b": [{"c": 1}]}}, with
// "d", a text, that a reader may leave out.
constexpr recordkind TINY = {
    "a tiny text", "a tiny record", 4, 2, "other", "an other record, not tiny"};

// A reader can refuse in two ways: throw refused while walking, or return a failure once the walk
// is done. Both come out of readwith with "not a tiny record: " in front, so the messages here
// start with the field's path.
failure readtiny(const std::string& text) {
  return readwith<walk>(text, TINY, [](walk& w) {
    // c is declared outside the walk because the check after it needs the value: 7 is within 1 to
    // 9, passes the walk and is refused only at the end.
    int64_t c = 0;
    w.root([&] {
      w.take("schema_version");
      w.take("program");
      // has looks at a field without taking it. Throwing here gives the old field its own message;
      // otherwise the walk would refuse it as a field no one took.
      if (w.has("old")) {
        throw refused{w.path("old") + ": not a field of a version 1 record"};
      }
      // Inside enter, take and path refer to the entered object, which yields names such as
      // a.b[1].c. A value that is not an object is refused, and so is a field the lambda leaves
      // untaken.
      w.enter(w.take("a"), w.path("a"), [&] {
        const json& b = w.take("b");
        // An empty list is accepted and leaves c at 0. With several items c ends as the last one's
        // value, so the check after the walk sees that one alone.
        for (size_t k = 0; k < b.size(); k++) {
          w.enter(b[k], w.path("b") + "[" + std::to_string(k) + "]", [&] {
            if (!wholenumber(w.take("c"), 1, 9, c)) {
              throw refused{w.path("c") + ": not a whole number from 1 to 9"};
            }
          });
        }
      });
      // The true marks a field that may be absent. A missing d and a null d both get past the test
      // below, while a value of another kind, such as 5, is refused.
      const json& d = w.take("d", true);
      if (!d.is_null() && !d.is_string()) {
        throw refused{w.path("d") + ": not a text"};
      }
    });
    // A check of what was read, once it all is.
    return c == 7 ? failure::because("a.b: 7 does not follow from the rest") : failure();
  });
}

// The cases also fix the order of the checks. Depth comes before syntax, so five open brackets are
// too deep and not merely broken. The program comes before the version, so the other program's
// record is named as such despite its version 99. A line number is given for the text of three
// lines, but not where the only line end is the last character.
TEST(JsonRead, EachRefusalNamesItsFieldAndWhatTheTextIsNot) {
  const std::string head = R"({"schema_version": 1, "program": "tiny", )";
  // Depth counts braces and brackets outside texts: the root, a, b and its item make 4, and a list
  // as c makes 5. The count must follow escapes to know where a text ends: after an escaped quote
  // the brackets are still text, while two backslashes are one escaped backslash, so the next
  // quote closes the text.
  const struct {
    const char* name;
    std::string text;
    std::string why;
  } cases[] = {
      {"a record", head + R"("a": {"b": [{"c": 1}, {"c": 2}]}})", ""},
      {"with the field it may leave out", head + R"("a": {"b": []}, "d": "x"})", ""},
      {"that field null", head + R"("a": {"b": []}, "d": null})", ""},
      {"a field missing from a list's object", head + R"("a": {"b": [{"c": 1}, {}]}})",
       "not a tiny record: a.b[1].c: missing"},
      {"a field no one took, in a list's object", head + R"("a": {"b": [{"c": 1, "e": 2}]}})",
       "not a tiny record: a.b[0].e: not a field of the record"},
      {"a field no one took, at the root", head + R"("a": {"b": []}, "z": 0})",
       "not a tiny record: z: not a field of the record"},
      {"a field the reader looks for but does not take", head + R"("a": {"b": []}, "old": 0})",
       "not a tiny record: old: not a field of a version 1 record"},
      {"an object that is a list", head + R"("a": []})", "not a tiny record: a: not an object"},
      {"a list's item that is no object", head + R"("a": {"b": [3]}})",
       "not a tiny record: a.b[0]: not an object"},
      {"a root that is a list", "[1]", "not a tiny record: the record: not an object"},
      {"a root that is a number", "5", "not a tiny record: the record: not an object"},
      {"the reader's own refusal", head + R"("a": {"b": []}, "d": 5})",
       "not a tiny record: d: not a text"},
      {"what the reader finds after the walk", head + R"("a": {"b": [{"c": 7}]}})",
       "not a tiny record: a.b: 7 does not follow from the rest"},
      {"another program's record", R"({"program": "other", "schema_version": 99})",
       "an other record, not tiny"},
      {"a later version", R"({"schema_version": 3, "program": "tiny"})",
       std::string("a tiny text of schema version 3; this ") + programname() +
           " reads versions 1 to 2"},
      {"the latest version, written as a fraction", R"({"schema_version": 2.0, "program": "tiny",
          "a": {"b": []}})",
       ""},
      {"nested as deep as it may", head + R"("a": {"b": [{"c": 1}]}, "d": "[[[{{{"})", ""},
      {"nested one level deeper", head + R"("a": {"b": [{"c": [1]}]}})",
       "not a tiny text: nested deeper than 4 levels"},
      {"too deep, and not JSON after it", "[[[[[", "not a tiny text: nested deeper than 4 levels"},
      {"brackets in a text with an escaped quote", head + R"("a": {"b": []}, "d": "\"[[[[[\""})",
       ""},
      {"too deep after a text that ends in a backslash",
       head + R"("d": "\\", "a": {"b": [{"c": [1]}]}})",
       "not a tiny text: nested deeper than 4 levels"},
      {"a number beyond a double", head + R"("a": {"b": [{"c": 1e999}]}})",
       "not a tiny text: a number beyond what the record's numbers hold"},
      {"a byte-order mark", "\xef\xbb\xbf" + head + R"("a": {"b": []}})",
       "not JSON: it begins with a byte-order mark"},
      {"broken on its third line", "{\n  \"a\":\n}\n", "not JSON (line 3)"},
      {"broken on its one line", "{\"a\":\n", "not JSON"},
      {"nothing", "", "not JSON"},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(readtiny(t.text).why(), t.why) << t.name;
  }
}

// A number is judged by value and not by spelling: 20000, 20000.0 and 2e4 are the same. Both
// bounds are included, so 20000 passes when most is 20000, and 2E4 fails when it is 19999.
TEST(JsonRead, AWholeNumberInAnyOfItsFormsAndWithinItsBounds) {
  constexpr int64_t MOST = std::numeric_limits<int64_t>::max();
  // 9007199254740993 is 2^53 + 1, which no double holds, so an integer must reach the result
  // without passing through one. 1e19 does arrive as a double and lies past int64's largest value,
  // about 9.22e18; its range has to be checked before converting, as such a conversion is
  // undefined in C++.
  const struct {
    const char* text;
    int64_t least, most;
    bool whole;
    int64_t n;
  } cases[] = {
      {"20000", 1, 20000, true, 20000},
      {"20000.0", 1, 20000, true, 20000},
      {"2e4", 1, 20000, true, 20000},
      {"2E4", 1, 19999, false, 0},
      {"-0.0", 0, 1, true, 0},
      {"-2147483648.0", INT32_MIN, 0, true, INT32_MIN},
      {"-1", 0, 10, false, 0},
      {"0", 1, 10, false, 0},
      {"11", 1, 10, false, 0},
      {"1.5", 1, 10, false, 0},
      {"9007199254740993", 0, MOST, true, 9007199254740993},
      {"18446744073709551615", 0, MOST, false, 0},  // beyond int64, as an unsigned
      {"1e19", 0, MOST, false, 0},                  // beyond int64, as a double
      {"-1e19", std::numeric_limits<int64_t>::min(), 0, false, 0},
      {"\"3\"", 0, 10, false, 0},
      {"true", 0, 10, false, 0},
      {"null", 0, 10, false, 0},
      {"[3]", 0, 10, false, 0},
  };
  for (const auto& t : cases) {
    int64_t n = 0;
    EXPECT_EQ(wholenumber(json::parse(t.text), t.least, t.most, n), t.whole) << t.text;
    if (t.whole) {
      EXPECT_EQ(n, t.n) << t.text;
    }
    // A jsondoc's value alike.
    jsondoc d;
    // ASSERT ends the test here, as a failed parse leaves no value to compare. So jsondoc must
    // take each of these texts itself.
    ASSERT_TRUE(d.parse(t.text, 2)) << t.text;
    // Cleared so that a value left by the first reading cannot make the second one pass.
    n = 0;
    EXPECT_EQ(wholenumber(d.root(), t.least, t.most, n), t.whole) << t.text;
    if (t.whole) {
      EXPECT_EQ(n, t.n) << t.text;
    }
  }
}

// A jsondoc's value as nlohmann's, for comparing the two: an object's
// member named twice takes its last value, in its first place, as
// nlohmann's parser has it.
json asjson(const jsonvalue& v) {
  if (v.is_object()) {
    // Starting from object() keeps {} an object; a plain json would stay null when there are no
    // members, and same compares types.
    json o = json::object();
    for (const jsonvalue& member : v) {
      // Assigning by key overwrites an earlier value but keeps its place: a as 1 and then a as 2
      // gives one member a with 2, where emplace would keep the 1.
      o[std::string(member.key())] = asjson(member);
    }
    return o;
  }
  if (v.is_array()) {
    json a = json::array();
    for (const jsonvalue& one : v) {
      a.push_back(asjson(one));
    }
    return a;
  }
  // The unsigned test comes before the integer one because nlohmann counts unsigned numbers as
  // integers too. Read as int64_t, 7 would get the signed kind, which same tells apart from the
  // unsigned one, and 18446744073709551615 would not fit.
  return v.is_null()              ? json(nullptr)
         : v.is_boolean()         ? json(v.get<bool>())
         : v.is_string()          ? json(v.get<std::string>())
         : v.is_number_unsigned() ? json(v.get<uint64_t>())
         : v.is_number_integer()  ? json(v.get<int64_t>())
                                  : json(v.get<double>());
}

// The same JSON, down to each number's kind and a float's bits.
bool same(const json& a, const json& b) {
  // Types are compared because nlohmann's == takes 1 and 1.0 as equal, which would hide a number
  // read as the wrong kind. Equal sizes let the loop below test only y for the end.
  if (a.type() != b.type() || a.size() != b.size()) {
    return false;
  }
  if (a.is_number_float()) {
    // With == on doubles, 0.0 and -0.0 would pass as the same; their bits differ in the sign.
    const double x = a.get<double>();
    const double y = b.get<double>();
    uint64_t xbits = 0;
    uint64_t ybits = 0;
    std::memcpy(&xbits, &x, sizeof x);
    std::memcpy(&ybits, &y, sizeof y);
    return xbits == ybits;
  }
  if (a.is_object() || a.is_array()) {
    auto x = a.begin();
    for (auto y = b.begin(); y != b.end(); ++x, ++y) {
      // key() throws on a list's iterator, so is_object must come first. ordered_json keeps the
      // order of insertion, so members in another order do not match.
      if ((a.is_object() && x.key() != y.key()) || !same(*x, *y)) {
        return false;
      }
    }
    return true;
  }
  return a == b;
}

// What a jsondoc parses of a text, nlohmann's parser parses alike: the
// same values, each number of the same kind, each float to the bit. It
// takes texts of every kind of value, and leaves what it cannot be as sure
// of to nlohmann; it takes nothing nlohmann refuses.
TEST(JsonDoc, TakesWhatNlohmannTakesAndReadsItAlike) {
  struct verdict {
    int taken = 0;
    int left = 0;  // valid JSON left to nlohmann
  };
  // Runs both parsers on one text. Taking less than nlohmann is allowed and only counted; taking
  // more, or reading a value differently, fails the test. A text both refuse adds to neither
  // count. The result says whether jsondoc took the text, for callers that expect one answer.
  const auto judge = [](const std::string& text, verdict& v) {
    jsondoc d;
    const bool took = d.parse(text, 8);
    json j;
    bool valid = true;
    // json::exception is the base of both the syntax error and the out-of-range error that
    // nlohmann throws for 1e309, so either marks the text as not valid.
    try {
      j = json::parse(text);
    } catch (const json::exception&) {
      valid = false;
    }
    if (took) {
      EXPECT_TRUE(valid) << "taken, but not JSON: " << text;
      EXPECT_TRUE(valid && same(asjson(d.root()), j)) << text << "\n" << asjson(d.root()).dump();
      v.taken++;
    } else if (valid) {
      v.left++;
    }
    return took;
  };
  verdict v;
  // Numbers at the edges of their kinds, in every form, and what no
  // number is.
  const char* const numbers[] = {"0",
                                 "-0",
                                 "7",
                                 "-7",
                                 "20000",
                                 "18446744073709551615",
                                 "18446744073709551616",
                                 "-9223372036854775808",
                                 "-9223372036854775809",
                                 "99999999999999999999999",
                                 "0.0",
                                 "-0.0",
                                 "1.5",
                                 "0.1",
                                 "0.020561685055165497",
                                 "1e5",
                                 "1E5",
                                 "1e+5",
                                 "1e-5",
                                 "2.5e-3",
                                 "9007199254740993.0",
                                 "9007199254740992.5",
                                 "123456789012345.67",
                                 "1e22",
                                 "1e23",
                                 "3e-22",
                                 "3e-23",
                                 "1.7976931348623157e308",
                                 "4.9e-324",
                                 "1e-400",
                                 "2.2250738585072014e-308",
                                 "0.984375",
                                 "1e308",
                                 "1e309",
                                 "-1e309",
                                 "01",
                                 "1.",
                                 ".5",
                                 "+1",
                                 "1e",
                                 "1e+",
                                 "-",
                                 "--1",
                                 "0x10",
                                 "1.5.2",
                                 "NaN",
                                 "Infinity",
                                 "1 2",
                                 "- 1"};
  // Each form is tried twice because a number ends differently: at the end of the text when bare,
  // at the bracket in a list.
  for (const char* n : numbers) {
    judge(n, v);
    judge(std::string("[") + n + "]", v);
  }
  EXPECT_FALSE(judge("1e309", v)) << "nlohmann refuses it, with its message";
  // Random decimals of up to 20 digits, with and without exponents.
  std::mt19937_64 random(3);  // NOLINT(cert-msc32-c,cert-msc51-cpp): seeded on purpose
  for (int k = 0; k < 20000; k++) {
    std::string n = random() % 4 == 0 ? "-" : "";
    // One to twelve digits come before the point and up to twelve after it, which can be more than
    // a double holds, so rounding is tested too.
    const auto whole = static_cast<int>(random() % 12);
    // A first digit of 0 with more digits after it, such as 042, is not JSON, so this also makes
    // numbers that both parsers must refuse.
    n += std::to_string(random() % 10 == 0 ? 0 : 1 + random() % 9);
    for (int d = 0; d < whole; d++) {
      n += static_cast<char>('0' + random() % 10);
    }
    if (random() % 3 != 0) {
      n += '.';
      const auto fraction = 1 + static_cast<int>(random() % 12);
      for (int d = 0; d < fraction; d++) {
        n += static_cast<char>('0' + random() % 10);
      }
    }
    if (random() % 3 == 0) {
      // The remainder becomes an int before 30 is subtracted, since unsigned arithmetic would wrap
      // below zero. Exponents run from -30 to 29.
      n += "e" + std::to_string(static_cast<int>(random() % 60) - 30);
    }
    judge(n, v);
  }
  // Texts: escapes, control characters, and UTF-8 well and ill formed
  // (overlong, surrogates, beyond U+10FFFF, cut short, stray continuations).
  const std::string bytes[] = {"a",
                               "\\\"",
                               "\\\\",
                               "\\/",
                               "\\b",
                               "\\n",
                               "\\t",
                               "\\u00e9",
                               "\\x",
                               "\\",
                               "\x01",
                               "\x1f",
                               "\x7f",
                               "\xc3\xa9",
                               "\xc0\xaf",
                               "\xc2",
                               "\xe2\x80\x94",
                               "\xe0\x80\x80",
                               "\xed\xa0\x80",
                               "\xef\xbf\xbf",
                               "\xf0\x9f\x98\x80",
                               "\xf4\x90\x80\x80",
                               "\xf5",
                               "\x80",
                               "\xff",
                               "\"",
                               " ",
                               std::string(9, 'q')};
  for (int k = 0; k < 20000; k++) {
    std::string text = "\"";
    const auto n = static_cast<int>(random() % 6);
    for (int p = 0; p < n; p++) {
      // Pieces are joined blindly, so neighbours change each other's meaning: byte c2 followed by
      // byte 80 is a well-formed character, a lone backslash at the end escapes the closing quote,
      // and a bare quote ends the text early.
      text += bytes[random() % std::size(bytes)];
    }
    judge(text + "\"", v);
  }
  // What holds values: objects, lists, nesting, blanks, and the text
  // around them.
  const char* const structures[] = {"{}",
                                    "[]",
                                    " { } ",
                                    "\t[\n1 ,\r2 ]\n",
                                    R"({"a":1})",
                                    R"({"a":[{"b":null}],"c":{}})",
                                    R"({"a":1,"a":2})",
                                    R"({"a":1,})",
                                    "[1,]",
                                    "[,1]",
                                    R"({"a" 1})",
                                    R"({"a":1 "b":2})",
                                    "{1:2}",
                                    R"({"a"})",
                                    "[1 2]",
                                    "{} x",
                                    "{}{}",
                                    "",
                                    " ",
                                    "tru",
                                    "nul",
                                    "truex",
                                    "true",
                                    "false",
                                    "null",
                                    "[true,false,null]",
                                    "[[[[[[[[1]]]]]]]]",
                                    "[[[[[[[[[1]]]]]]]]]",
                                    "[",
                                    R"({"a":)",
                                    "[1,",
                                    R"("open)"};
  for (const char* t : structures) {
    judge(t, v);
  }
  // nlohmann's parser accepts nine levels, so judge counts this text as left and not as invalid.
  // Eight levels are still within the limit judge passes to parse.
  EXPECT_FALSE(judge("[[[[[[[[[1]]]]]]]]]", v)) << "nested deeper than 8: for nlohmann to refuse";
  EXPECT_TRUE(judge(R"({"a":1,"a":2})", v));
  EXPECT_FALSE(judge(R"("\u00e9")", v)) << "a \\u escape is left to nlohmann";
  // It takes most of what is JSON, or it would not be worth having.
  EXPECT_GT(v.taken, 10 * v.left) << v.taken << " taken, " << v.left << " left";
}

// The forms each match exactly what their pattern does, to the end of the
// text: every part at its bounds, and one step past them.
TEST(JsonRead, TheFormsOfTextMatchTheirPatternsExactly) {
  // 2100 is divisible by 100 but not by 400, so it has no 29 February, while 2000 has one. The
  // last UTC case has the right length of 20 characters but a digit missing from its month, so
  // length alone cannot decide. A commit has 7 to 64 lower-case hex digits, and a target's
  // underscore is accepted after the dash but not before it.
  const struct {
    const form& f;
    std::string text;
    bool matches;
  } cases[] = {
      {UTC_FORM, "2026-12-31T23:59:59Z", true},
      {UTC_FORM, "1970-01-01T00:00:00Z", true},
      {UTC_FORM, "9999-12-31T23:59:59Z", true},
      {UTC_FORM, "1969-12-31T23:59:59Z", false},
      {UTC_FORM, "0000-01-01T00:00:00Z", false},
      {UTC_FORM, "2026-01-31T00:00:00Z", true},
      {UTC_FORM, "2026-04-30T00:00:00Z", true},
      {UTC_FORM, "2026-04-31T00:00:00Z", false},
      {UTC_FORM, "2026-02-28T00:00:00Z", true},
      {UTC_FORM, "2026-02-29T00:00:00Z", false},
      {UTC_FORM, "2028-02-29T00:00:00Z", true},
      {UTC_FORM, "2028-02-30T00:00:00Z", false},
      {UTC_FORM, "2100-02-29T00:00:00Z", false},
      {UTC_FORM, "2000-02-29T00:00:00Z", true},
      {UTC_FORM, "2026-00-01T00:00:00Z", false},
      {UTC_FORM, "2026-13-01T00:00:00Z", false},
      {UTC_FORM, "2026-12-00T00:00:00Z", false},
      {UTC_FORM, "2026-12-32T00:00:00Z", false},
      {UTC_FORM, "2026-12-31T24:00:00Z", false},
      {UTC_FORM, "2026-12-31T23:60:00Z", false},
      {UTC_FORM, "2026-12-31T23:59:60Z", false},
      {UTC_FORM, "2O26-12-31T23:59:59Z", false},
      {UTC_FORM, "2026-12-31t23:59:59Z", false},
      {UTC_FORM, "2026-12-31T23:59:59", false},
      {UTC_FORM, "2026-12-31T23:59:59Z\n", false},
      {UTC_FORM, "2026-1-31T23:59:59ZZ", false},
      {VERSION_FORM, "1.0.0", true},
      {VERSION_FORM, "10.200.3000", true},
      {VERSION_FORM, "1.0", false},
      {VERSION_FORM, "1.0.0.", false},
      {VERSION_FORM, "1..0", false},
      {VERSION_FORM, "1.0.0-rc1", false},
      {VERSION_FORM, "", false},
      {TARGET_FORM, "linux-x86_64", true},
      {TARGET_FORM, "a-b", true},
      {TARGET_FORM, "-b", false},
      {TARGET_FORM, "a-", false},
      {TARGET_FORM, "a-b-c", false},
      {TARGET_FORM, "Linux-x86_64", false},
      {TARGET_FORM, "li_nux-x86", false},
      {TARGET_FORM, "linux", false},
      {COMMIT_FORM, "0123456", true},
      {COMMIT_FORM, std::string(64, 'f'), true},
      {COMMIT_FORM, "012345", false},
      {COMMIT_FORM, std::string(65, 'f'), false},
      {COMMIT_FORM, "0123456G", false},
      {COMMIT_FORM, "0123456789ABCDEF", false},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(t.f.matches(t.text), t.matches) << t.f.pattern << ": \"" << t.text << "\"";
  }
}

}  // namespace

}  // namespace kelva
