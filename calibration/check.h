// kelva-calibrate --check: whether the machine is ready for a calibration,
// a line per reading with advice where there is some. It changes nothing.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace kelva {

// A load average at or above this (a whole processor busy with other
// work), or steal above DISTURBED_STEAL_PERCENT, makes a machine not ready.
constexpr double READY_LOAD = 1.0;

struct checkline {
  std::string name;     // "load"
  std::string reading;  // "0.12 over the last minute, 1 task runnable"
  std::string advice;   // "" when there is none
  bool ready;
};

// The lines for what the system says.
std::vector<checkline> judgereadiness(const machine& m, const readiness& r);

// The lines as text, then "ready" or "not ready: load, power".
std::string checktext(const std::vector<checkline>& lines);

bool ready(const std::vector<checkline>& lines);

}  // namespace kelva
