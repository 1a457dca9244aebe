// kelva-check: checks runs of kelva-run against the calibrations that
// limited them, and prints a table of verdicts.
#include <cstdio>
#include <string>

#include "check/check.h"
#include "check/options.h"
#include "program/program.h"
#include "version.h"

namespace kelva {

int programmain(int argc, char** argv) {
  startprogram("kelva-check");
  checkoptions o;
  if (const failure bad = parsecheckoptions(argc, argv, o)) {
    sayusage(stderr, bad.why());
    return STATUS_USAGE;
  }
  if (o.help || o.version) {
    const std::string text = o.help ? checkusage() : "kelva-check " KELVA_VERSION "\n";
    return deliver(stdout, text, "to standard output") ? STATUS_OK : STATUS_FAILED;
  }
  return checkruns(o, stdout, stderr);
}

}  // namespace kelva

int main(int argc, char** argv) { return kelva::programmain(argc, argv); }
