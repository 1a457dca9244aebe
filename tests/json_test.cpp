// The strict reading that every kind of record shares: the bounded parse
// and what it says of a text that is no record of its kind, the walk that
// refuses whatever no field took and names each refusal by its path, and
// the whole numbers a record may write in any of their forms.
#include "records/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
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

failure readtiny(const std::string& text) {
  return readwith<walk>(text, TINY, [](walk& w) {
    int64_t c = 0;
    w.root([&] {
      w.take("schema_version");
      w.take("program");
      if (w.has("old")) {
        throw refused{w.path("old") + ": not a field of a version 1 record"};
      }
      w.enter(w.take("a"), w.path("a"), [&] {
        const json& b = w.take("b");
        for (size_t k = 0; k < b.size(); k++) {
          w.enter(b[k], w.path("b") + "[" + std::to_string(k) + "]", [&] {
            if (!wholenumber(w.take("c"), 1, 9, c)) {
              throw refused{w.path("c") + ": not a whole number from 1 to 9"};
            }
          });
        }
      });
      const json& d = w.take("d", true);
      if (!d.is_null() && !d.is_string()) {
        throw refused{w.path("d") + ": not a text"};
      }
    });
    // A check of what was read, once it all is.
    return c == 7 ? failure::because("a.b: 7 does not follow from the rest") : failure();
  });
}

TEST(JsonRead, EachRefusalNamesItsFieldAndWhatTheTextIsNot) {
  const std::string head = R"({"schema_version": 1, "program": "tiny", )";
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

TEST(JsonRead, AWholeNumberInAnyOfItsFormsAndWithinItsBounds) {
  constexpr int64_t MOST = std::numeric_limits<int64_t>::max();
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
  }
}

// The forms each match exactly what their pattern does, to the end of the
// text: every part at its bounds, and one step past them.
TEST(JsonRead, TheFormsOfTextMatchTheirPatternsExactly) {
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
