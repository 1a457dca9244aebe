// The machine's description, its readiness and the counters of a run, as
// the system gives them, with the processor's model as CPUID or the system
// names it; and the readings of the systems' texts that they are made of.
#include "machine/machine.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "machine/cpuid.h"
#include "machine/sysinfo.h"

namespace kelva {

namespace {

// A model name wins over the ARM numbers when a text has both, as the ARMv7 case does. Without
// one, the implementer and the part are joined by a comma, and the part is left out when it has no
// line. A text with none of these, or with an empty model name, gives an empty string.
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

// Two processors of a /proc/cpuinfo, each a paragraph, the second at
// another frequency.
constexpr const char* twocpus =
    "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu MHz\t\t: 2596.138\n"
    "flags\t\t: fpu vme hypervisor lahf_lm\n\n"
    "processor\t: 1\nvendor_id\t: GenuineIntel\ncpu MHz\t\t: 3699.500\n"
    "flags\t\t: fpu vme hypervisor lahf_lm\n\n";

// The result is whole MHz: 2596.138 gives 2596 and 3699.500 gives 3700. A processor that is not
// found falls back to the first paragraph, but a frequency that is zero, negative, empty or not
// wholly a number gives -1, so a positive result is a real reading.
TEST(Sysinfo, CpuinfoGivesTheFrequencyOfTheProcessorAsked) {
  struct mhz_case {
    const char* text;
    int cpu;
    int mhz;
  } cases[] = {
      {twocpus, 0, 2596},
      {twocpus, 1, 3700},   // rounded
      {twocpus, 7, 2596},   // no such processor: the first one's
      {twocpus, -1, 2596},  // not known which
      {"processor\t: 0\nBogoMIPS\t: 50.00\n", 0, -1},
      {"processor\t: 0\ncpu MHz\t\t: 0.000\n", 0, -1},
      {"processor\t: 0\ncpu MHz\t\t: fast\n", 0, -1},
      {"processor\t: 0\ncpu MHz\t\t: 1.2.3\n", 0, -1},
      {"processor\t: 0\ncpu MHz\t\t: -800\n", 0, -1},
      {"processor\t: 0\ncpu MHz\t\t:\n", 0, -1},
      {"", 0, -1},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(cpuinfomhz(t.text, t.cpu), t.mhz) << t.text << " processor " << t.cpu;
  }
}

// "hyper" is not found inside "hypervisor", nor "hypervisor" inside "hypervisors", while "lahf_lm"
// shows that the end of the line ends a word too. Only the line named flags counts: "fp" under
// features is not found.
TEST(Sysinfo, CpuinfoFlagsAreWholeWords) {
  struct flag_case {
    const char* text;
    const char* flag;
    bool set;
  } cases[] = {
      {twocpus, "hypervisor", true},
      {twocpus, "fpu", true},
      {twocpus, "lahf_lm", true},
      {twocpus, "hyper", false},
      {twocpus, "vmx", false},
      {"flags\t\t: fpu hypervisors\n", "hypervisor", false},
      {"features\t: fp asimd\n", "fp", false},
      {"", "hypervisor", false},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(cpuinfoflag(t.text, t.flag), t.set) << t.text << " " << t.flag;
  }
}

// The code has to be hexadecimal with its 0x: "41" gives nothing although "0x41" is known. Blanks
// and a line end around it are dropped, and a well-formed code that is not known gives an empty
// string as a malformed one does.
TEST(Sysinfo, ArmImplementersNameTheirCompany) {
  struct vendor_case {
    const char* implementer;
    const char* vendor;
  } cases[] = {
      {"0x41", "ARM"}, {"0x61", "Apple"}, {"0xc0", "Ampere"}, {" 0x51\n", "Qualcomm"},
      {"0x99", ""},    {"41", ""},        {"0x", ""},         {"0x4g", ""},
      {"", ""},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(armvendor(t.implementer), t.vendor) << t.implementer;
  }
}

// A list is read whole or not at all: "0,,1" and "1," give nothing rather than the numbers that
// could be read. Ranges include both ends, so "2-2" is one processor. The length is bounded over
// the whole list as well: two ranges of 40001 numbers, 80002 together, are refused.
TEST(Sysinfo, CpuListsGiveEachProcessor) {
  struct list_case {
    const char* text;
    // Empty both for a text that lists nothing and for a malformed one; the two cannot be told
    // apart by the result.
    std::vector<int> cpus;
  } cases[] = {
      {"0-3,8\n", {0, 1, 2, 3, 8}},
      {"0", {0}},
      {"0,8", {0, 8}},
      {"2-2", {2}},
      {"", {}},
      {"\n", {}},
      {"3-1", {}},
      {"0-", {}},
      {"-1", {}},
      {"a", {}},
      {"0,,1", {}},
      {"1,", {}},
      {"0 - 3", {}},
      {"0-99999999", {}},
      {"0-40000,0-40000", {}},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(cpulist(t.text), t.cpus) << t.text;
  }
}

// A size is written in the largest unit that divides it evenly: 1048576 bytes are 1 MiB, but
// 1310720 stay 1280 KiB because they are 1.25 MiB. Only the capital letters K, M and G are read as
// units, and nothing may follow them but a line end.
TEST(Sysinfo, SizesReadAndWrittenInBinaryUnits) {
  struct size_case {
    const char* text;
    // -1 is a text that is no size; 0 is a size that was read, though both are written as an empty
    // string.
    int64_t bytes;
    const char* size;
  } cases[] = {
      {"32K\n", 32768, "32 KiB"},
      {"48K", 49152, "48 KiB"},
      {"1024K", 1048576, "1 MiB"},
      {"1280K", 1310720, "1280 KiB"},
      {"32768K", 33554432, "32 MiB"},
      {"2M", 2097152, "2 MiB"},
      {"1G", 1073741824, "1 GiB"},
      {"4096G", int64_t{1} << 42, "4 TiB"},
      {"4194304G", int64_t{1} << 52, "4096 TiB"},  // no larger unit
      {"512", 512, "512 B"},
      {"0", 0, ""},
      {"", -1, ""},
      {"K", -1, ""},
      {"-1K", -1, ""},
      {"32KB", -1, ""},
      {"32k", -1, ""},
      {"3.5M", -1, ""},
      {"9999999999999999999", -1, ""},
      {"9007199254740992G", -1, ""},  // 2^53 GiB overflows
  };
  for (const auto& t : cases) {
    EXPECT_EQ(sizebytes(t.text), t.bytes) << t.text;
    // The parsed number goes straight into the writer, so the refused texts also check that
    // sizetext takes -1 and gives nothing for it.
    EXPECT_EQ(sizetext(sizebytes(t.text)), t.size) << t.text;
  }
}

// Blanks and a line end around the number are accepted, anything else beside the digits is not.
// Since "-5" is refused, -1 can stand for no reading without being mistaken for a value.
TEST(Sysinfo, NumbersAreWholeAndNotNegative) {
  struct number_case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"2600000\n", 2600000}, {" 3 ", 3}, {"0", 0}, {"", -1}, {"-5", -1}, {"12a", -1}, {"1.5", -1},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(readnumber(t.text), t.value) << t.text;
  }
}

