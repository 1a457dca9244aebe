// Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/cpuid.h"
#include "platform/machine.h"

machine describemachine() {
  machine m{};
  m.cpu = cpuidbrand();
  m.logicalcpus = static_cast<int>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
  // GetVersionEx reports Windows 8 to programs without a manifest that
  // claims a later version; ntdll's RtlGetVersion tells the truth.
  m.os = "Windows";
  using getversion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const FARPROC proc = ntdll != nullptr ? GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  // Through void (*)(), which converts to any function type without a warning.
  if (proc != nullptr &&
      reinterpret_cast<getversion>(reinterpret_cast<void (*)()>(proc))(&v) == 0) {
    m.os += " " + std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + "." +
            std::to_string(v.dwBuildNumber);
  }
  return m;
}
