/*
 * Finds a processor's model name in two independent ways: by asking the processor itself through
 * CPUID on x86, or by searching text that the caller has read from /proc/cpuinfo. Both return an
 * empty string when there is no name, so a caller can try one after the other. No state is kept
 * between calls.
 */
#include "platform/cpuid.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cstring>

namespace {

std::string trimmed(std::string_view s) {
  const size_t start = s.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    return "";
  }
  const size_t end = s.find_last_not_of(" \t");
  return std::string(s.substr(start, end - start + 1));
}

// The value of the first line "KEY<blanks>: value" of text, or "".
std::string field(std::string_view text, std::string_view key) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view line = text.substr(at, end - at);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && trimmed(line.substr(0, colon)) == key) {
      return trimmed(line.substr(colon + 1));
    }
    at = end + 1;
  }
  return "";
}

}  // namespace

std::string cpuidbrand() {
#if defined(__i386__) || defined(__x86_64__)
  // Leaves 0x80000002-4 hold the brand string, 16 bytes each, in the order
  // of the registers eax, ebx, ecx, edx.
  unsigned int regs[4] = {};
  // Leaf 0x80000000 returns the highest extended leaf in eax, so this makes sure that all three
  // brand leaves exist before they are read.
  if (__get_cpuid(0x80000000U, &regs[0], &regs[1], &regs[2], &regs[3]) == 0 ||
      regs[0] < 0x80000004U) {
    return "";
  }
  // Three leaves of 16 bytes fill 48; the 49th stays zero and ends the string even when the name
  // uses them all.
  char brand[49] = {};
  for (unsigned int leaf = 0; leaf < 3; leaf++) {
    __get_cpuid(0x80000002U + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
    memcpy(brand + size_t{16} * leaf, regs, sizeof regs);
  }
  return trimmed(brand);
#else
  return "";
#endif
}

std::string cpuinfomodel(std::string_view text) {
  std::string model = field(text, "model name");
  if (!model.empty()) {
    return model;
  }
  const std::string implementer = field(text, "CPU implementer");
  if (implementer.empty()) {
    return "";
  }
  model = "CPU implementer " + implementer;
  const std::string part = field(text, "CPU part");
  if (!part.empty()) {
    model += ", CPU part " + part;
  }
  return model;
}