// Entries are sorted by level, data before instructions, and equal ones are merged, not added up:
// two data caches of 49152 bytes give "L1d 48 KiB", not 96. An entry needs a level above 0, a
// known size and a known type to be listed.
TEST(Sysinfo, CachesAreListedByLevelEachOnce) {
  struct caches_case {
    std::vector<cache> caches;
    const char* text;
  } cases[] = {
      // As Linux lists the first processor's.
      {{{1, "Data", 32768},
        {1, "Instruction", 32768},
        {2, "Unified", 1 << 20},
        {3, "Unified", 32 << 20}},
       "L1d 32 KiB, L1i 32 KiB, L2 1 MiB, L3 32 MiB"},
      // As Windows lists every cache of every core: out of order and repeated.
      {{{3, "Unified", 16 << 20},
        {1, "Instruction", 65536},
        {1, "Data", 49152},
        {2, "Unified", 2 << 20},
        {1, "Data", 49152},
        {1, "Instruction", 65536},
        {2, "Unified", 2 << 20}},
       "L1d 48 KiB, L1i 64 KiB, L2 2 MiB, L3 16 MiB"},
      // What is not known or not a cache of data or instructions is left out.
      {{{1, "Data", 65536},
        {1, "Trace", 12288},
        {2, "Unified", -1},
        {0, "Unified", 4096},
        {3, "", 1 << 20}},
       "L1d 64 KiB"},
      {{}, ""},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(cachestext(t.caches), t.text);
  }
}

