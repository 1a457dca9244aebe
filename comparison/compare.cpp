#include "comparison/compare.h"

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "benchmark/report.h"
#include "comparison/texttable.h"
#include "program/program.h"
#include "program/text.h"
#include "records/record.h"

namespace {

using json = nlohmann::json;

// A field of a record, or an error that names it.
const json& field(const json& j, const char* key) {
  if (!j.is_object() || !j.contains(key)) {
    throw std::runtime_error(std::string("no \"") + key + "\"");
  }
  return j.at(key);
}

std::string textof(const json& j, const char* key) {
  const json& v = field(j, key);
  return v.is_string() ? v.get<std::string>() : "";
}

int64_t numberof(const json& j, const char* key) {
  const json& v = field(j, key);
  return v.is_number() ? v.get<int64_t>() : -1;
}

record fromjson(const json& j, const std::string& name) {
  const json& version = field(j, "schema_version");
  if (!version.is_number_integer()) {
    throw std::runtime_error("no schema version");
  }
  if (version.get<int>() != SCHEMA_VERSION) {
    throw std::invalid_argument("a record of schema version " + version.dump() +
                                "; this kelva-calibrate reads version " +
                                std::to_string(SCHEMA_VERSION));
  }
  record r{};
  r.name = name;
  r.recordedat = textof(j, "recorded_at");
  for (const json& t : field(j, "runs_ms")) {
    if (!t.is_number_integer() || t.get<int64_t>() < 1) {
      throw std::runtime_error("a run time that is not a whole number of milliseconds");
    }
    r.ms.push_back(t.get<int32_t>());
  }
  if (r.ms.empty()) {
    throw std::runtime_error("no runs");
  }
  r.median = field(j, "median_ms").get<int32_t>();
  const json& interval = field(j, "interval");
  r.low = field(interval, "low_ms").get<int32_t>();
  r.high = field(interval, "high_ms").get<int32_t>();
  r.coverage = field(interval, "coverage").get<double>();
  const json& work = field(j, "workload");
  r.value = textof(work, "value");
  r.stores = field(work, "stores").get<uint64_t>();
  r.opening = textof(work, "opening");
  r.valid = field(j, "valid").get<bool>();
  const json& m = field(j, "machine");
  r.cpu = textof(m, "cpu");
  r.os = textof(m, "os");
  r.cores = static_cast<int>(numberof(m, "cores"));
  r.logicalcpus = static_cast<int>(numberof(m, "logical_cpus"));
  r.memory = numberof(m, "memory_bytes");
  r.hugepages = textof(m, "transparent_hugepages");
  r.virtualization = textof(m, "virtualization");
  const json& b = field(j, "build");
  r.target = textof(b, "target");
  r.buildtype = textof(b, "build_type");
  r.compiler = textof(b, "compiler");
  r.version = textof(b, "version");
  r.commit = textof(b, "commit");
  r.flags = textof(b, "flags");
  const json& before = field(field(j, "conditions"), "before");
  r.governor = textof(before, "governor");
  r.disturbed = 0;
  std::vector<double> loads;
  for (const json& one : field(j, "runs")) {
    r.disturbed += field(one, "disturbed").get<bool>() ? 1 : 0;
    if (field(one, "load_at_start").is_number()) {
      loads.push_back(field(one, "load_at_start").get<double>());
    }
  }
  std::sort(loads.begin(), loads.end());
  r.load = loads.empty() ? -1 : loads[loads.size() / 2];
  for (const json& n : field(j, "notes")) {
    r.notes.push_back(n.is_string() ? n.get<std::string>() : n.dump());
  }
  return r;
}

std::string intervaltext(const record& r) {
  return std::to_string(r.low) + "-" + std::to_string(r.high) + " ms";
}

std::string level(const record& r) {
  return r.coverage >= LEVEL ? "95%" : fixed(100 * r.coverage, 1) + "%";
}

// The allowance of the report for n nurses at a record's median.
std::string seconds(int nurses, int32_t ms) { return allowance(nurses, ms) + " s"; }

constexpr int FEWEST = NURSE_COUNTS[0];
constexpr int MOST = NURSE_COUNTS[std::size(NURSE_COUNTS) - 1];

// One row per run of each record, for CSV.
texttable runstable(const std::vector<record>& all) {
  texttable t{{"record", "recorded_at", "cpu", "target", "run", "ms"}, {}, {}};
  for (const record& r : all) {
    for (size_t k = 0; k < r.ms.size(); k++) {
      t.rows.push_back(
          {r.name, r.recordedat, r.cpu, r.target, std::to_string(k + 1), std::to_string(r.ms[k])});
    }
  }
  return t;
}

std::string render(const texttable& t, format f) {
  return f == format::markdown ? asmarkdown(t) : f == format::csv ? ascsv(t) : astext(t);
}

}  // namespace

