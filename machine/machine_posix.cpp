// Linux and macOS: Linux from its /proc and /sys files, macOS from sysctl.
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>
#ifdef __APPLE__
#include <mach/machine.h>
#include <sys/sysctl.h>
#else
#include <dirent.h>
#include <sched.h>
#endif

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "machine/cpuid.h"
#include "machine/machine.h"
#include "machine/sysinfo.h"
#include "platform/clock.h"

namespace kelva {

namespace {

#ifdef __APPLE__

// A number that sysctl gives in 4 or 8 bytes; -1 when it gives none.
int64_t sysctlnumber(const char* name) {
  size_t size = 0;
  // With no buffer the call gives only the value's size, which decides whether to read it into 32
  // or 64 bits.
  if (sysctlbyname(name, nullptr, &size, nullptr, 0) != 0) {
    return -1;
  }
  if (size == sizeof(int32_t)) {
    int32_t value = 0;
    return sysctlbyname(name, &value, &size, nullptr, 0) == 0 ? value : -1;
  }
  int64_t value = 0;
  size = sizeof value;
  return sysctlbyname(name, &value, &size, nullptr, 0) == 0 ? value : -1;
}

std::string sysctltext(const char* name) {
  char text[256] = {};
  // One byte is held back, so the zeroed array still ends the text when a value fills all the
  // rest.
  size_t size = sizeof text - 1;
  return sysctlbyname(name, text, &size, nullptr, 0) == 0 ? text : "";
}

// Physical cores, and logical processors per core where they divide.
std::pair<int, int> topology(int logicalcpus) {
  const int64_t cores = sysctlnumber("hw.physicalcpu");
  if (cores <= 0) {
    return {-1, -1};
  }
  const int n = static_cast<int>(cores);
  // 8 logical processors on 4 cores give 2; 10 on 4 do not divide and give -1, as does an unknown
  // count of 0.
  return {n, logicalcpus > 0 && logicalcpus % n == 0 ? logicalcpus / n : -1};
}

#else

constexpr const char* cpudir = "/sys/devices/system/cpu/";

// A file's text, "" when it cannot be read.
std::string filetext(const std::string& path) {
  std::ifstream in(path);
  return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
}

// The line comes without its newline, and is "" when the file is missing, unreadable or empty. The
// readers below rely on that: a setting the kernel does not offer reads as "", not as an error.
std::string firstline(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// cpupath(0, "cache/index") gives "/sys/devices/system/cpu/cpu0/cache/index", to which caches()
// adds the number.
std::string cpupath(int cpu, const char* file) {
  return cpudir + ("cpu" + std::to_string(cpu)) + "/" + file;
}

std::vector<int> onlinecpus() { return cpulist(filetext(std::string(cpudir) + "online")); }

// Physical cores and logical processors per core, from the processors that
// share each core. Where cores differ (some with SMT, some without) it is
// the most any core has.
std::pair<int, int> topology() {
  std::vector<int> cores;  // each core's first processor
  int cpus = 0;
  int most = 0;
  for (const int cpu : onlinecpus()) {
    const std::vector<int> siblings =
        cpulist(filetext(cpupath(cpu, "topology/thread_siblings_list")));
    // A processor without a readable list counts neither as a processor nor towards a core, so the
    // division below stays consistent.
    if (siblings.empty()) {
      continue;
    }
    cpus++;
    most = std::max(most, static_cast<int>(siblings.size()));
    // The processors of one core read the same list, so its first entry identifies the core: when
    // 0 and 4 both read "0,4", the core is stored once, as 0.
    if (std::find(cores.begin(), cores.end(), siblings.front()) == cores.end()) {
      cores.push_back(siblings.front());
    }
  }
  if (cores.empty()) {
    return {-1, -1};
  }
  const int n = static_cast<int>(cores.size());
  // 8 cores with two threads and 4 with one make 20 processors on 12 cores; 20 does not divide by
  // 12, so the answer is the most, 2.
  return {n, cpus % n == 0 ? cpus / n : most};
}

// The first processor's caches.
std::string caches() {
  std::vector<cache> all;
  // The index directories are numbered from 0 without gaps, so the first one lacking a level ends
  // the list.
  for (int index = 0;; index++) {
    const std::string dir = cpupath(0, "cache/index") + std::to_string(index) + "/";
    const std::string level = firstline(dir + "level");
    if (level.empty()) {
      break;
    }
    cache c{};
    // Capped before it is narrowed, so an absurdly large number cannot overflow the int.
    c.level = static_cast<int>(std::min<int64_t>(readnumber(level), 1000));
    c.type = firstline(dir + "type");
    c.bytes = sizebytes(firstline(dir + "size"));
    all.push_back(c);
  }
  return cachestext(all);
}

// The highest frequency any processor reaches, in MHz.
int maxmhz() {
  int64_t khz = -1;
  for (const int cpu : onlinecpus()) {
    khz = std::max(khz, readnumber(firstline(cpupath(cpu, "cpufreq/cpuinfo_max_freq"))));
  }
  // Adding 500 rounds to the nearest MHz: 3699999 kHz becomes 3700. With no reading at all, khz is
  // still -1 and so is the result.
  return khz > 0 ? static_cast<int>((khz + 500) / 1000) : -1;
}

// Asks three sources, from the most to the least telling: CPUID, the kernel's own hypervisor
// entry, and last the processor flag, which shows that there is a hypervisor but not which. Of the
// kernel's names only "xen" is respelled; another passes through as it stands.
std::string virtualization(const std::string& cpuinfo) {
  std::string name = cpuidhypervisor();
  if (name.empty()) {
    name = firstline("/sys/hypervisor/type");
    if (name == "xen") {
      name = "Xen";
    }
  }
  if (name.empty() && cpuinfoflag(cpuinfo, "hypervisor")) {
    name = "unknown hypervisor";
  }
  return name;
}

std::string power() {
  constexpr const char* dir = "/sys/class/power_supply/";
  std::vector<powersupply> supplies;
  DIR* d = opendir(dir);
  if (d == nullptr) {
    return "";
  }
  while (const dirent* entry = readdir(d)) {
    const std::string path = dir + std::string(entry->d_name) + "/";
    // Skips "." and "..", which readdir lists too. A file that a supply does not have leaves its
    // field "".
    if (entry->d_name[0] != '.') {
      supplies.push_back({firstline(path + "type"), firstline(path + "status"),
                          firstline(path + "online"), firstline(path + "scope")});
    }
  }
  closedir(d);
  return powertext(supplies);
}

std::string governor() {
  std::vector<std::string> governors;
  for (const int cpu : onlinecpus()) {
    // A processor without cpufreq still adds its "", so governortext() gets one entry for each
    // processor online.
    governors.push_back(firstline(cpupath(cpu, "cpufreq/scaling_governor")));
  }
  return governortext(governors);
}

std::string boost() {
  std::string on = switchtext(firstline(std::string(cpudir) + "cpufreq/boost"));
  if (!on.empty()) {
    return on;
  }
  // This switch has the opposite sense: no_turbo "on" means that boost is off, hence the swap
  // below. An unreadable file stays "".
  const std::string off = switchtext(firstline(std::string(cpudir) + "intel_pstate/no_turbo"));
  return off == "on" ? "off" : off == "off" ? "on" : "";
}

// The frequency of the processor this thread runs on, in MHz.
int mhznow() {
  const int cpu = sched_getcpu();
  if (cpu >= 0) {
    const int64_t khz = readnumber(firstline(cpupath(cpu, "cpufreq/scaling_cur_freq")));
    if (khz > 0) {
      return static_cast<int>((khz + 500) / 1000);
    }
  }
  // Reached when cpufreq gives no frequency or the processor is unknown; cpu is then possibly -1.
  return cpuinfomhz(filetext("/proc/cpuinfo"), cpu);
}

// The first line of /proc/stat sums the times of all processors, counted since boot, so only the
// difference of two readings describes an interval.
stattimes cputimes() { return readstat(firstline("/proc/stat")); }

#endif

}  // namespace

// CPUID is asked first, and each later source fills only what is still empty, so the order of the
// steps decides which one wins. What no source gives keeps the default set in the struct.
machine describemachine() {
  machine m{};
  m.cpu = cpuidbrand();
  m.vendor = cpuidvendor();
  utsname u{};
  if (uname(&u) == 0) {
    m.os = std::string(u.sysname) + " " + u.release;
    m.host = u.nodename;
  }
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  m.logicalcpus = cpus > 0 ? static_cast<int>(cpus) : 0;
#ifdef __APPLE__
  if (m.cpu.empty()) {
    m.cpu = sysctltext("machdep.cpu.brand_string");
  }
  if (m.vendor.empty()) {
    m.vendor = sysctltext("machdep.cpu.vendor");
  }
  // Reached only when neither CPUID nor sysctl named a vendor; the model's text, such as one
  // starting with "Apple", serves as a second sign.
  if (m.vendor.empty() &&
      (sysctlnumber("hw.cputype") == CPU_TYPE_ARM64 || m.cpu.compare(0, 5, "Apple") == 0)) {
    m.vendor = "Apple";
  }
  std::tie(m.cores, m.threadspercore) = topology(m.logicalcpus);
  m.caches = cachestext({{1, "Data", sysctlnumber("hw.l1dcachesize")},
                         {1, "Instruction", sysctlnumber("hw.l1icachesize")},
                         {2, "Unified", sysctlnumber("hw.l2cachesize")},
                         {3, "Unified", sysctlnumber("hw.l3cachesize")}});
  const int64_t hz = sysctlnumber("hw.cpufrequency_max");  // x86 only
  m.maxmhz = hz > 0 ? static_cast<int>((hz + 500000) / 1000000) : -1;
  m.memorybytes = sysctlnumber("hw.memsize");
  m.virtualization = cpuidhypervisor();
  // This value tells only that the system runs in a virtual machine, not whose, hence the general
  // name.
  if (m.virtualization.empty() && sysctlnumber("kern.hv_vmm_present") == 1) {
    m.virtualization = "virtual machine";
  }
  m.aslr = "on";  // always, for 64-bit programs
#else
  std::ifstream in("/proc/cpuinfo");
  const std::string cpuinfo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (m.cpu.empty()) {
    m.cpu = cpuinfomodel(cpuinfo);
  }
  if (m.vendor.empty()) {
    m.vendor = cpuinfofield(cpuinfo, "vendor_id");
  }
  if (m.vendor.empty()) {
    // The cpuinfo of ARM processors has no vendor_id but an implementer code, which armvendor()
    // turns into a name.
    m.vendor = armvendor(cpuinfofield(cpuinfo, "CPU implementer"));
  }
  std::tie(m.cores, m.threadspercore) = topology();
  m.caches = caches();
  m.maxmhz = maxmhz();
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pagesize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pagesize > 0) {
    // Widened before the multiplication, so the product does not overflow where long has 32 bits.
    m.memorybytes = static_cast<int64_t>(pages) * pagesize;
  }
  m.virtualization = virtualization(cpuinfo);
  m.aslr = aslrtext(firstline("/proc/sys/kernel/randomize_va_space"));
  m.hugepages = firstline("/sys/kernel/mm/transparent_hugepage/enabled");
#endif
  return m;
}

readiness readreadiness(int sample_ms) {
  readiness r{};
#ifdef __APPLE__
  double load = 0;
  if (getloadavg(&load, 1) == 1) {
    r.load1 = load;
  }
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  const int threads = topology(cpus > 0 ? static_cast<int>(cpus) : 0).second;
  // An unknown count, -1, gives "" rather than "off".
  r.smt = threads > 1 ? "on" : threads == 1 ? "off" : "";
  // Nothing here needs an interval.
  static_cast<void>(sample_ms);
#else
  // Taken before the other readings and compared after the sleep, so the steal share covers both
  // the time they take and sample_ms.
  const stattimes before = cputimes();
  const loadreading l = readloadavg(filetext("/proc/loadavg"));
  r.load1 = l.load1;
  r.runnable = l.runnable;
  r.governor = governor();
  r.boost = boost();
  r.smt = switchtext(firstline(std::string(cpudir) + "smt/active"));
  r.power = power();
  r.mhz = mhznow();
  // A negative sample_ms counts as 0: no sleep, and the interval is just the time of the readings
  // above.
  std::this_thread::sleep_for(std::chrono::milliseconds(std::max(sample_ms, 0)));
  r.stealpercent = stealpercent(before, cputimes());
#endif
  return r;
}

// Running totals, which mean something only as the difference of two calls. Whatever cannot be
// read stays -1, so a caller has to check for that before subtracting.
counters readcounters() {
  counters c{};
  const cputime cpu = processtimes();
  c.user_ms = cpu.user_ms;
  c.system_ms = cpu.system_ms;
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) {
    c.involuntary = usage.ru_nivcsw;
  }
  c.wall_ms = monotonicms();
#ifndef __APPLE__
  const stattimes s = cputimes();
  c.stealticks = s.steal;
  c.totalticks = s.total;
#endif
  return c;
}