// The two readings fail apart from each other: "x 1 2 3/4 5" has no load but 3 runnable tasks, and
// "12.50 1 1" has a load but no tasks. The runnable count is the number before the slash in the
// fourth field. A negative load is refused, which keeps -1 free to mean not known.
TEST(Sysinfo, LoadAverageAndRunnableTasks) {
  struct load_case {
    const char* text;
    double load1;
    int runnable;
  } cases[] = {
      {"1.21 1.94 3.39 2/260 14706\n", 1.21, 2},
      {"0.00 0.01 0.05 1/100 99", 0, 1},
      {"12.50 1 1", 12.5, -1},
      {"1.5 1 1 garbage 1", 1.5, -1},
      {"x 1 2 3/4 5", -1, 3},
      {"-1.0 0 0 /7 1", -1, -1},
      {"", -1, -1},
  };
  for (const auto& t : cases) {
    const loadreading l = readloadavg(t.text);
    EXPECT_DOUBLE_EQ(l.load1, t.load1) << t.text;
    EXPECT_EQ(l.runnable, t.runnable) << t.text;
  }
}

// The total is the sum of the first eight numbers, and the eighth is the steal. In the first case
// they add up to 4613174, with the trailing 70 and 5 left out so that guest time is not counted
// twice. Fewer than eight numbers, a bad one, a sum beyond int64_t or a first word other than
// "cpu" makes both results -1.
TEST(Sysinfo, StatGivesStolenAndAllTime) {
  struct stat_case {
    const char* text;
    int64_t steal;
    int64_t total;
  } cases[] = {
      // The guest times at the end are in user and nice already.
      {"cpu  985564 0 117622 3496770 9509 0 3415 294 70 5\ncpu0 1 2 3 4 5 6 7 8 9 10\n", 294,
       4613174},
      {"cpu 1 2 3 4 5 6 7 8", 8, 36},
      {"cpu 1 2 3 4 5 6 7\n", -1, -1},  // a system without steal time
      {"cpu0 1 2 3 4 5 6 7 8 9 10\n", -1, -1},
      {"intr 1 2 3 4 5 6 7 8 9 10\n", -1, -1},
      {"cpu 1 2 3 -4 5 6 7 8 9 10\n", -1, -1},
      {"cpu 1 2 3 x 5 6 7 8 9 10\n", -1, -1},
      {"cpu 9223372036854775807 1 0 0 0 0 0 0\n", -1, -1},
      {"", -1, -1},
  };
  for (const auto& t : cases) {
    const stattimes s = readstat(t.text);
    EXPECT_EQ(s.steal, t.steal) << t.text;
    EXPECT_EQ(s.total, t.total) << t.text;
  }
}

// From 100 of 10000 to 110 of 10200 the steal grew by 10 while all time grew by 200, which is 5
// percent. A default stattimes is no reading, and differs from one of zeros: {0, 0} to {150, 150}
// gives 100, but {} to {110, 10200} gives -1.
TEST(Sysinfo, StealIsAPercentageOfTheTimeBetweenReadings) {
  struct steal_case {
    stattimes before;
    stattimes after;
    double percent;
  } cases[] = {
      {{100, 10000}, {110, 10200}, 5},  {{100, 10000}, {100, 10200}, 0}, {{0, 0}, {150, 150}, 100},
      {{100, 10000}, {100, 10000}, -1},  // no time passed
      {{100, 10000}, {90, 10200}, -1},   // not two readings of one system
      {{100, 10000}, {110, 9000}, -1},  {{}, {110, 10200}, -1},          {{100, 10000}, {}, -1},
  };
  for (const auto& t : cases) {
    EXPECT_DOUBLE_EQ(stealpercent(t.before, t.after), t.percent)
        << t.before.steal << "/" << t.before.total << " to " << t.after.steal << "/"
        << t.after.total;
  }
}

