/*
 * Turns the machine's description and its current conditions into a list of named readings, each
 * with a verdict and perhaps advice, and renders that list as text for a terminal. Judging and
 * rendering share only the list: the flag set while judging decides both the overall answer and
 * the closing line of the text, so the two agree. Nothing here reads the system or keeps state
 * between calls.
 */
#include "calibration/check.h"

#include <algorithm>

#include "program/text.h"
#include "records/record.h"

namespace kelva {

// The lines come in a fixed order, which the text and its list of failures keep. Only the
// governor, load, steal and power can make the machine not ready; the other lines inform or
// advise. A reading that is missing (an empty string or a negative number) counts as ready, so a
// system that reports little is not refused.
std::vector<checkline> judgereadiness(const machine& m, const readiness& r) {
  std::vector<checkline> lines;
  const std::string none = "not reported";

  if (r.governor.empty()) {
    lines.push_back({"governor", none, "", true});
  } else if (r.governor == "performance") {
    lines.push_back({"governor", r.governor, "", true});
  } else {
    // Any reported governor but "performance" fails, "powersave" for example.
    lines.push_back({"governor", r.governor,
                     "the frequency follows the load: set the performance governor (as root: "
                     "cpupower frequency-set -g performance)",
                     false});
  }

  if (r.boost == "on") {
    lines.push_back({"boost", "on",
                     "the frequency follows temperature and load: for steadier figures turn it "
                     "off",
                     true});
  } else {
    lines.push_back({"boost", r.boost.empty() ? none : r.boost, "", true});
  }

  if (r.load1 < 0) {
    lines.push_back({"load", none, "", true});
  } else {
    std::string reading = fixed(r.load1, 2) + " over the last minute";
    if (r.runnable >= 0) {
      reading +=
          ", " + std::to_string(r.runnable) + (r.runnable == 1 ? " task" : " tasks") + " runnable";
    }
    if (m.logicalcpus > 0) {
      reading += ", " + std::to_string(m.logicalcpus) + " processors";
    }
    // The limit itself fails: 0.99 is quiet, 1.0 is not. The load is not divided by the number of
    // processors, which is only shown.
    const bool quiet = r.load1 < READY_LOAD;
    lines.push_back({"load", reading,
                     quiet ? "" : "other work is running: wait until it ends (top shows what runs)",
                     quiet});
  }

  if (r.stealpercent < 0) {
    lines.push_back({"steal", none, "", true});
  } else {
    // Unlike the load, a steal exactly at its limit still passes.
    const bool quiet = r.stealpercent <= DISTURBED_STEAL_PERCENT;
    lines.push_back({"steal", fixed(r.stealpercent, 1) + "%",
                     quiet ? ""
                           : "the hypervisor gives this machine's processors to others: runs "
                             "will be disturbed; calibrate when its host is quieter",
                     quiet});
  }

  lines.push_back({"virtualization", m.virtualization.empty() ? "none seen" : m.virtualization,
                   m.virtualization.empty()
                       ? ""
                       : "a virtual machine: its figure is its own, not its host's, and other "
                         "guests can take its processors (steal)",
                   true});

  lines.push_back({"huge pages", m.hugepages.empty() ? none : m.hugepages,
                   m.hugepages.empty() ? ""
                                       : "the table gets transparent huge pages only where the "
                                         "setting is [always]; each run records what it got",
                   true});

  lines.push_back({"SMT", r.smt.empty() ? none : r.smt,
                   r.smt == "on" ? "work on the sibling hardware thread slows the search: keep "
                                   "the machine otherwise idle"
                                 : "",
                   true});

  // Only "battery" fails; any other value is shown as it stands and passes.
  if (r.power == "battery") {
    lines.push_back({"power", "battery",
                     "on battery the processor may slow down: connect the power supply", false});
  } else {
    lines.push_back({"power", r.power.empty() ? none : r.power, "", true});
  }

  lines.push_back({"frequency", r.mhz < 0 ? none : std::to_string(r.mhz) + " MHz", "", true});
  return lines;
}

// True for an empty list, for which checktext likewise ends in "ready".
bool ready(const std::vector<checkline>& lines) {
  return std::all_of(lines.begin(), lines.end(), [](const checkline& l) { return l.ready; });
}

namespace {

constexpr size_t CHECK_COLUMNS = 80;  // a line's most, as a terminal's default width
constexpr size_t READING_AT = 16;     // where a reading starts, and its lines go on

// head (a name, padded to READING_AT) and text after it, as lines of at
// most CHECK_COLUMNS broken at blanks, each after the first indented to
// READING_AT (a word longer than a line stays whole).
std::string wrapped(const std::string& head, const std::string& text) {
  std::string out;
  std::string line = head;
  bool first = true;  // of its line
  size_t at = 0;
  while (at < text.size()) {
    // After the last word find gives npos, which min cuts to the text's size; at then passes the
    // end and the loop stops.
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    // The 1 is the blank before the word: at 70 columns a word of 9 fits (80) and one of 10 moves
    // to the next line. The first word never breaks, so an overlong one cannot leave an empty line
    // before it.
    if (!first && columns(line) + 1 + columns(word) > CHECK_COLUMNS) {
      out += line + "\n";
      line = std::string(READING_AT, ' ');
      first = true;
    }
    line += (first ? "" : " ") + word;
    first = false;
  }
  return out + line + "\n";
}

}  // namespace

std::string checktext(const std::vector<checkline>& lines) {
  std::string text;
  std::string notready;
  for (const checkline& l : lines) {
    std::string head = l.name + ":";
    // Pads to 16 characters: "load:" gets 11 blanks, "virtualization:" gets 1. The cap at
    // READING_AT - 1 keeps one blank after a longer name and the unsigned subtraction from
    // wrapping round.
    head.append(READING_AT - std::min<size_t>(head.size(), READING_AT - 1), ' ');
    std::string line = l.reading;
    if (!l.ready) {
      line += ": not ready";
      notready += (notready.empty() ? "" : ", ") + l.name;
    }
    if (!l.advice.empty()) {
      line += ": " + l.advice;
    }
    text += wrapped(head, line);
  }
  // The verdict is not wrapped, so it stays on one line however many names it lists.
  text += notready.empty() ? "ready\n" : "not ready: " + notready + "\n";
  return text;
}

}  // namespace kelva