std::string readrecords(const std::string& path, std::vector<record>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return "cannot read " + path + ": " + strerror(errno);
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    return "cannot read " + path + ": " + strerror(errno);
  }
  const std::string text = buffer.str();
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    return path + ": no records in it";
  }
  std::vector<record> found;
  // One record (as --json and --record write it), else one a line.
  const json whole = json::parse(text, nullptr, false);
  try {
    if (!whole.is_discarded()) {
      found.push_back(fromjson(whole, path));
    } else {
      std::istringstream lines(text);
      int number = 0;
      for (std::string line; std::getline(lines, line);) {
        number++;
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
          continue;
        }
        const json one = json::parse(line, nullptr, false);
        if (one.is_discarded()) {
          return path + ": line " + std::to_string(number) + ": not JSON";
        }
        try {
          found.push_back(fromjson(one, path + ":" + std::to_string(number)));
        } catch (const std::exception& e) {
          return path + ": line " + std::to_string(number) + ": " +
                 (dynamic_cast<const std::invalid_argument*>(&e) != nullptr
                      ? e.what()
                      : std::string("not a calibration record: ") + e.what());
        }
      }
    }
  } catch (const std::invalid_argument& e) {
    return path + ": " + e.what();
  } catch (const std::exception& e) {
    return path + ": not a calibration record: " + e.what();
  }
  out.insert(out.end(), found.begin(), found.end());
  return "";
}

ratio ratioof(const std::vector<int32_t>& old, const std::vector<int32_t>& now) {
  if (old.size() < 2 || now.size() < 2) {
    return {false, 0, 0, 0};
  }
  const auto moments = [](const std::vector<int32_t>& ms, double& mean, double& variance) {
    mean = 0;
    for (const int32_t t : ms) {
      mean += std::log(static_cast<double>(t));
    }
    mean /= static_cast<double>(ms.size());
    variance = 0;
    for (const int32_t t : ms) {
      const double d = std::log(static_cast<double>(t)) - mean;
      variance += d * d;
    }
    variance /= static_cast<double>(ms.size() - 1);
  };
  double mx = 0;
  double vx = 0;
  double my = 0;
  double vy = 0;
  moments(old, mx, vx);
  moments(now, my, vy);
  const auto nx = static_cast<double>(old.size());
  const auto ny = static_cast<double>(now.size());
  const double d = my - mx;
  const double ex = vx / nx;
  const double ey = vy / ny;
  const double se = std::sqrt(ex + ey);
  if (se == 0) {
    return {true, std::exp(d), std::exp(d), std::exp(d)};
  }
  // Welch and Satterthwaite's degrees of freedom.
  const double df = (ex + ey) * (ex + ey) / (ex * ex / (nx - 1) + ey * ey / (ny - 1));
  const double t = boost::math::quantile(boost::math::students_t(df), 1 - (1 - LEVEL) / 2);
  return {true, std::exp(d), std::exp(d - t * se), std::exp(d + t * se)};
}

std::string verdict(const ratio& r, double margin, size_t oldruns, size_t newruns) {
  if (!r.known) {
    return "cannot tell: a record of a single run has no spread to judge by (calibrate with 2 "
           "runs or more)";
  }
  const double upper = 1 + margin;
  const double lower = 1 - margin;
  if (r.low > upper) {
    return fixed(100 * (r.value - 1), 0) + "% slower";
  }
  if (r.high < lower) {
    return fixed(100 * (1 - r.value), 0) + "% faster";
  }
  if (r.low >= lower && r.high <= upper) {
    return "same speed";
  }
  // The interval must shrink until it lies on one side of the margin's
  // bounds: in logarithms, its half to the distance from its middle to the
  // bound that decides; it shrinks as one over the root of the runs.
  const double d = std::log(r.value);
  const double half = (std::log(r.high) - std::log(r.low)) / 2;
  const double up = std::log(upper);
  const double down = std::log(lower);
  const double room = d >= up ? d - up : d <= down ? down - d : std::min(d - down, up - d);
  std::string text = "cannot tell";
  if (room > 0) {
    const double factor = (half / room) * (half / room);
    const auto runs =
        static_cast<int64_t>(std::ceil(factor * static_cast<double>(std::max(oldruns, newruns))));
    text += runs <= 999 ? ": about " + std::to_string(runs) + " runs each would decide it"
                        : ": more runs than a calibration makes would be needed";
  } else {
    text += ": the ratio lies on the margin";
  }
  return text;
}

