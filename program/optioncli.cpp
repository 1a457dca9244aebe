/*
 * Registers a table's options with CLI11 and later hands the parsed values to their takes. Entries
 * tie the two steps together: addoptions makes one per option and app, the parse fills it, and
 * given and takevalues find it by its place in the table. So read must outlive the parse, and the
 * table must keep its order.
 */
#include "program/optioncli.h"

#include <CLI/CLI.hpp>

namespace kelva {

void addoptions(CLI::App& app, const optiontable& table, unsigned commands, clivalues& read) {
  for (size_t k = 0; k < table.size(); k++) {
    const optiondecl& decl = table[k];
    if ((decl.commands & commands) == 0 || decl.counts == counting::ending) {
      continue;
    }
    clivalues::entry& e = read.entries.emplace_back();
    e.place = k;
    e.app = &app;
    if (!hasvalue(decl)) {
      e.registered = app.add_flag(decl.name, e.flag);
      continue;
    }
    std::vector<std::string>& values = e.values;
    // The capture is a reference into the entry, which stays valid as later entries are added
    // because a deque does not move its elements when it grows at the end.
    CLI::Option* o = app.add_option(decl.name, [&values](const CLI::results_t& results) {
      values = results;
      return true;
    });
    // As CLI11 names a text value in its messages: "--grace: 1 required
    // TEXT missing".
    o->type_name("TEXT");
    // Repeats are all kept here; takevalues decides whether each counts or the last.
    o->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    if (decl.check) {
      o->check(CLI::Validator(decl.check, ""));
    }
    e.registered = o;
  }
}

size_t given(const clivalues& read, size_t k, const CLI::App* app) {
  size_t times = 0;
  for (const clivalues::entry& e : read.entries) {
    if (e.place == k && (app == nullptr || e.app == app)) {
      times += e.registered->count();
    }
  }
  return times;
}

size_t given(const clivalues& read, const optiontable& table, const std::string& name) {
  const optiondecl* decl = findoption(table, name);
  return decl == nullptr ? 0 : given(read, static_cast<size_t>(decl - table.data()));
}

void takevalues(const optiontable& table, const clivalues& read) {
  for (size_t k = 0; k < table.size(); k++) {
    std::vector<std::string> values;
    bool flag = false;
    for (const clivalues::entry& e : read.entries) {
      // Entries of apps where the option was not given are passed over, so their unset flag cannot
      // undo one that was set.
      if (e.place == k && e.registered->count() > 0) {
        values.insert(values.end(), e.values.begin(), e.values.end());
        flag = e.flag;
      }
    }
    if (!hasvalue(table[k])) {
      if (flag) {
        table[k].take("");
      }
    } else if (table[k].counts == counting::each) {
      for (const std::string& value : values) {
        table[k].take(value);
      }
    } else if (!values.empty()) {
      table[k].take(values.back());
    }
  }
}

}  // namespace kelva
