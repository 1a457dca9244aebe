// A table of options: the lines of --help it gives, the conflicts it
// finds, and what CLI11 reads through it into the options' takes.
#include "program/optiontable.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string>
#include <vector>

#include "program/optioncli.h"

namespace kelva {

namespace {

TEST(OptionTable, HelpLinesStartEachOptionsHelpAtOneColumn) {
  const auto none = [](const std::string& /*value*/) {};
  const optiontable table = {
      option("--size", "N", "the size\nin cells", none, nullptr),
      flag("--quiet", "say less", none),
      option("--old", "FILE", "", none, nullptr),  // an old spelling: not listed
      flag("--help", "print this help", none).alsospelt("-h", true),
      flag("--version", "print the version", none).alsospelt("-V"),
  };
  const std::vector<const optiondecl*> listedones = listed(table);
  ASSERT_EQ(listedones.size(), 4U);
  EXPECT_EQ(helpcolumn(listedones), 14U);  // two past "  --help, -h"
  EXPECT_EQ(helplines(listedones, helpcolumn(listedones)),
            "  --size N    the size\n"
            "              in cells\n"
            "  --quiet     say less\n"
            "  --help, -h  print this help\n"
            "  --version   print the version\n");
  // A column narrower than a name: two blanks after it, and the help's
  // next lines at the column all the same.
  EXPECT_EQ(helplines(listed(table, [](const optiondecl& s) { return s.name == "--size"; }), 6),
            "  --size N  the size\n"
            "      in cells\n");
}

TEST(OptionTable, TheFirstConflictInTheTablesOrder) {
  const auto none = [](const std::string& /*value*/) {};
  const optiontable table = {
      flag("--b", "", none).excluding({"--d", "--c"}),
      flag("--a", "", none).mandatory(),
      flag("--c", "", none),
      flag("--d", "", none).excluding({"--c"}),
  };
  const struct {
    std::vector<size_t> given;  // the places of the options given
    conflict::kind what;
    const char* option;
    const char* other;
  } cases[] = {
      {{}, conflict::kind::missing, "--a", ""},
      {{1}, conflict::kind::none, "", ""},
      {{1, 2, 3}, conflict::kind::excluded, "--d", "--c"},
      // The option whose entry excludes the other, in its own order.
      {{0, 1, 2, 3}, conflict::kind::excluded, "--b", "--d"},
      {{0, 1, 2}, conflict::kind::excluded, "--b", "--c"},
      // What comes first in the table is said first.
      {{0, 2}, conflict::kind::excluded, "--b", "--c"},
      {{2, 3}, conflict::kind::missing, "--a", ""},
  };
  for (const auto& t : cases) {
    const conflict c = findconflict(table, [&t](size_t k) {
      return static_cast<size_t>(std::count(t.given.begin(), t.given.end(), k));
    });
    const std::string what = testing::PrintToString(t.given);
    EXPECT_EQ(c.what, t.what) << what;
    EXPECT_EQ(c.option, t.option) << what;
    EXPECT_EQ(c.other, t.other) << what;
  }
}

// What CLI11 reads through a table of a program with a command: "--n"
// and "--note" of both, "--f" and "--help" of the program alone.
struct readings {
  std::string n;
  std::vector<std::string> notes;
  bool f = false;
  bool help = false;
  optiontable table;
  CLI::App app{"p"};
  CLI::App* sub = nullptr;
  clivalues read;

  readings() {
    const auto odd = [](const std::string& v) {
      return v.size() % 2 == 1 ? std::string() : "'" + v + "' is not of an odd length";
    };
    table = {
        option("--n", "N", "a number", into(n), odd).of(3),
        option("--note", "TEXT", "a note", into(notes), nullptr).of(3).counted(counting::each),
        flag("--f", "a flag", into(f)).of(1),
        flag("--help", "this help", into(help)).counted(counting::ending),
    };
    app.set_help_flag();
    app.allow_extras();
    sub = app.add_subcommand("sub");
    sub->set_help_flag();
    sub->allow_extras();
    addoptions(app, table, 1, read);
    addoptions(*sub, table, 2, read);
  }

  // "" or CLI11's words for what was wrong.
  std::string parse(std::vector<std::string> words) {
    std::reverse(words.begin(), words.end());
    try {
      app.parse(words);
    } catch (const CLI::ParseError& e) {
      return e.what();
    }
    takevalues(table, read);
    return "";
  }
};

TEST(OptionTable, CLI11ReadsAValueAtATimeIntoTheTakes) {
  readings r;
  ASSERT_EQ(r.parse({"--n", "1", "--note", "a", "--f", "sub", "--n", "333", "--note", "b"}), "");
  EXPECT_EQ(r.n, "333");                                     // the last one
  EXPECT_EQ(r.notes, (std::vector<std::string>{"a", "b"}));  // each one, in order
  EXPECT_TRUE(r.f);
  EXPECT_EQ(given(r.read, 0), 2U);
  EXPECT_EQ(given(r.read, 0, &r.app), 1U);
  EXPECT_EQ(given(r.read, 0, r.sub), 1U);
  EXPECT_EQ(given(r.read, r.table, "--note"), 2U);
  EXPECT_EQ(given(r.read, r.table, "--f"), 1U);
  // A value is one word: the next is left over.
  readings one;
  ASSERT_EQ(one.parse({"--note", "a", "b"}), "");
  EXPECT_EQ(one.notes, (std::vector<std::string>{"a"}));
  EXPECT_EQ(one.app.remaining(), (std::vector<std::string>{"b"}));
  // Every value is checked, the last one taken or not; an option of the
  // program alone is none of the command's, nor one that ends the parse.
  readings checked;
  EXPECT_EQ(checked.parse({"--n", "22", "--n", "1"}), "--n: '22' is not of an odd length");
  readings foreign;
  ASSERT_EQ(foreign.parse({"sub", "--f", "--help"}), "");
  EXPECT_FALSE(foreign.f);
  EXPECT_FALSE(foreign.help);
  EXPECT_EQ(foreign.sub->remaining(), (std::vector<std::string>{"--f", "--help"}));
  readings missing;
  EXPECT_EQ(missing.parse({"--n"}), "--n: 1 required TEXT missing");
}

}  // namespace

}  // namespace kelva
