// The table of verdicts in each format.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "check/check.h"
#include "comparison/texttable.h"
#include "program/text.h"

namespace kelva {

namespace {

using json = nlohmann::ordered_json;

// One row per verdict, in the order given, with eight cells to match the header and the alignment
// flags; a column added to one must be added to all, the short row included.
texttable tableof(const std::vector<verdict>& all) {
  texttable t;
  t.header = {"run",          "host",         "nurses", "limit (s)",
              "CPU used (s)", "how it ended", "speed",  "verdict"};
  t.right = {false, false, true, true, true, false, false, false};
  for (const verdict& v : all) {
    // A record that did not read has no figures, so its defaults, such as 0 nurses, are left blank
    // instead of shown as if measured. The file name and the verdict still say which run it is and
    // why.
    if (!v.read) {
      t.rows.push_back({v.run, "", "", "", "", "", "", v.text});
      continue;
    }
    t.rows.push_back({v.run, v.host.empty() ? "unknown" : v.host, std::to_string(v.nurses),
                      fixed(v.limit, 3), fixed(v.cpu, 3), v.how,
                      v.speed + (v.flagged ? " (flagged)" : ""), v.text});
  }
  return t;
}

// A text of a record or a file name, as the tables show it.
json text(const std::string& s) { return s.empty() ? json(nullptr) : json(shown(s)); }

// Each object has the same keys in the same order (ordered_json keeps the order of insertion),
// with null where a figure does not apply, so a reader need not test for missing keys.
std::string asjson(const std::vector<verdict>& all) {
  // Made an array explicitly, so that no verdicts give [] and not null.
  json rows = json::array();
  for (const verdict& v : all) {
    json row;
    row["run"] = shown(v.run);
    row["host"] = v.read ? text(v.host) : json(nullptr);
    row["nurses"] = v.read ? json(v.nurses) : json(nullptr);
    row["limit_seconds"] = v.read ? json(v.limit) : json(nullptr);
    row["cpu_seconds"] = v.read ? json(v.cpu) : json(nullptr);
    row["ended"] = v.read ? json(v.how) : json(nullptr);
    row["outcome"] = outcomeword(v.result);
    // The excess has a meaning only with limitoutcome::over; any other outcome gives null, not 0.
    row["over_by_seconds"] = v.result == limitoutcome::over ? json(v.over) : json(nullptr);
    row["speed"] = v.read ? json(v.speed) : json(nullptr);
    // Null when the speed is not known, since 0 would read as a machine of exactly the calibrated
    // speed.
    row["speed_percent"] = v.speedknown ? json(v.speedpercent) : json(nullptr);
    row["speed_flagged"] = v.flagged;
    row["verdict"] = shown(v.text);
    rows.push_back(row);
  }
  return rows.dump(2) + "\n";
}

}  // namespace

// Counts the flags already set on the verdicts and judges nothing again: speedmargin is only
// printed, so it must be the one the runs were judged with. The total takes in the runs that could
// not be read.
std::string flaggedline(const std::vector<verdict>& all, double speedmargin) {
  const auto flagged =
      std::count_if(all.begin(), all.end(), [](const verdict& v) { return v.flagged; });
  return "speed: " + std::to_string(flagged) + " of " + std::to_string(all.size()) +
         (all.size() == 1 ? " run" : " runs") + " on a machine more than " + shortest(speedmargin) +
         "% slower or faster than when calibrated\n";
}

std::string verdicttable(const std::vector<verdict>& all, checkformat f, double speedmargin) {
  switch (f) {
    case checkformat::markdown:
      return asmarkdown(tableof(all)) + "\n" + flaggedline(all, speedmargin);
    case checkformat::csv:
      return ascsv(tableof(all));
    case checkformat::json:
      return asjson(all);
    // Text leaves the switch for the return below it, which also gives the function a result for a
    // value outside the enum.
    case checkformat::text:
      break;
  }
  return astext(tableof(all)) + "\n" + flaggedline(all, speedmargin);
}

}  // namespace kelva
