// The processor's model name, for describemachine() on every system: the
// CPUID brand string on x86, and the reading of Linux's /proc/cpuinfo for
// the processors that have no such instruction.
#pragma once

#include <string>
#include <string_view>

// The CPUID brand string without its padding, e.g. "AMD EPYC 7763 64-Core
// Processor"; "" on other processors and on x86 models without one.
std::string cpuidbrand();

// The model that a /proc/cpuinfo text names: its first "model name" line
// (x86, 32-bit ARM), else its first "CPU implementer" and "CPU part" lines
// (64-bit ARM: "CPU implementer 0x41, CPU part 0xd0c"), else "".
std::string cpuinfomodel(std::string_view text);
