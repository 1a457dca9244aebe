// The machine's description, its readiness and the counters of a run, as
// the system gives them, with the processor's model as CPUID or the system
// names it.
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/cpuid.h"

namespace {

TEST(CpuinfoModel, NamesTheModelOrTheArmParts) {
  struct cpuinfo_case {
    const char* text;
    const char* model;
  } cases[] = {
      // x86: the first processor's model name, blanks around it dropped.
      {"processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel\t\t: 1\n"
       "model name\t: AMD EPYC 7763 64-Core Processor  \nflags\t\t: fpu\n\n"
       "processor\t: 1\nmodel name\t: Other\n",
       "AMD EPYC 7763 64-Core Processor"},
      // 32-bit ARM says it in words.
      {"processor\t: 0\nmodel name\t: ARMv7 Processor rev 4 (v7l)\nCPU implementer\t: 0x41\n",
       "ARMv7 Processor rev 4 (v7l)"},
      // 64-bit ARM gives numbers only.
      {"processor\t: 0\nBogoMIPS\t: 50.00\nCPU implementer\t: 0x41\nCPU architecture: 8\n"
       "CPU variant\t: 0x3\nCPU part\t: 0xd0c\nCPU revision\t: 1\n",
       "CPU implementer 0x41, CPU part 0xd0c"},
      {"CPU implementer\t: 0x61", "CPU implementer 0x61"},
      {"processor\t: 0\nfeatures\t: fp asimd\n", ""},
      {"model name\t:\n", ""},
      {"", ""},
      {"no colon here\nmodel name: last line without newline", "last line without newline"},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(cpuinfomodel(t.text), t.model) << t.text;
  }
}

TEST(DescribeMachine, SaysWhatTheSystemSays) {
  const machine m = describemachine();
  EXPECT_GT(m.logicalcpus, 0);
  // The system's name and its release number.
  EXPECT_NE(m.os.find(' '), std::string::npos) << m.os;
  EXPECT_NE(m.os.find_first_of("0123456789"), std::string::npos) << m.os;
#ifndef __linux__
  GTEST_SKIP() << "the model and huge pages come from Linux's /proc and /sys";
#endif
  std::ifstream in("/proc/cpuinfo");
  if (!in) {
    GTEST_SKIP() << "no /proc/cpuinfo";
  }
  // On x86 Linux takes the model name from CPUID as well; elsewhere it is
  // where the name comes from.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(m.cpu, cpuinfomodel(text));
  std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string setting;
  std::getline(thp, setting);
  EXPECT_EQ(m.hugepages, setting);
}

}  // namespace
