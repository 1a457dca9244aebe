// reportms: reads an allowance report on standard input and prints the
// measured milliseconds whose report it is, byte for byte. Exits 1 when the
// text is not the report of any time. Scripts use it instead of repeating
// the report's arithmetic; `reportms --table-bytes` prints the size of the
// transposition table, for the scripts that check a run's memory.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "allowance/allowance.h"
#include "platform/streams.h"
#include "table/table.h"

namespace kelva {

int programmain(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--table-bytes") == 0) {
    printf("%" PRIu64 "\n", TABLE_BYTES);
    return 0;
  }
  binarystdio();  // the report's bytes as they were written
  std::string text;
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, stdin)) > 0) {
    text.append(buf, n);
  }
  // The last line holds the largest allowance, the most precise estimate.
  const size_t arrow = text.rfind("---> ");
  if (arrow == std::string::npos) {
    fputs("reportms: no allowance lines\n", stderr);
    return 1;
  }
  const double seconds = std::stod(text.substr(arrow + 5));
  const double perms = weight(NURSE_COUNTS[std::size(NURSE_COUNTS) - 1]) * ALLOWANCE_FACTOR;
  const auto guess = static_cast<int32_t>(seconds / perms);
  for (int32_t ms = guess - 2; ms <= guess + 2; ms++) {
    if (ms >= 1 && reporttext(ms) == text) {
      printf("%d\n", ms);
      return 0;
    }
  }
  fputs("reportms: not the report of any measured time\n", stderr);
  return 1;
}

}  // namespace kelva

int main(int argc, char** argv) { return kelva::programmain(argc, argv); }
