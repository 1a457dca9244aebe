// A program's options, each declared once, in a table: its name, its
// value's name, its lines of --help, the commands it belongs to, what it
// cannot be given with, the check of its value and where the value goes.
// The parser (CLI11's registration, program/optioncli.h, or a program's own
// loop), the checks of the options together and the options' lines of
// --help all read the table.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelva {

// The commands of an option that every command takes (--help, --version),
// or of a program that has no commands.
constexpr unsigned EVERY_COMMAND = ~0U;

// How an option's values count when it is given more than once.
enum class counting {
  last,   // the last one
  each,   // every one, in order (--note, kelva-check's --calibration)
  ending  // none: given anywhere, it is all that counts (--help, --version)
};

// An option, as a table declares it: option("--runs", "N", help, take,
// check).of(commands).excluding({"--precision"}).
struct optiondecl {
  std::string name{};   // "--runs"
  std::string value{};  // its value's name in --help ("N"); "" for a flag
  // Its lines of --help after the name and value, '\n' between them; ""
  // for an option that --help does not list (an old spelling).
  std::string help{};
  // Takes a value that its check passed; a flag's value is "".
  std::function<void(const std::string&)> take{};
  // "" or what is wrong with a value (CLI11's validator); none for a flag.
  std::function<std::string(const std::string&)> check{};
  unsigned commands = EVERY_COMMAND;  // the commands it belongs to, a bit each
  // The options it cannot be given with: "B and A cannot be given
  // together" or "A excludes B", A being this one.
  std::vector<std::string> excludes{};
  counting counts = counting::last;
  bool required = false;
  std::string alias{};     // another spelling the parser takes ("-h")
  bool showalias = false;  // --help names it too: "--help, -h"

  optiondecl&& of(unsigned c) && {
    commands = c;
    return std::move(*this);
  }
  optiondecl&& excluding(std::vector<std::string> names) && {
    excludes = std::move(names);
    return std::move(*this);
  }
  optiondecl&& counted(counting c) && {
    counts = c;
    return std::move(*this);
  }
  optiondecl&& mandatory() && {
    required = true;
    return std::move(*this);
  }
  optiondecl&& alsospelt(std::string other, bool shown = false) && {
    alias = std::move(other);
    showalias = shown;
    return std::move(*this);
  }
};

// An option that takes a value, and a flag.
optiondecl option(std::string name, std::string value, std::string help,
                  std::function<void(const std::string&)> take,
                  std::function<std::string(const std::string&)> check);
optiondecl flag(std::string name, std::string help, std::function<void(const std::string&)> take);

// The flags of the programs' own: --help (also -h) and --version, each
// counted only given alone.
optiondecl helpflag(std::function<void(const std::string&)> take);
optiondecl versionflag(std::function<void(const std::string&)> take);

using optiontable = std::vector<optiondecl>;

// The option that word names (its name or alias, without a value after
// "="), or nullptr.
const optiondecl* findoption(const optiontable& table, const std::string& word);

// Whether an option takes a value.
inline bool hasvalue(const optiondecl& decl) { return !decl.value.empty(); }

// Hands each option that ends the parse (--help, --version) among words to
// its take; whether there was one.
bool takeending(const optiontable& table, const std::vector<std::string>& words);

// What the options given lack or give together that cannot be: the first,
// in the table's order, of an option required and not given and an option
// given with one that it excludes.
struct conflict {
  enum class kind { none, missing, excluded } what = kind::none;
  std::string option;  // the option required, or the one that excludes the other
  std::string other;   // the option it excludes
  explicit operator bool() const { return what != kind::none; }
};

// given(k): how many times the table's option k was given.
conflict findconflict(const optiontable& table, const std::function<size_t(size_t)>& given);

// The options of table that --help lists, in its order: every one, or
// those that which takes; pointers into table, which must outlive them.
std::vector<const optiondecl*> listed(const optiontable& table,
                                      const std::function<bool(const optiondecl&)>& which = {});

// The column at which the help of options begins: two past the widest
// name and value, which start two in.
size_t helpcolumn(const std::vector<const optiondecl*>& options);

// The lines of --help for options: each one's name and value two in, and
// its help from column on, each line of it.
std::string helplines(const std::vector<const optiondecl*>& options, size_t column);

// A take for a value into a variable: a whole number or a decimal one in
// the digits its check passed, a flag given, text, or each value of a
// repeated option.
std::function<void(const std::string&)> into(int& variable);
std::function<void(const std::string&)> into(double& variable);
std::function<void(const std::string&)> into(bool& variable);
std::function<void(const std::string&)> into(std::string& variable);
std::function<void(const std::string&)> into(std::vector<std::string>& variable);

}  // namespace kelva
