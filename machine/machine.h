// The machine the programs run on, as its system describes it: what it is
// (read once), how it is doing now (for a readiness check and around a
// calibration), and the counters that judge one timed run. Anything the
// system does not say is "" or -1. machine_posix.cpp implements it for
// Linux and macOS, machine_windows.cpp for Windows; cpuid.h names the
// processor on every system.
#pragma once

#include <cstdint>
#include <string>

namespace kelva {

// What the machine is.
struct machine {
  std::string host;            // the host's name, as the system gives it
  std::string cpu;             // processor model ("" when the system does not say)
  std::string vendor;          // "AuthenticAMD", "GenuineIntel", "Apple", "ARM", ...
  int logicalcpus = 0;         // logical processors online, 0 when unknown
  int cores = -1;              // physical cores
  int threadspercore = -1;     // 2 with SMT (hyper-threading) on
  std::string caches;          // e.g. "L1d 32 KiB, L2 1 MiB, L3 32 MiB" (per instance)
  int maxmhz = -1;             // the processor's highest frequency
  int64_t memorybytes = -1;    // physical memory
  std::string os;              // system name and release, "Linux 6.1.0-18-amd64"
  std::string virtualization;  // "KVM", "VMware", "Microsoft Hyper-V", "Xen", ..., "" on bare metal
  std::string aslr;            // address-space randomisation: "on", "off", "partial", ""
  std::string hugepages;       // Linux's transparent huge page setting, "always [madvise] never"
};

machine describemachine();

// How the machine is doing now: what a calibration's figure depends on
// besides the machine itself.
struct readiness {
  double load1 = -1;         // load average over the last minute
  int runnable = -1;         // tasks runnable now, this process included
  std::string governor;      // CPU frequency governor ("performance", "powersave", ...; "" none)
  std::string boost;         // frequency boost (turbo): "on", "off", ""
  double stealpercent = -1;  // processor time the hypervisor took, over a short sample
  std::string smt;           // simultaneous multithreading: "on", "off", ""
  std::string power;         // "ac", "battery", "" (no battery, or not known)
  int mhz = -1;              // the processor's frequency now
};

// Reads it; samples for sample_ms milliseconds where a reading needs an
// interval (steal time, a CPU load where the system has no load average).
readiness readreadiness(int sample_ms);

// Counters of the process and the system, read before and after a timed
// run: their differences judge it.
struct counters {
  int64_t user_ms = 0;       // this process's user CPU time
  int64_t system_ms = 0;     // its system CPU time
  int64_t wall_ms = 0;       // a monotonic clock
  int64_t involuntary = -1;  // context switches forced on it
  int64_t stealticks = -1;   // the system's stolen processor time, any unit,
  int64_t totalticks = -1;   // and all its processor time, in the same unit
};

counters readcounters();

// What the conditions of a solver's run are sampled from while it runs,
// cheap enough to read every second: the load average over the last minute
// and the lowest and highest frequency of the processors online now (-1
// each where the system does not say: Windows keeps no load average, macOS
// gives no frequency).
struct loadsample {
  double load1 = -1;
  int lowmhz = -1, highmhz = -1;
};

loadsample readload();

// Bytes of the memory mapping that holds p backed by (transparent) huge
// pages; -1 when the system does not say.
int64_t hugepagebytes(const void* p);

}  // namespace kelva
