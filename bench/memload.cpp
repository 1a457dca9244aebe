// A memory-heavy busy process, for measuring how the benchmark and the
// probe slow down beside it: copies 128 MiB back and forth between two
// buffers (as much of the memory's bandwidth as one core can take, the
// shared caches emptied of everyone else's lines) until it is killed.
// Usage: kelva-memload [MIB]
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kelva {

int programmain(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 128;
  const size_t bytes = mib << 20;
  std::vector<unsigned char> a(bytes, 1);
  std::vector<unsigned char> b(bytes, 2);
  volatile unsigned char sink = 0;
  for (size_t k = 0;; k++) {
    std::memcpy(k % 2 == 0 ? b.data() : a.data(), k % 2 == 0 ? a.data() : b.data(), bytes);
    sink = sink + (k % 2 == 0 ? b : a)[k % bytes];
  }
}

}  // namespace kelva

int main(int argc, char** argv) { return kelva::programmain(argc, argv); }
