// Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <bitset>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "machine/cpuid.h"
#include "machine/machine.h"
#include "machine/sysinfo.h"
#include "platform/clock.h"

namespace kelva {

namespace {

uint64_t ticks(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// A function of ntdll that the import library does not offer, as type F.
template <typename F>
F ntdll(const char* name) {
  const HMODULE module = GetModuleHandleW(L"ntdll.dll");
  const FARPROC proc = module != nullptr ? GetProcAddress(module, name) : nullptr;
  // Through void (*)(), which converts to any function type without a warning.
  return proc != nullptr ? reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc)) : nullptr;
}

// The processors' cores and caches, as the system lists them.
struct processors {
  int cores = -1;
  int threadspercore = -1;
  std::string caches;
};

processors readprocessors() {
  processors p{};
  DWORD size = 0;
  GetLogicalProcessorInformationEx(RelationAll, nullptr, &size);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) {
    return p;
  }
  // The records are variable in size; a vector of their own type keeps
  // them aligned.
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX> buffer(
      size / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX) + 1);
  if (GetLogicalProcessorInformationEx(RelationAll, buffer.data(), &size) == 0) {
    return p;
  }
  constexpr const char* cachetypes[] = {"Unified", "Instruction", "Data", "Trace"};
  std::vector<cache> caches;
  int cores = 0;
  int threads = 0;
  int most = 0;
  const char* const start = reinterpret_cast<const char*>(buffer.data());
  for (DWORD at = 0; at < size;) {
    const auto* info = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(start + at);
    if (info->Size == 0) {
      break;
    }
    at += info->Size;
    if (info->Relationship == RelationProcessorCore) {
      // The core's logical processors in each group of up to 64.
      int count = 0;
      const GROUP_AFFINITY* groups = info->Processor.GroupMask;
      for (WORD g = 0; g < info->Processor.GroupCount; g++) {
        count += static_cast<int>(std::bitset<64>(groups[g].Mask).count());
      }
      cores++;
      threads += count;
      most = std::max(most, count);
    } else if (info->Relationship == RelationCache &&
               static_cast<size_t>(info->Cache.Type) < std::size(cachetypes)) {
      caches.push_back({info->Cache.Level, cachetypes[info->Cache.Type], info->Cache.CacheSize});
    }
  }
  if (cores > 0) {
    p.cores = cores;
    // Where cores differ (some with SMT, some without), the most any has.
    p.threadspercore = threads % cores == 0 ? threads / cores : most;
  }
  p.caches = cachestext(caches);
  return p;
}

// The frequency the registry gives the first processor, in MHz: its
// nominal one, which Windows takes for its highest.
int registrymhz() {
  DWORD mhz = 0;
  DWORD size = sizeof mhz;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                   L"~MHz", RRF_RT_REG_DWORD, nullptr, &mhz, &size) != ERROR_SUCCESS ||
      mhz == 0) {
    return -1;
  }
  return static_cast<int>(mhz);
}

// The frequency of the processor this thread runs on, from the power
// information ntdll gives for every processor, in MHz; and where low and
// high are given, the lowest and highest of every processor there.
int mhznow(int* low = nullptr, int* high = nullptr) {
  struct processorpower {  // PROCESSOR_POWER_INFORMATION
    ULONG number;
    ULONG maxmhz;
    ULONG currentmhz;
    ULONG mhzlimit;
    ULONG maxidlestate;
    ULONG currentidlestate;
  };
  constexpr int processorinformation = 11;  // POWER_INFORMATION_LEVEL
  using powerinformation = LONG(WINAPI*)(int, void*, ULONG, void*, ULONG);
  const auto call = ntdll<powerinformation>("NtPowerInformation");
  const DWORD cpus = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (call == nullptr || cpus == 0) {
    return -1;
  }
  std::vector<processorpower> power(cpus);
  if (call(processorinformation, nullptr, 0, power.data(),
           static_cast<ULONG>(power.size() * sizeof(processorpower))) != 0) {
    return -1;
  }
  const DWORD current = GetCurrentProcessorNumber();
  const processorpower& p = current < cpus ? power[current] : power[0];
  if (low != nullptr && high != nullptr) {
    for (const processorpower& each : power) {
      if (each.currentmhz > 0) {
        const int mhz = static_cast<int>(each.currentmhz);
        *low = *low < 0 ? mhz : std::min(*low, mhz);
        *high = std::max(*high, mhz);
      }
    }
  }
  return p.currentmhz > 0 ? static_cast<int>(p.currentmhz) : -1;
}

