// Linux and macOS.
#include <sys/utsname.h>
#include <unistd.h>
#ifdef __APPLE__
#include <sys/sysctl.h>
#endif

#include <fstream>
#include <iterator>

#include "platform/cpuid.h"
#include "platform/machine.h"

namespace {

// The processor's model where the CPUID instruction does not name it.
std::string systemcpu() {
#ifdef __APPLE__
  char brand[256] = {};
  // One byte of the zeroed buffer is held back, so whatever sysctlbyname stores is still followed
  // by a terminating zero.
  size_t size = sizeof brand - 1;
  if (sysctlbyname("machdep.cpu.brand_string", brand, &size, nullptr, 0) == 0) {
    return brand;
  }
  return "";
#else
  std::ifstream in("/proc/cpuinfo");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return cpuinfomodel(text);
#endif
}

}  // namespace

machine describemachine() {
  machine m{};
  m.cpu = cpuidbrand();
  if (m.cpu.empty()) {
    m.cpu = systemcpu();
  }
  utsname u{};
  if (uname(&u) == 0) {
    m.os = std::string(u.sysname) + " " + u.release;
  }
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 when it cannot tell, which becomes 0, the value for unknown.
  m.logicalcpus = cpus > 0 ? static_cast<int>(cpus) : 0;
  std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
  // Where the file cannot be opened, as on macOS, getline stores nothing and the field stays
  // empty.
  std::getline(thp, m.hugepages);
  return m;
}
