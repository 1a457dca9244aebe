// kelva-calibrate summarize: the calibration's statistics, stop rule, lines
// and record for run times measured elsewhere (separate Benchmark_KELVA
// processes, the runs of a record), given in milliseconds, one a line, in
// the order they ran.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "calibration/options.h"
#include "failure/failure.h"

namespace kelva {

// Reads the times of text, named `where` in messages: no failure, or one
// line that says what is wrong ("times.txt: line 3: not a time in
// milliseconds: 'abc'"). Blank lines and lines that start with '#' are
// passed over.
failure readtimes(const std::string& text, const std::string& where, std::vector<int32_t>& ms);

// summarize: the times of o.files[0] ("-" for standard input) as a
// calibration of them; returns the exit status.
int summarize(const options& o, FILE* out, FILE* err);

}  // namespace kelva