std::string incomparable(const record& a, const record& b) {
  if (a.value != b.value || a.stores != b.stores || a.opening != b.opening) {
    return a.name + " and " + b.name + " did not do the same work (" + a.value + ", " +
           std::to_string(a.stores) + " stores; " + b.value + ", " + std::to_string(b.stores) +
           " stores): their times cannot be compared";
  }
  return "";
}

std::vector<std::string> caveats(const record& a, const record& b) {
  std::vector<std::string> lines;
  if (a.target != b.target) {
    lines.push_back(a.target + " and " + b.target + " builds: not a comparison of machines");
  }
  if (a.buildtype != b.buildtype) {
    lines.push_back(a.buildtype + " and " + b.buildtype + " builds: not a comparison of machines");
  }
  for (const record* r : {&a, &b}) {
    if (!r->valid) {
      lines.push_back(r->name + " is of a build that does not measure the benchmark");
    }
  }
  return lines;
}

std::vector<std::string> differences(const record& a, const record& b) {
  std::vector<std::string> lines;
  const auto differ = [&](const char* what, const std::string& x, const std::string& y) {
    if (x != y) {
      lines.push_back(std::string(what) + ": " + (x.empty() ? "(none)" : x) + " -> " +
                      (y.empty() ? "(none)" : y));
    }
  };
  differ("cpu", a.cpu, b.cpu);
  differ("cores", a.cores < 0 ? "" : std::to_string(a.cores),
         b.cores < 0 ? "" : std::to_string(b.cores));
  differ("memory", a.memory < 0 ? "" : std::to_string(a.memory >> 20) + " MiB",
         b.memory < 0 ? "" : std::to_string(b.memory >> 20) + " MiB");
  differ("os", a.os, b.os);
  differ("virtualization", a.virtualization, b.virtualization);
  differ("governor", a.governor, b.governor);
  // The load the runs met, where it changed by half a processor or more.
  if (a.load >= 0 && b.load >= 0 && std::fabs(a.load - b.load) >= 0.5) {
    lines.push_back("load at the runs' starts (median): " + fixed(a.load, 2) + " -> " +
                    fixed(b.load, 2));
  }
  if (a.disturbed != b.disturbed) {
    lines.push_back("disturbed runs: " + std::to_string(a.disturbed) + " of " +
                    std::to_string(a.ms.size()) + " -> " + std::to_string(b.disturbed) + " of " +
                    std::to_string(b.ms.size()));
  }
  differ("huge pages", a.hugepages, b.hugepages);
  differ("target", a.target, b.target);
  differ("build type", a.buildtype, b.buildtype);
  differ("version", a.version, b.version);
  differ("commit", a.commit, b.commit);
  differ("compiler", a.compiler, b.compiler);
  differ("flags", a.flags, b.flags);
  return lines;
}

