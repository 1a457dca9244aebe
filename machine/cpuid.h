// The processor as the CPUID instruction describes it, for
// describemachine() on every x86 system: its model, its maker, the
// hypervisor under it.
#pragma once

#include <string>
#include <string_view>

namespace kelva {

// The CPUID brand string without its padding, e.g. "AMD EPYC 7763 64-Core
// Processor"; "" on other processors and on x86 models without one.
std::string cpuidbrand();

// The CPUID vendor, "AuthenticAMD", "GenuineIntel", ...; "" on other
// processors.
std::string cpuidvendor();

// The hypervisor that the CPUID instruction reports ("KVM", "VMware", ...),
// "unknown hypervisor" for one that does not name itself, "" on bare metal
// and on other processors.
std::string cpuidhypervisor();

// The hypervisor that a signature of leaf 0x40000000 (its 12 bytes of ebx,
// ecx and edx) stands for: "KVMKVMKVM\0\0\0" "KVM", "VMwareVMware"
// "VMware", ...; a signature not known here as it is, without blanks and
// NULs around it; "unknown hypervisor" when it is empty or not text.
std::string hypervisorname(std::string_view signature);

}  // namespace kelva