// Processors without a governor are passed over, and repeated names count once, so two alike give
// the bare word. Different ones are sorted by name after "mixed: ", the prefix that the readiness
// test below looks for.
TEST(Sysinfo, GovernorsAreOneOrMixed) {
  struct governor_case {
    std::vector<std::string> governors;
    const char* text;
  } cases[] = {
      {{"performance\n", "performance\n"}, "performance"},
      {{"powersave", "performance", "powersave"}, "mixed: performance, powersave"},
      {{"schedutil", "", "ondemand", "conservative"}, "mixed: conservative, ondemand, schedutil"},
      {{"", "schedutil"}, "schedutil"},
      {{"", ""}, ""},
      {{}, ""},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(governortext(t.governors), t.text);
  }
}

// One digit is read in two ways: "1" is on for a switch but only partial for address
// randomisation, and "2" has a meaning for the latter alone. The whole text must match, so "10" is
// neither.
TEST(Sysinfo, SwitchesAndAddressRandomisation) {
  struct switch_case {
    const char* text;
    const char* onoff;
    const char* aslr;
  } cases[] = {
      {"2\n", "", "on"}, {"1\n", "on", "partial"}, {"0\n", "off", "off"}, {"3", "", ""},
      {"on", "", ""},    {"10", "", ""},           {"", "", ""},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(switchtext(t.text), t.onoff) << t.text;
    EXPECT_EQ(aslrtext(t.text), t.aslr) << t.text;
  }
}

// A discharging system battery decides the answer wherever it stands in the list, even beside
// mains that are online. A battery that is charging, full or held implies outside power without
// any mains entry. An empty scope counts as the system's; the scope "Device" takes a battery out
// of the question.
TEST(Sysinfo, PowerIsTheSystemsBatteryOrMains) {
  // The four texts are type, status, online and scope. Some keep the line end that reading a file
  // leaves and some do not, so both forms must be understood.
  const powersupply mains{"Mains\n", "", "1\n", ""};
  const powersupply unplugged{"Mains\n", "", "0\n", ""};
  const powersupply discharging{"Battery\n", "Discharging\n", "", "System\n"};
  const powersupply charging{"Battery", "Charging", "", ""};
  const powersupply full{"Battery", "Full", "", ""};
  const powersupply held{"Battery", "Not charging", "", ""};
  const powersupply unknown{"Battery", "Unknown", "", ""};
  const powersupply mouse{"Battery", "Discharging", "", "Device"};
  const powersupply usb{"USB", "", "1", ""};
  struct power_case {
    std::vector<powersupply> supplies;
    const char* power;
  } cases[] = {
      {{}, ""},
      {{mains}, "ac"},
      {{unplugged}, ""},
      {{unplugged, discharging}, "battery"},
      {{discharging, mains}, "battery"},
      {{mains, discharging}, "battery"},
      {{charging}, "ac"},
      {{full}, "ac"},
      {{held}, "ac"},
      {{unknown}, ""},
      {{mouse}, ""},
      {{mouse, mains}, "ac"},
      {{usb}, ""},
  };
  for (const auto& t : cases) {
    // Several cases expect the same word, so the failure message spells out the supplies to tell
    // which case it was.
    std::string supplies;
    for (const powersupply& p : t.supplies) {
      supplies += "[" + p.type + " " + p.status + " " + p.online + " " + p.scope + "]";
    }
    EXPECT_EQ(powertext(t.supplies), t.power) << supplies;
  }
}