namespace {

std::string twotext(const record& a, const record& b, const ratio& r, const std::string& judged,
                    double margin, format f) {
  const auto line = [](const char* which, const record& x) {
    const std::string spread = x.ms.size() == 1
                                   ? " of a single run, "
                                   : ", " + level(x) + " interval " + intervaltext(x) + ", " +
                                         std::to_string(x.ms.size()) + " runs, ";
    return std::string(which) + " " + x.name + ": median " + std::to_string(x.median) + " ms" +
           spread + x.recordedat + ", " + x.cpu + ", " + x.target + "\n";
  };
  const std::string ratiotext =
      r.known ? fixed(r.value, 3) + ", 95% interval " + fixed(r.low, 3) + "-" + fixed(r.high, 3)
              : "no interval";
  texttable allowances{{"allowance", "OLD", "NEW"}, {}, {false, true, true}};
  for (const int n : {FEWEST, MOST}) {
    allowances.rows.push_back(
        {std::to_string(n) + " nurses", seconds(n, a.median), seconds(n, b.median)});
  }
  const std::vector<std::string> changed = differences(a, b);
  if (f == format::markdown) {
    texttable t{{"", "record", "median", "interval", "runs", "recorded", "cpu", "target"}, {}, {}};
    for (const auto& [which, x] : {std::pair<const char*, const record*>{"OLD", &a}, {"NEW", &b}}) {
      t.rows.push_back({which, x->name, std::to_string(x->median) + " ms",
                        level(*x) + " " + intervaltext(*x), std::to_string(x->ms.size()),
                        x->recordedat, x->cpu, x->target});
    }
    std::string text = asmarkdown(t) + "\n**NEW / OLD:** " + ratiotext + "; **" + judged +
                       "** (margin ±" + fixed(100 * margin, 0) + "%)\n\n" + asmarkdown(allowances);
    if (!changed.empty()) {
      text += "\nWhat differs:\n\n";
      for (const std::string& c : changed) {
        text += "- " + c + "\n";
      }
    }
    return text;
  }
  std::string text = line("OLD", a) + line("NEW", b) + "NEW / OLD: " + ratiotext + "\n" +
                     "verdict: " + judged + " (margin ±" + fixed(100 * margin, 0) + "%)\n" +
                     astext(allowances);
  if (!changed.empty()) {
    text += "what differs:\n";
    for (const std::string& c : changed) {
      text += "  " + c + "\n";
    }
  }
  return text;
}

std::string machines(std::vector<record> all, format f) {
  std::stable_sort(all.begin(), all.end(),
                   [](const record& x, const record& y) { return x.median < y.median; });
  texttable t{{"", "record", "cpu", "target", "median", "interval", "runs", "to the fastest",
               std::to_string(FEWEST) + " nurses", std::to_string(MOST) + " nurses"},
              {},
              {true, false, false, false, true, true, true, true, true, true}};
  for (size_t k = 0; k < all.size(); k++) {
    const record& r = all[k];
    const ratio q = ratioof(all[0].ms, r.ms);
    std::string to = k == 0 ? "1" : fixed(q.value, 3);
    if (k > 0 && q.known) {
      to += " (" + fixed(q.low, 3) + "-" + fixed(q.high, 3) + ")";
    }
    t.rows.push_back({std::to_string(k + 1), r.name, r.cpu, r.target,
                      std::to_string(r.median) + " ms", intervaltext(r),
                      std::to_string(r.ms.size()), to, seconds(FEWEST, r.median),
                      seconds(MOST, r.median)});
  }
  return render(t, f);
}

}  // namespace

int comparerecords(const std::vector<std::string>& files, double margin, double failifslower,
                   format f, FILE* out, FILE* err) {
  std::vector<record> all;
  for (const std::string& file : files) {
    const std::string problem = readrecords(file, all);
    if (!problem.empty()) {
      say(err, problem);
      return STATUS_FAILED;
    }
  }
  if (all.size() < 2) {
    say(err, "compare needs two records or more, and " +
                 (files.empty() ? std::string("no file") : files[0]) + " holds one");
    return STATUS_FAILED;
  }
  for (size_t k = 1; k < all.size(); k++) {
    const std::string problem = incomparable(all[0], all[k]);
    if (!problem.empty()) {
      say(err, problem);
      return STATUS_FAILED;
    }
  }
  std::string notes;
  for (size_t k = 1; k < all.size(); k++) {
    for (const std::string& c : caveats(all[0], all[k])) {
      notes += std::string(programname()) + ": note: " + c + "\n";
    }
  }
  std::string text;
  int status = STATUS_OK;
  if (f == format::csv) {
    text = ascsv(runstable(all));
  } else if (all.size() == 2) {
    const ratio r = ratioof(all[0].ms, all[1].ms);
    text = twotext(all[0], all[1], r, verdict(r, margin, all[0].ms.size(), all[1].ms.size()),
                   margin, f);
  } else {
    text = machines(all, f);
  }
  if (failifslower >= 0 && all.size() == 2) {
    const ratio r = ratioof(all[0].ms, all[1].ms);
    if (r.known && r.low > 1 + failifslower) {
      status = STATUS_SLOWER;
      notes += std::string(programname()) + ": " + all[1].name + " is slower than " + all[0].name +
               " by more than " + fixed(100 * failifslower, 0) + "% (95% interval of NEW / OLD " +
               fixed(r.low, 3) + "-" + fixed(r.high, 3) + ")\n";
    }
  }
  if (!deliver(out, text, "to standard output", err)) {
    return STATUS_FAILED;
  }
  fputs(notes.c_str(), err);
  return status;
}
