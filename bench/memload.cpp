// A memory-heavy busy process, for measuring how the benchmark and the
// probe slow down beside it: reads and writes 256 MiB at scattered places,
// a cache line at a time, until it is killed. Usage: kelva-memload [MIB]
#include <cstdint>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const uint64_t lines = (mib << 20) / 64;
  std::vector<uint64_t> memory(lines * 8, 1);
  uint64_t at = 0;
  uint64_t sum = 0;
  for (;;) {
    // A full-period walk over the lines (an odd step modulo a power of two
    // would be too regular for the prefetchers): the next line is far away.
    at = (at * 6364136223846793005ULL + 1442695040888963407ULL) % lines;
    sum += memory[at * 8];
    memory[at * 8] = sum;
  }
}
