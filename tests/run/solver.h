// What kelva-run's tests and their solver (solver.cpp) agree on.
#pragma once

#include <cstdint>

namespace kelva {

// A busy solver says how much CPU time it has used at every STEP_US of it.
constexpr uint64_t STEP_US = 5000;

}  // namespace kelva