// A mapping holds its first address but not its end: 0x47dfff is in the first one and 0x47e000 in
// none. The kB are counted as 1024 bytes, so 63488 kB give 65011712. A result of 0 means the
// mapping was found and has no huge pages, while -1 means there is no answer.
TEST(Sysinfo, SmapsGiveTheHugePagesOfTheMappingHoldingTheAddress) {
  // The third mapping has no AnonHugePages line and stands between two that do, so a reader that
  // ran past the next header, or kept the last value, would show in its case.
  const std::string smaps =
      "00400000-0047e000 r--p 00000000 fe:00 10953004                           /tmp/q\n"
      "Size:                504 kB\n"
      "Rss:                 440 kB\n"
      "AnonHugePages:         0 kB\n"
      "VmFlags: rd mr mw me \n"
      "7f0000000000-7f0004001000 rw-p 00000000 00:00 0 \n"
      "Size:              65540 kB\n"
      "AnonHugePages:     63488 kB\n"
      "THPeligible:           1\n"
      "7f0005000000-7f0005001000 rw-p 00000000 00:00 0 \n"
      "Size:                  4 kB\n"
      "7f0006000000-7f0006002000 rw-p 00000000 00:00 0 [stack]\n"
      "AnonHugePages:      many kB\n"
      "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0   [vsyscall]\n"
      "Size:                  4 kB\n";
  struct smaps_case {
    // Unsigned because the last mapping starts at 0xffffffffff600000, beyond what int64_t holds.
    uint64_t address;
    int64_t bytes;
  } cases[] = {
      {0x400000, 0},
      {0x47dfff, 0},
      {0x7f0000000000, int64_t{63488} * 1024},
      {0x7f0002345678, int64_t{63488} * 1024},
      {0x7f0004001000, -1},  // just past the mapping
      {0x47e000, -1},
      {0, -1},
      {0x7f0005000800, -1},         // its fields give no huge pages
      {0x7f0006000000, -1},         // nor a number of them
      {0xffffffffff600000ULL, -1},  // nor at the end of the text
  };
  for (const auto& t : cases) {
    EXPECT_EQ(smapshugebytes(smaps, t.address), t.bytes) << std::hex << t.address;
  }
  EXPECT_EQ(smapshugebytes("", 0x400000), -1);
  // A field before any mapping's header belongs to none, even when the address asked for is 0.
  EXPECT_EQ(smapshugebytes("AnonHugePages: 4 kB\n", 0), -1);
}

// NULs at the end are padding and are dropped. A signature that is not known but readable is given
// as it stands, so a new hypervisor still shows its name; one that is empty, blank or holds
// control characters becomes "unknown hypervisor".
TEST(Sysinfo, HypervisorsByTheirSignature) {
  struct signature_case {
    // A std::string with an explicit length, since a plain literal would be cut at its first NUL
    // and the padded signatures would not be tested.
    std::string signature;
    const char* name;
  } cases[] = {
      {std::string("KVMKVMKVM\0\0\0", 12), "KVM"},
      {"Linux KVM Hv", "KVM"},
      {"Microsoft Hv", "Microsoft Hyper-V"},
      {"VMwareVMware", "VMware"},
      {"XenVMMXenVMM", "Xen"},
      {"TCGTCGTCGTCG", "QEMU"},
      {"bhyve bhyve ", "bhyve"},
      {" lrpepyh  vr", "Parallels"},
      {"NewHyperviso", "NewHyperviso"},
      {std::string("Short\0\0\0\0\0\0\0", 12), "Short"},
      {std::string(12, '\0'), "unknown hypervisor"},
      {"            ", "unknown hypervisor"},
      {std::string("KVM\x01\x02\x03KVM\0\0\0", 12), "unknown hypervisor"},
      {"", "unknown hypervisor"},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(hypervisorname(t.signature), t.name) << t.signature;
  }
}

// What a Linux file holds, "" when there is none.
std::string filetext(const char* path) {
  // A file that cannot be opened leaves the stream failed, and the iterators then meet the end at
  // once, which gives the empty string.
  std::ifstream in(path);
  // Read to the end rather than by size, because files under /proc report a size of 0.
  return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
}

