// The machine the programs run on, as its system describes it.
// machine_posix.cpp implements it for Linux and macOS, machine_windows.cpp
// for Windows; cpuid.h names the processor on every system.
#pragma once

#include <string>

struct machine {
  std::string cpu;        // processor model ("" when the system does not say)
  int logicalcpus;        // logical processors, 0 when unknown
  std::string os;         // system name and release
  std::string hugepages;  // Linux's transparent huge page setting, "" elsewhere
};

machine describemachine();
