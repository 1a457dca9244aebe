// A table of options (program/optiontable.h) registered with CLI11, which
// reads the command line, refuses a value missing and runs each value's
// check; then what it read, handed to the options' takes.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "program/optiontable.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace kelva {

// What CLI11 read for the options registered, an entry for each option in
// each app it was added to.
struct clivalues {
  struct entry {
    size_t place;  // its option's place in the table
    const CLI::App* app;
    const CLI::Option* registered;
    std::vector<std::string> values;  // a valued option's, in the order given
    bool flag = false;                // a flag's
  };
  std::deque<entry> entries;  // CLI11 keeps the addresses of values and flag
};

// Adds to app those of the table's options that belong to the commands
// given (any bit), but those that end the parse, which a program looks for
// itself: each valued option takes one value at a time, checked by its
// check, and may be given any number of times.
void addoptions(CLI::App& app, const optiontable& table, unsigned commands, clivalues& read);

// How many times the table's option k was given: in all, or in app alone.
size_t given(const clivalues& read, size_t k, const CLI::App* app = nullptr);

// How many times the option of that name was given, in all.
size_t given(const clivalues& read, const optiontable& table, const std::string& name);

// Hands what was read to the options' takes: each value of an option that
// counts each, the last of one that counts the last, "" for a flag set.
void takevalues(const optiontable& table, const clivalues& read);

}  // namespace kelva