// The checks go from those every system must meet to those of Linux alone. The order matters,
// because GTEST_SKIP returns from the test: whatever stands below it is not checked on other
// systems.
TEST(DescribeMachine, SaysWhatTheSystemSays) {
  const machine m = describemachine();
  EXPECT_GT(m.logicalcpus, 0);
  EXPECT_FALSE(m.host.empty());
#ifndef _WIN32
  char host[256] = {};
  // One byte less than the zeroed buffer has, so the name stays terminated even if it is cut.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(m.host, host);
#endif
  // The system's name and its release number.
  EXPECT_NE(m.os.find(' '), std::string::npos) << m.os;
  EXPECT_NE(m.os.find_first_of("0123456789"), std::string::npos) << m.os;
  EXPECT_GT(m.memorybytes, 0);
  // A machine's cores hold its processors; where it does not say, both are -1.
  if (m.cores != -1) {
    EXPECT_GT(m.cores, 0);
    EXPECT_LE(m.cores, m.logicalcpus);
    // An upper bound, not an equality: 8 cores of 2 threads have room for 16 processors, and a
    // machine showing 12 of them still passes.
    EXPECT_GE(m.cores * m.threadspercore, m.logicalcpus);
  } else {
    EXPECT_EQ(m.threadspercore, -1);
  }
  EXPECT_TRUE(m.maxmhz == -1 || m.maxmhz > 0) << m.maxmhz;
  // The list is sorted by level, so one that says anything is expected to begin with the first
  // level.
  EXPECT_TRUE(m.caches.empty() || m.caches.compare(0, 2, "L1") == 0) << m.caches;
  const std::string brand = cpuidbrand();
  // An empty brand means CPUID gave no name, and then nothing is asked of the model or the vendor
  // here.
  if (!brand.empty()) {
    EXPECT_EQ(m.cpu, brand);
    EXPECT_FALSE(m.vendor.empty());
  }
  // The host's name as the system's other source of it has it: Windows'
  // environment (in capitals, at most 15 characters), Linux's /proc.
  EXPECT_FALSE(m.host.empty());
#ifdef _WIN32
  if (const char* name = getenv("COMPUTERNAME")) {
    std::string upper = m.host.substr(0, 15);
    for (char& ch : upper) {
      // The cast to unsigned char is needed because toupper is undefined for negative values other
      // than EOF, which a plain char beyond ASCII may be.
      ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    }
    EXPECT_EQ(upper, name);
  }
#endif
#ifdef __linux__
  std::string hostname = filetext("/proc/sys/kernel/hostname");
  // The file ends in a line end that m.host does not have. The test for empty comes first, since
  // back() on an empty string is undefined.
  if (!hostname.empty() && hostname.back() == '\n') {
    hostname.pop_back();
  }
  EXPECT_EQ(m.host, hostname);
#endif
#ifndef __linux__
  GTEST_SKIP() << "the model and huge pages come from Linux's /proc and /sys";
#endif
  // Stricter than aslrtext, which may give an empty string: on Linux the setting has to be there
  // and be understood.
  EXPECT_TRUE(m.aslr == "on" || m.aslr == "partial" || m.aslr == "off") << m.aslr;
  const std::string text = filetext("/proc/cpuinfo");
  if (text.empty()) {
    GTEST_SKIP() << "no /proc/cpuinfo";
  }
  // On x86 Linux takes the model name from CPUID as well; elsewhere it is
  // where the name comes from.
  EXPECT_EQ(m.cpu, cpuinfomodel(text));
  std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string setting;
  // If the file does not exist, setting stays empty, and the machine is then expected to have an
  // empty hugepages too. Otherwise the whole line is compared, without its line end.
  std::getline(thp, setting);
  EXPECT_EQ(m.hugepages, setting);
  // This holds in one direction only: with the flag the virtualization must be named, but a text
  // without it proves nothing, so no empty name is demanded.
  if (cpuinfoflag(text, "hypervisor")) {
    EXPECT_FALSE(m.virtualization.empty());
  }
}

// The values depend on the machine and the moment, so only their sets and ranges are checked. An
// empty string or -1 stands for what the system does not say, and is accepted except where Linux
// or Windows is known to give an answer.
TEST(Machine, ReadinessIsWhatASystemCanSay) {
  const readiness r = readreadiness(100);
  const auto oneof = [](const std::string& s, const std::vector<std::string>& values) {
    return std::find(values.begin(), values.end(), s) != values.end();
  };
  EXPECT_TRUE(oneof(r.boost, {"on", "off", ""})) << r.boost;
  EXPECT_TRUE(oneof(r.smt, {"on", "off", ""})) << r.smt;
  EXPECT_TRUE(oneof(r.power, {"ac", "battery", ""})) << r.power;
  // One word, or the words of a mixture.
  EXPECT_TRUE(r.governor.compare(0, 7, "mixed: ") == 0 || r.governor.find(' ') == std::string::npos)
      << r.governor;
  // Zero is not allowed, in keeping with cpuinfomhz, which turns a frequency of 0.000 into -1.
  EXPECT_TRUE(r.mhz == -1 || r.mhz > 0) << r.mhz;
  EXPECT_TRUE(r.stealpercent == -1 || (r.stealpercent >= 0 && r.stealpercent <= 100))
      << r.stealpercent;
  EXPECT_TRUE(r.runnable == -1 || r.runnable > 0) << r.runnable;
#if defined(__linux__) || defined(_WIN32)
  // Linux's load average; on Windows the processors' busy share.
  EXPECT_GE(r.load1, 0);
#endif
#ifdef __linux__
  if (filetext("/proc/loadavg").empty()) {
    GTEST_SKIP() << "no /proc/loadavg";
  }
  EXPECT_GT(r.runnable, 0);  // this process at least
  // A steal share is demanded only if /proc/stat can be read with its steal column; without it
  // readstat gives a total of -1 and the share may be -1 as well.
  if (readstat(filetext("/proc/stat")).total >= 0) {
    EXPECT_GE(r.stealpercent, 0);
  }
#endif
}