loadsample readload() {
  loadsample s;
#ifdef __APPLE__
  double load = 0;
  if (getloadavg(&load, 1) == 1) {
    s.load1 = load;
  }
#else
  s.load1 = readloadavg(filetext("/proc/loadavg")).load1;
  for (const int cpu : onlinecpus()) {
    const int64_t khz = readnumber(firstline(cpupath(cpu, "cpufreq/scaling_cur_freq")));
    if (khz > 0) {
      const int mhz = static_cast<int>((khz + 500) / 1000);
      // The -1 start means no value yet and has to be tested here, since min() would keep it for
      // good; max() drops it by itself. Readings of 2400 and 3100 give 2400 and 3100.
      s.lowmhz = s.lowmhz < 0 ? mhz : std::min(s.lowmhz, mhz);
      s.highmhz = std::max(s.highmhz, mhz);
    }
  }
  if (s.lowmhz < 0) {
    // No cpufreq (a virtual machine's): the processor this runs on.
    s.lowmhz = s.highmhz = mhznow();
  }
#endif
  return s;
}

int64_t hugepagebytes(const void* p) {
#ifdef __APPLE__
  static_cast<void>(p);
  return -1;
#else
  // The address is passed as a number, to find its mapping among the ranges that smaps lists. The
  // whole file is read on each call.
  return smapshugebytes(filetext("/proc/self/smaps"), reinterpret_cast<uintptr_t>(p));
#endif
}

}  // namespace kelva
