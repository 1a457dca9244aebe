/*
 * Collects the configured build values and judges them against a release build. The type is tested
 * first, then the flags word by word: a profiling flag ends the scan at once, while sanitizers and
 * the optimisation level are weighed after it.
 */
#include "buildinfo/build.h"

#include <sstream>

#include "commit.h"
#include "version.h"

namespace kelva {

build thisbuild() {
  return {KELVA_VERSION,  KELVA_COMMIT, KELVA_BUILD_TYPE, KELVA_TARGET,
          KELVA_COMPILER, KELVA_FLAGS,  sanitizedbuild()};
}

failure buildproblem(const build& b) {
  // Starts from what the compiler reported; the flags can set it but not clear it.
  bool sanitized = b.sanitized;
  if (b.type != "Release") {
    return failure::because(b.type.empty() ? "a build of no build type, not Release"
                                           : "a " + b.type + " build, not Release");
  }
  std::istringstream words(b.flags);
  std::string optimisation = "-O3";  // CMake's Release level, unless the flags name another
  for (std::string w; words >> w;) {
    if (w.rfind("-O", 0) == 0) {
      // The last level wins, as it does for the compiler: "-O3 -O2" is judged as -O2.
      optimisation = w;
    } else if (w.rfind("-fsanitize=", 0) == 0) {
      sanitized = true;
    } else if (w == "-pg" || w == "--coverage" || w.rfind("-fprofile-", 0) == 0) {
      return failure::because("built with " + w + " (profiling)");
    }
  }
  if (sanitized) {
    return failure::because("built with sanitizers");
  }
  if (optimisation != "-O3") {
    return failure::because("built with " + optimisation + ", not the release -O3");
  }
  return {};
}

bool sanitizedbuild() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
  return true;
#endif
#endif
  return false;
}

failure buildproblem() { return buildproblem(thisbuild()); }

}  // namespace kelva
