// kelva-calibrate: runs the benchmark's defined solve several times and
// prints the allowance report of the median time, with the spread of the
// times on standard error, or all of it as JSON.
#include <cstdio>
#include <string>

#include "calibration/calibrate.h"
#include "calibration/workload.h"
#include "program/program.h"
#include "version.h"

int main(int argc, char** argv) {
  startprogram("kelva-calibrate");
  options o;
  const std::string bad = parseoptions(argc, argv, o);
  if (!bad.empty()) {
    say(stderr, bad);
    fputs(usage().c_str(), stderr);
    return STATUS_USAGE;
  }
  if (o.help || o.version) {
    const std::string text = o.help ? usage() : "kelva-calibrate " KELVA_VERSION "\n";
    return deliver(stdout, text, "to standard output") ? STATUS_OK : STATUS_FAILED;
  }
  if (!allocatetable()) {
    return STATUS_FAILED;
  }
  return calibrate(o, solveworkload, stdout, stderr);
}
