#include "program/optiontable.h"

#include <algorithm>
#include <utility>

namespace kelva {

namespace {

// An option's name and value as --help shows them: "--runs N", "--help, -h".
std::string label(const optionspec& spec) {
  return spec.name + (hasvalue(spec) ? " " + spec.value : "") +
         (spec.showalias ? ", " + spec.alias : "");
}

}  // namespace

optionspec option(std::string name, std::string value, std::string help,
                  std::function<void(const std::string&)> take,
                  std::function<std::string(const std::string&)> check) {
  optionspec spec;
  spec.name = std::move(name);
  spec.value = std::move(value);
  spec.help = std::move(help);
  spec.take = std::move(take);
  spec.check = std::move(check);
  return spec;
}

optionspec flag(std::string name, std::string help, std::function<void(const std::string&)> take) {
  optionspec spec;
  spec.name = std::move(name);
  spec.help = std::move(help);
  spec.take = std::move(take);
  return spec;
}

const optionspec* findoption(const optiontable& table, const std::string& word) {
  for (const optionspec& spec : table) {
    if (word == spec.name || (!spec.alias.empty() && word == spec.alias)) {
      return &spec;
    }
  }
  return nullptr;
}

bool takeending(const optiontable& table, const std::vector<std::string>& words) {
  bool ended = false;
  for (const std::string& word : words) {
    const optionspec* spec = findoption(table, word);
    if (spec != nullptr && spec->counts == counting::ending) {
      spec->take("");
      ended = true;
    }
  }
  return ended;
}

conflict findconflict(const optiontable& table, const std::function<size_t(size_t)>& given) {
  for (size_t k = 0; k < table.size(); k++) {
    if (table[k].required && given(k) == 0) {
      return {conflict::kind::missing, table[k].name, ""};
    }
    if (given(k) == 0) {
      continue;
    }
    for (const std::string& other : table[k].excludes) {
      const optionspec* excluded = findoption(table, other);
      if (excluded != nullptr && given(static_cast<size_t>(excluded - table.data())) > 0) {
        return {conflict::kind::excluded, table[k].name, other};
      }
    }
  }
  return {};
}

std::vector<const optionspec*> listed(const optiontable& table,
                                      const std::function<bool(const optionspec&)>& which) {
  std::vector<const optionspec*> options;
  for (const optionspec& spec : table) {
    if (!spec.help.empty() && (!which || which(spec))) {
      options.push_back(&spec);
    }
  }
  return options;
}

size_t helpcolumn(const std::vector<const optionspec*>& options) {
  size_t widest = 0;
  for (const optionspec* spec : options) {
    widest = std::max(widest, label(*spec).size());
  }
  return 2 + widest + 2;
}

std::string helplines(const std::vector<const optionspec*>& options, size_t column) {
  std::string text;
  for (const optionspec* spec : options) {
    const std::string start = "  " + label(*spec);
    // A name wider than the column still has two blanks after it.
    text += start + std::string(start.size() + 2 > column ? 2 : column - start.size(), ' ');
    for (size_t from = 0; from <= spec->help.size();) {
      const size_t end = std::min(spec->help.find('\n', from), spec->help.size());
      text +=
          (from == 0 ? "" : std::string(column, ' ')) + spec->help.substr(from, end - from) + "\n";
      from = end + 1;
    }
  }
  return text;
}

std::function<void(const std::string&)> into(int& variable) {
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
