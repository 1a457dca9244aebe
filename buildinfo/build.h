// The build: its version, commit, build type, target, compiler and flags as
// configured and compiled, and whether it measures what the benchmark is.
// The records name the build that made them; kelva-run's record its own.
// The programs' --version is version.h's, which this library gives them.
#pragma once

#include <string>

#include "failure/failure.h"

namespace kelva {

// A build, as configured and compiled.
struct build {
  std::string version, commit, type, target, compiler, flags;
  bool sanitized = false;  // the compiler built it with a sanitizer, whatever the flags say
};

build thisbuild();

// True when the compiler built this with a sanitizer.
bool sanitizedbuild();

// Why a build does not measure what the benchmark is: not the release build
// type, another optimisation level than the release one (-O3), sanitizers
// or profiling; no failure for a release build.
failure buildproblem(const build& b);

// This build's problem.
failure buildproblem();

}  // namespace kelva
