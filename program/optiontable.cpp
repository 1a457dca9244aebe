/*
 * Builds option declarations and answers questions about a table of them. takeending and
 * findconflict both resolve words through findoption, while listed, helpcolumn and helplines
 * follow one another to lay out --help. The pointers that findoption and listed return lead into
 * the table, so it must not grow or be destroyed while they are in use.
 */
#include "program/optiontable.h"

#include <algorithm>
#include <utility>

namespace kelva {

namespace {

// An option's name and value as --help shows them: "--runs N", "--help, -h".
std::string label(const optiondecl& decl) {
  return decl.name + (hasvalue(decl) ? " " + decl.value : "") +
         (decl.showalias ? ", " + decl.alias : "");
}

}  // namespace

optiondecl option(std::string name, std::string value, std::string help,
                  std::function<void(const std::string&)> take,
                  std::function<std::string(const std::string&)> check) {
  optiondecl decl;
  decl.name = std::move(name);
  decl.value = std::move(value);
  decl.help = std::move(help);
  decl.take = std::move(take);
  decl.check = std::move(check);
  return decl;
}

optiondecl flag(std::string name, std::string help, std::function<void(const std::string&)> take) {
  optiondecl decl;
  decl.name = std::move(name);
  decl.help = std::move(help);
  decl.take = std::move(take);
  return decl;
}

optiondecl helpflag(std::function<void(const std::string&)> take) {
  // The chained setters work on the temporary that flag returns, and the return moves it out
  // before it dies. alsospelt is left at its default, so -h is accepted but not listed.
  return flag("--help", "print this help and exit", std::move(take))
      .counted(counting::ending)
      .alsospelt("-h");
}

optiondecl versionflag(std::function<void(const std::string&)> take) {
  return flag("--version", "print the version and exit", std::move(take)).counted(counting::ending);
}

const optiondecl* findoption(const optiontable& table, const std::string& word) {
  for (const optiondecl& decl : table) {
    if (word == decl.name || (!decl.alias.empty() && word == decl.alias)) {
      return &decl;
    }
  }
  return nullptr;
}

bool takeending(const optiontable& table, const std::vector<std::string>& words) {
  bool ended = false;
  for (const std::string& word : words) {
    const optiondecl* decl = findoption(table, word);
    if (decl != nullptr && decl->counts == counting::ending) {
      decl->take("");
      ended = true;
    }
  }
  return ended;
}

conflict findconflict(const optiontable& table, const std::function<size_t(size_t)>& given) {
  // Within one option, missing is tested before exclusions; an option not given has its exclusions
  // skipped.
  for (size_t k = 0; k < table.size(); k++) {
    if (table[k].required && given(k) == 0) {
      return {conflict::kind::missing, table[k].name, ""};
    }
    if (given(k) == 0) {
      continue;
    }
    for (const std::string& other : table[k].excludes) {
      const optiondecl* excluded = findoption(table, other);
      // excluded points into the table's own storage, so its distance from data() is the index
      // that given expects. A name that the table lacks is passed over.
      if (excluded != nullptr && given(static_cast<size_t>(excluded - table.data())) > 0) {
        return {conflict::kind::excluded, table[k].name, other};
      }
    }
  }
  return {};
}

std::vector<const optiondecl*> listed(const optiontable& table,
                                      const std::function<bool(const optiondecl&)>& which) {
  std::vector<const optiondecl*> options;
  for (const optiondecl& decl : table) {
    // An empty which accepts every option; it is tested first because calling an empty
    // std::function throws.
    if (!decl.help.empty() && (!which || which(decl))) {
      options.push_back(&decl);
    }
  }
  return options;
}

size_t helpcolumn(const std::vector<const optiondecl*>& options) {
  size_t widest = 0;
  for (const optiondecl* decl : options) {
    widest = std::max(widest, label(*decl).size());
  }
  // Two blanks before the label and two after: "--runs N" is 8 bytes, so its help begins at column
  // 12.
  return 2 + widest + 2;
}

std::string helplines(const std::vector<const optiondecl*>& options, size_t column) {
  std::string text;
  for (const optiondecl* decl : options) {
    const std::string start = "  " + label(*decl);
    // A name wider than the column still has two blanks after it.
    text += start + std::string(start.size() + 2 > column ? 2 : column - start.size(), ' ');
    // The <= gives an empty last line its turn, and end + 1 then passes the size and stops the
    // loop. "a\nb" has size 3: from goes 0, 2, 4.
    for (size_t from = 0; from <= decl->help.size();) {
      const size_t end = std::min(decl->help.find('\n', from), decl->help.size());
      text +=
          (from == 0 ? "" : std::string(column, ' ')) + decl->help.substr(from, end - from) + "\n";
      from = end + 1;
    }
  }
  return text;
}

std::function<void(const std::string&)> into(int& variable) {
  // The capture is by reference, so variable must outlive the returned function. std::stoi throws
  // when no number can be read or it does not fit an int.
  return [&variable](const std::string& value) { variable = std::stoi(value); };
}

std::function<void(const std::string&)> into(double& variable) {
  return [&variable](const std::string& value) { variable = std::stod(value); };
}

std::function<void(const std::string&)> into(bool& variable) {
  return [&variable](const std::string& /*value*/) { variable = true; };
}

std::function<void(const std::string&)> into(std::string& variable) {
  return [&variable](const std::string& value) { variable = value; };
}

std::function<void(const std::string&)> into(std::vector<std::string>& variable) {
  return [&variable](const std::string& value) { variable.push_back(value); };
}

}  // namespace kelva