// Whether the program's image lets the system load it at a random address.
std::string aslr() {
  const auto* image = reinterpret_cast<const char*>(GetModuleHandleW(nullptr));
  if (image == nullptr) {
    return "";
  }
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  return (nt->OptionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE) != 0
             ? "on"
             : "off";
}

std::string power() {
  constexpr BYTE nobattery = 128;
  SYSTEM_POWER_STATUS s{};
  if (GetSystemPowerStatus(&s) == 0 || (s.BatteryFlag & nobattery) != 0) {
    return "";
  }
  return s.ACLineStatus == 0 ? "battery" : s.ACLineStatus == 1 ? "ac" : "";
}

}  // namespace

machine describemachine() {
  machine m{};
  m.cpu = cpuidbrand();
  m.vendor = cpuidvendor();
  m.logicalcpus = static_cast<int>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
  char host[256];
  DWORD size = sizeof host;
  if (GetComputerNameExA(ComputerNameDnsHostname, host, &size) != 0) {
    m.host.assign(host, size);
  }
  const processors p = readprocessors();
  m.cores = p.cores;
  m.threadspercore = p.threadspercore;
  m.caches = p.caches;
  m.maxmhz = registrymhz();
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  if (GlobalMemoryStatusEx(&memory) != 0) {
    m.memorybytes = static_cast<int64_t>(memory.ullTotalPhys);
  }
  // GetVersionEx reports Windows 8 to programs without a manifest that
  // claims a later version; ntdll's RtlGetVersion tells the truth.
  m.os = "Windows";
  using getversion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto version = ntdll<getversion>("RtlGetVersion");
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (version != nullptr && version(&v) == 0) {
    m.os += " " + std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + "." +
            std::to_string(v.dwBuildNumber);
  }
  m.virtualization = cpuidhypervisor();
  m.aslr = aslr();
  return m;
}

readiness readreadiness(int sample_ms) {
  readiness r{};
  // Windows keeps no load average. In its place: the share of the sample
  // that the processors were busy, times their number, which is the load
  // of a system whose busy processors each run one task.
  FILETIME idle0{};
  FILETIME kernel0{};
  FILETIME user0{};
  const BOOL before = GetSystemTimes(&idle0, &kernel0, &user0);
  const int threads = readprocessors().threadspercore;
  r.smt = threads > 1 ? "on" : threads == 1 ? "off" : "";
  r.power = power();
  r.mhz = mhznow();
  Sleep(static_cast<DWORD>(std::max(sample_ms, 0)));
  FILETIME idle1{};
  FILETIME kernel1{};
  FILETIME user1{};
  if (before != 0 && GetSystemTimes(&idle1, &kernel1, &user1) != 0) {
    // Kernel time includes the idle time.
    const uint64_t all = ticks(kernel1) - ticks(kernel0) + ticks(user1) - ticks(user0);
    const uint64_t idle = ticks(idle1) - ticks(idle0);
    if (all > 0 && idle <= all) {
      r.load1 = static_cast<double>(all - idle) / static_cast<double>(all) *
                GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    }
  }
  return r;
}

counters readcounters() {
  counters c{};
  const cputime cpu = processtimes();
  c.user_ms = cpu.user_ms;
  c.system_ms = cpu.system_ms;
  c.wall_ms = monotonicms();
  return c;
}

loadsample readload() {
  loadsample s;
  mhznow(&s.lowmhz, &s.highmhz);
  return s;
}

int64_t hugepagebytes(const void* /*p*/) { return -1; }

}  // namespace kelva
