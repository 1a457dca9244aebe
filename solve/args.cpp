#include "solve/args.h"

#include <cstring>

namespace kelva {

request parseargs(int argc, const char* const* argv) {
  request r;
  bool options = true;  // until "--"
  for (int a = 1; a < argc; a++) {
    const char* arg = argv[a];
    if (!options || arg[0] != '-') {
      r.sources.push_back({false, arg, a});
    } else if (strcmp(arg, "-") == 0) {
      r.sources.push_back({true, "", a});
    } else if (strcmp(arg, "--") == 0) {
      options = false;
    } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      return {request::kind::help, "", {}};
    } else if (strcmp(arg, "--version") == 0) {
      return {request::kind::version, "", {}};
    } else {
      return {request::kind::bad, std::string("unknown option '") + arg + "'", {}};
    }
  }
  if (r.sources.empty()) {
    r.sources.push_back({true, "", 0});
  }
  return r;
}

}  // namespace kelva
