// makelog: writes a log of records as a fleet would make it, for the tests
// and the benchmarks of reading many: makelog RECORDS HOSTS [SEED] prints
// RECORDS one-line records of HOSTS hosts (alike in hardware), spread over
// days in the order hosts would finish, each of 6 to 15 runs around a host's
// own speed.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "records/record.h"

namespace kelva {

int programmain(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: makelog RECORDS HOSTS [SEED]\n", stderr);
    return 2;
  }
  const long records = std::strtol(argv[1], nullptr, 10);
  const long hosts = std::strtol(argv[2], nullptr, 10);
  std::mt19937_64 random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  std::uniform_int_distribution<int> runs(6, 15);
  std::normal_distribution<double> noise(1, 0.02);
  calibration c;
  c.identity = thisbuild();
  c.identity.type = "Release";
  c.identity.flags = "-O3 -DNDEBUG";
  c.host.cpu = "AMD EPYC 7763 64-Core Processor";
  c.host.logicalcpus = 16;
  c.host.cores = 8;
  c.host.memorybytes = int64_t{32} << 30;
  c.host.os = "Linux 6.1.0-18-amd64";
  c.score = 3;
  c.stores = 72936946;
  for (long k = 0; k < records; k++) {
    const long host = k % hosts;
    c.host.host = "host" + std::to_string(host + 1);
    c.notes = {"fleet host " + c.host.host};
    const long day = k / hosts;
    char when[32];
    snprintf(when, sizeof when, "2026-%02ld-%02ldT%02ld:%02ld:00Z", 1 + day / 28 % 12, 1 + day % 28,
             8 + host % 10, host % 60);
    c.recordedat = when;
    c.runs.clear();
    std::vector<int32_t> ms;
    const int n = runs(random);
    for (int r = 0; r < n; r++) {
      timing t;
      t.ms = static_cast<int32_t>(20000 * (1 + 0.01 * static_cast<double>(host)) * noise(random));
      t.user_ms = t.ms + 40;
      t.system_ms = 30;
      t.wall_ms = t.ms + 80;
      c.runs.push_back(t);
      ms.push_back(t.ms);
    }
    c.estimated = estimateof(ms, fixedk(n), coverage(n, fixedk(n)));
    fputs(recordtext(c, true).c_str(), stdout);
  }
  return 0;
}

}  // namespace kelva

int main(int argc, char** argv) { return kelva::programmain(argc, argv); }
