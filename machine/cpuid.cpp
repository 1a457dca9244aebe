#include "machine/cpuid.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cstring>
#include <utility>

#include "machine/sysinfo.h"

namespace kelva {

namespace {

constexpr std::string_view padding = std::string_view(" \t\0", 3);

#if defined(__i386__) || defined(__x86_64__)
// The 12 bytes that leaves 0 and 0x4000xx00 give in ebx, edx, ecx (leaf 0's
// order: "Genu" "ineI" "ntel") or ebx, ecx, edx (a hypervisor's).
std::string registertext(unsigned int leaf, bool vendororder) {
  unsigned int eax = 0;
  unsigned int ebx = 0;
  unsigned int ecx = 0;
  unsigned int edx = 0;
  // __cpuid, not __get_cpuid: the hypervisor's leaves lie above the highest
  // leaf that leaf 0 reports.
  __cpuid(leaf, eax, ebx, ecx, edx);
  if (vendororder) {
    std::swap(ecx, edx);
  }
  char text[12];
  memcpy(text, &ebx, 4);
  memcpy(text + 4, &ecx, 4);
  memcpy(text + 8, &edx, 4);
  return {text, sizeof text};
}
#endif

}  // namespace

std::string cpuidbrand() {
#if defined(__i386__) || defined(__x86_64__)
  // Leaves 0x80000002-4 hold the brand string, 16 bytes each, in the order
  // of the registers eax, ebx, ecx, edx.
  unsigned int regs[4] = {};
  if (__get_cpuid(0x80000000U, &regs[0], &regs[1], &regs[2], &regs[3]) == 0 ||
      regs[0] < 0x80000004U) {
    return "";
  }
  char brand[49] = {};
  for (unsigned int leaf = 0; leaf < 3; leaf++) {
    __get_cpuid(0x80000002U + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
    memcpy(brand + size_t{16} * leaf, regs, sizeof regs);
  }
  return std::string(trimmed(brand, " \t"));
#else
  return "";
#endif
}

std::string cpuidvendor() {
#if defined(__i386__) || defined(__x86_64__)
  return std::string(trimmed(registertext(0, true), padding));
#else
  return "";
#endif
}

std::string cpuidhypervisor() {
#if defined(__i386__) || defined(__x86_64__)
  constexpr unsigned int hypervisorbit = 1U << 31;  // of ecx in leaf 1
  unsigned int eax = 0;
  unsigned int ebx = 0;
  unsigned int ecx = 0;
  unsigned int edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & hypervisorbit) == 0) {
    return "";
  }
  const std::string signature = registertext(0x40000000U, false);
  // KVM that offers Hyper-V's interface to Windows guests reports it first
  // and its own signature at 0x40000100.
  if (signature == "Microsoft Hv" &&
      registertext(0x40000100U, false) == std::string("KVMKVMKVM\0\0\0", 12)) {
    return "KVM";
  }
  return hypervisorname(signature);
#else
  return "";
#endif
}

std::string hypervisorname(std::string_view signature) {
  constexpr std::pair<std::string_view, const char*> names[] = {
      {"KVMKVMKVM", "KVM"},
      {"Linux KVM Hv", "KVM"},
      {"Microsoft Hv", "Microsoft Hyper-V"},
      {"VMwareVMware", "VMware"},
      {"XenVMMXenVMM", "Xen"},
      {"TCGTCGTCGTCG", "QEMU"},
      {"bhyve bhyve ", "bhyve"},
      {"VBoxVBoxVBox", "VirtualBox"},
      {" lrpepyh  vr", "Parallels"},
      {"prl hyperv  ", "Parallels"},
      {"ACRNACRNACRN", "ACRN"},
      {" QNXQVMBSQG ", "QNX"},
      {"Jailhouse", "Jailhouse"},
      {"HAXMHAXMHAXM", "Intel HAXM"},
  };
  // The signatures shorter than 12 bytes end in NULs.
  std::string_view s = signature;
  while (!s.empty() && s.back() == '\0') {
    s.remove_suffix(1);
  }
  for (const auto& [known, name] : names) {
    if (s == known) {
      return name;
    }
  }
  const std::string_view text = trimmed(s, padding);
  for (const char c : text) {
    if (c < ' ' || c > '~') {
      return "unknown hypervisor";
    }
  }
  return text.empty() ? "unknown hypervisor" : std::string(text);
}

}  // namespace kelva