TEST(Machine, CountersGrowWithTheWork) {
  const counters before = readcounters();
  // Computes until the user time grows, which a working clock makes it do
  // in a few milliseconds; the minutes are a bound for a broken one.
  const auto giveup = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // Volatile, so that the compiler has to do the additions; a sum that nobody reads could be
  // dropped, and the loop would then burn little user time.
  volatile uint64_t sum = 0;
  counters after = readcounters();
  // Most of each round is arithmetic, with one reading after it, so that the time grows as user
  // time rather than as the system time of the readings.
  while (after.user_ms == before.user_ms && std::chrono::steady_clock::now() < giveup) {
    for (int i = 0; i < 100000; i++) {
      // Widened before multiplying: 99999 times itself is about 10 billion, which overflows an
      // int.
      sum = sum + static_cast<uint64_t>(i) * static_cast<uint64_t>(i);
    }
    after = readcounters();
  }
  // Also fails when the loop gave up at its time limit, since the two readings are then still
  // equal.
  EXPECT_GT(after.user_ms, before.user_ms);
  EXPECT_GE(before.user_ms, 0);
  EXPECT_GE(after.system_ms, before.system_ms);
  EXPECT_GE(before.system_ms, 0);
  EXPECT_GE(after.wall_ms, before.wall_ms);
  EXPECT_GE(before.wall_ms, 0);
  // Only the first reading may be -1 freely; a counter that was there before the work must still
  // be there after it and must not have shrunk.
  EXPECT_TRUE(before.involuntary == -1 || after.involuntary >= before.involuntary);
  EXPECT_TRUE(before.stealticks == -1 || after.stealticks >= before.stealticks);
  EXPECT_TRUE(before.totalticks == -1 || after.totalticks >= before.totalticks);
  // Holds as well where neither is counted, both being -1.
  EXPECT_LE(after.stealticks, after.totalticks);
#ifdef __linux__
  EXPECT_GE(before.involuntary, 0);
  if (readstat(filetext("/proc/stat")).total >= 0) {
    EXPECT_GE(before.stealticks, 0);
  }
#endif
}

TEST(Machine, HugePagesOfABlockAreCountedWhereTheSystemSays) {
  constexpr size_t size = size_t{64} << 20;
  // Memory from calloc has to go back through free, not delete; the deleter also sees to it when
  // an assertion leaves the test early.
  const std::unique_ptr<char, decltype(&free)> block(static_cast<char*>(calloc(size, 1)), free);
  ASSERT_NE(block, nullptr);
  // Fresh memory from calloc may have no pages behind it until it is touched. Writing to the whole
  // block makes the system back it, and only then can huge pages be counted.
  memset(block.get(), 1, size);
  // An address in the middle must do as well as the start, because the count is looked up by the
  // mapping that holds the address.
  const int64_t bytes = hugepagebytes(block.get() + size / 2);
#ifdef __linux__
  // Zero passes, since the system may have huge pages turned off; -1 would mean that the block's
  // mapping or its count was not found.
  EXPECT_GE(bytes, 0);
  EXPECT_EQ(hugepagebytes(nullptr), -1);  // no mapping holds it
#else
  EXPECT_EQ(bytes, -1);
#endif
}

}  // namespace

}  // namespace kelva
