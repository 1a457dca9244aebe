/*
 * Turns the command line into a request in one pass, ending early at the first option, known or
 * not, met before "--".
 */
#include "solve/args.h"

#include <cstring>

namespace kelva {

optiontable solvetable(request& r) {
  return {
      helpflag([&r](const std::string& /*flag*/) { r.what = request::kind::help; }),
      versionflag([&r](const std::string& /*flag*/) { r.what = request::kind::version; }),
  };
}

failure parseargs(int argc, const char* const* argv, request& r) {
  const optiontable table = solvetable(r);
  bool options = true;  // until "--"
  for (int a = 1; a < argc; a++) {
    const char* arg = argv[a];
    // After "--" even "-5" is a position; an empty argument also lands here, its first character
    // being the terminator.
    if (!options || arg[0] != '-') {
      r.sources.push_back({false, arg, a});
    } else if (strcmp(arg, "-") == 0) {
      r.sources.push_back({true, "", a});
    } else if (strcmp(arg, "--") == 0) {
      options = false;
    } else if (const optiondecl* known = findoption(table, arg); known != nullptr) {
      // Drops positions already gathered, so "44 --help" leaves no sources.
      r.sources.clear();
      known->take("");
      return {};
    } else {
      return failure::because(std::string("unknown option '") + arg + "'");
    }
  }
  if (r.sources.empty()) {
    r.sources.push_back({true, "", 0});
  }
  return {};
}

}  // namespace kelva
