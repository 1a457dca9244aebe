// kelva-calibrate: runs the benchmark's defined solve until the median of
// its times is known precisely enough, or a chosen number of times, and
// prints the allowance report of the median, with the interval and the
// conditions on standard error and in its record; or says whether the
// machine is ready for that.
#include <cstdio>
#include <string>

#include "calibration/calibrate.h"
#include "calibration/options.h"
#include "calibration/summarize.h"
#include "comparison/compare.h"
#include "comparison/series.h"
#include "probe/probe.h"
#include "program/program.h"
#include "records/log.h"
#include "run/runrecord.h"
#include "table/table.h"
#include "version.h"

namespace kelva {

namespace {

// A file that is kelva-run's record of a run, for history: the probe's
// readings before and after the run, of the machine it ran on.
bool runreadings(const std::string& path, std::vector<hostreading>& around) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    return false;
  }
  std::string text;
  char buf[65536];
  size_t n = 0;
  while (text.size() <= LONGEST_RECORD && (n = fread(buf, 1, sizeof buf, f)) > 0) {
    text.append(buf, n);
  }
  fclose(f);
  runrecord r;
  if (text.size() > LONGEST_RECORD || readrunrecord(text, r)) {
    return false;
  }
  if (!r.probebefore.empty()) {
    around.push_back({r.here.host, r.identity.target, r.startedat, medianms(r.probebefore)});
  }
  if (!r.probeafter.empty()) {
    around.push_back({r.here.host, r.identity.target, r.endedat, medianms(r.probeafter)});
  }
  return true;
}

}  // namespace

int programmain(int argc, char** argv) {
  startprogram("kelva-calibrate");
  options o;
  if (const failure bad = parseoptions(argc, argv, o)) {
    sayusage(stderr, bad.why());
    return STATUS_USAGE;
  }
  if (o.help || o.version) {
    const std::string text = o.help ? usage() : "kelva-calibrate " KELVA_VERSION "\n";
    return deliver(stdout, text, "to standard output") ? STATUS_OK : STATUS_FAILED;
  }
  if (o.what == options::command::check) {
    return checkmachine(realenvironment(), stdout, stderr);
  }
  if (o.what == options::command::compare) {
    return comparerecords(o.files, o.margin / 100, o.failifslower < 0 ? -1 : o.failifslower / 100,
                          o.output, stdout, stderr);
  }
  if (o.what == options::command::summarize) {
    return summarize(o, stdout, stderr);
  }
  if (o.what == options::command::history) {
    return showhistory(o.files, o.margin / 100, o.output, o.svg, stdout, stderr, runreadings);
  }
  if (!trans_init()) {
    say(stderr, TABLE_ALLOCATION_FAILED);
    return STATUS_FAILED;
  }
  if (o.what == options::command::probe) {
    return showprobe(stdout, stderr);
  }
  return calibrate(o, realenvironment(), stdout, stderr);
}

}  // namespace kelva

int main(int argc, char** argv) { return kelva::programmain(argc, argv); }
