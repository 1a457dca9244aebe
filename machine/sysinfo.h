// The readings of the machine's description and readiness from the texts
// and numbers the systems give: Linux's /proc and /sys files, and the
// caches as every system lists them. Each takes the text as the system
// writes it and gives "" or -1 for what it cannot read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelva {

// s without the characters of around at either end.
std::string_view trimmed(std::string_view s, std::string_view around = " \t\r\n");

// A whole number, not negative, with blanks around it or not, as most of
// Linux's /sys files hold one ("2600000\n"); -1 for any other text.
int64_t readnumber(std::string_view text);

// The value of the first line "KEY<blanks>: value" of a /proc/cpuinfo text,
// without blanks around it, or "".
std::string cpuinfofield(std::string_view text, std::string_view key);

// The model that a /proc/cpuinfo text names: its first "model name" line
// (x86, 32-bit ARM), else its first "CPU implementer" and "CPU part" lines
// (64-bit ARM: "CPU implementer 0x41, CPU part 0xd0c"), else "".
std::string cpuinfomodel(std::string_view text);

// The "cpu MHz" of the processor numbered cpu in a /proc/cpuinfo text (the
// first processor's when no processor has that number), rounded; -1 when
// none is given.
int cpuinfomhz(std::string_view text, int cpu);

// Whether the first "flags" line of a /proc/cpuinfo text names flag.
bool cpuinfoflag(std::string_view text, std::string_view flag);

// The company an ARM "CPU implementer" code such as "0x41" stands for:
// "ARM", "Apple", "Qualcomm", ...; "" for a code not known here.
std::string armvendor(std::string_view implementer);

// The processors of a Linux CPU list such as "0-3,8\n", in its order;
// none when the text is not such a list.
std::vector<int> cpulist(std::string_view text);

// The bytes of a size as Linux writes a cache's ("32K", "1024K", "32M",
// "512"); -1 when the text is not a size.
int64_t sizebytes(std::string_view text);

// A size in the largest binary unit that it is a whole number of:
// "512 B", "48 KiB", "1 MiB"; "" for no size.
std::string sizetext(int64_t bytes);

// One cache of a processor: its level (1, 2, 3), its type as Linux names it
// ("Data", "Instruction", "Unified") and its size.
struct cache {
  int level = 0;
  std::string type;
  int64_t bytes = -1;
};

// The caches by level, data before instruction, each level and type once:
// "L1d 32 KiB, L1i 32 KiB, L2 1 MiB, L3 32 MiB". A cache of another type or
// without a level or size is left out.
std::string cachestext(std::vector<cache> caches);

// The load average over the last minute and the tasks runnable now, from
// /proc/loadavg ("1.21 1.94 3.39 2/260 14706").
struct loadreading {
  double load1 = -1;
  int runnable = -1;
};
loadreading readloadavg(std::string_view text);

// The stolen and all processor time since boot, from the first line of
// /proc/stat ("cpu  user nice system idle iowait irq softirq steal ..."),
// in the system's ticks. All time is the first eight values: the guest
// times after them are counted in user and nice already.
struct stattimes {
  int64_t steal = -1;
  int64_t total = -1;
};
stattimes readstat(std::string_view text);

// The percentage of all processor time stolen between two readings; -1
// when either is unknown or no time passed.
double stealpercent(stattimes before, stattimes after);

// The frequency governor of the processors: their one governor,
// "mixed: ondemand, performance" (each once, sorted) when they differ, ""
// for none.
std::string governortext(std::vector<std::string> governors);

// A Linux switch file: "1" "on", "0" "off", anything else "".
std::string switchtext(std::string_view text);

// /proc/sys/kernel/randomize_va_space: "2" "on", "1" "partial", "0" "off".
std::string aslrtext(std::string_view text);

// One of Linux's /sys/class/power_supply entries: the contents of its type,
// status, online and scope files ("" when it has none).
struct powersupply {
  std::string type;
  std::string status;
  std::string online;
  std::string scope;
};

// "battery" when a battery of the system (not of a device such as a mouse)
// is discharging, else "ac" when a mains supply is online or a battery of
// the system is charging or full, else "".
std::string powertext(const std::vector<powersupply>& supplies);

// The AnonHugePages of the mapping that holds address in a
// /proc/self/smaps text, in bytes; -1 when no mapping holds it or the
// mapping gives no such line.
int64_t smapshugebytes(std::string_view smaps, uint64_t address);

}  // namespace kelva
