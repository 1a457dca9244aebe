#include "comparison/compare.h"

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>

#include "program/program.h"
#include "program/text.h"

namespace {

// The median load average at a record's runs' starts; -1 when unknown.
double medianload(const calibration& c) {
  std::vector<double> loads;
  for (const timing& r : c.runs) {
    if (r.load >= 0) {
      loads.push_back(r.load);
    }
  }
  std::sort(loads.begin(), loads.end());
  return loads.empty() ? -1 : loads[loads.size() / 2];
}

int disturbedruns(const calibration& c) {
  int n = 0;
  for (const timing& r : c.runs) {
    n += disturbances(r).empty() ? 0 : 1;
  }
  return n;
}

}  // namespace

std::vector<int32_t> runtimes(const calibration& c) {
  std::vector<int32_t> ms;
  ms.reserve(c.runs.size());
  for (const timing& r : c.runs) {
    ms.push_back(r.ms);
  }
  return ms;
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

std::string incomparable(const entry& a, const entry& b) {
  const calibration& x = a.c;
  const calibration& y = b.c;
  if (x.score != y.score || x.stores != y.stores || x.opening != y.opening) {
    return a.where + " and " + b.where + " did not do the same work (" + valuename(x.score) + ", " +
           std::to_string(x.stores) + " stores; " + valuename(y.score) + ", " +
           std::to_string(y.stores) + " stores): their times cannot be compared";
  }
  return "";
}

std::vector<std::string> caveats(const entry& a, const entry& b) {
  std::vector<std::string> lines;
  const auto named = [](const std::string& s) { return s.empty() ? "unknown" : shown(s); };
  if (a.c.b.target != b.c.b.target) {
    lines.push_back(named(a.c.b.target) + " and " + named(b.c.b.target) +
                    " builds: not a comparison of machines");
  }
  if (a.c.b.type != b.c.b.type) {
    lines.push_back(named(a.c.b.type) + " and " + named(b.c.b.type) +
                    " builds: not a comparison of machines");
  }
  for (const entry* r : {&a, &b}) {
    if (!r->c.invalidbecause.empty()) {
      lines.push_back(r->where + " is of a build that does not measure the benchmark");
    }
  }
  return lines;
}

std::vector<std::string> differences(const calibration& a, const calibration& b) {
  std::vector<std::string> lines;
  const auto differ = [&](const char* what, const std::string& x, const std::string& y) {
    if (x != y) {
      lines.push_back(std::string(what) + ": " + (x.empty() ? "(none)" : x) + " -> " +
                      (y.empty() ? "(none)" : y));
    }
  };
  const auto count = [](int64_t n, const char* unit) {
    return n < 0 ? std::string() : std::to_string(n) + unit;
  };
  differ("cpu", a.m.cpu, b.m.cpu);
  differ("cores", count(a.m.cores, ""), count(b.m.cores, ""));
  differ("memory", count(a.m.memorybytes < 0 ? -1 : a.m.memorybytes >> 20, " MiB"),
         count(b.m.memorybytes < 0 ? -1 : b.m.memorybytes >> 20, " MiB"));
  differ("os", a.m.os, b.m.os);
  differ("virtualization", a.m.virtualization, b.m.virtualization);
  differ("governor", a.before.governor, b.before.governor);
  // The load the runs met, where it changed by half a processor or more.
  const double la = medianload(a);
  const double lb = medianload(b);
  if (la >= 0 && lb >= 0 && std::fabs(la - lb) >= 0.5) {
    lines.push_back("load at the runs' starts (median): " + fixed(la, 2) + " -> " + fixed(lb, 2));
  }
  const int da = disturbedruns(a);
  const int db = disturbedruns(b);
  if (da != db) {
    lines.push_back("disturbed runs: " + std::to_string(da) + " of " +
                    std::to_string(a.runs.size()) + " -> " + std::to_string(db) + " of " +
                    std::to_string(b.runs.size()));
  }
  differ("huge pages", a.m.hugepages, b.m.hugepages);
  differ("target", a.b.target, b.b.target);
  differ("build type", a.b.type, b.b.type);
  differ("version", a.b.version, b.b.version);
  differ("commit", a.b.commit, b.b.commit);
  differ("compiler", a.b.compiler, b.b.compiler);
  differ("flags", a.b.flags, b.b.flags);
  return lines;
}

std::vector<standing> ranking(const std::vector<entry>& all) {
  std::vector<standing> order;
  order.reserve(all.size());
  for (const entry& e : all) {
    order.push_back({&e, {false, 0, 0, 0}});
  }
  std::stable_sort(order.begin(), order.end(), [](const standing& x, const standing& y) {
    return x.e->c.e.median < y.e->c.e.median;
  });
  const std::vector<int32_t> fastest = runtimes(order[0].e->c);
  for (size_t k = 1; k < order.size(); k++) {
    order[k].to = ratioof(fastest, runtimes(order[k].e->c));
  }
  return order;
}

namespace {

// Reads every file's records; "" or what made one unusable.
std::string readall(const std::vector<std::string>& files, std::vector<entry>& all) {
  for (const std::string& file : files) {
    if (const std::string problem = readlog(file, all); !problem.empty()) {
      return problem;
    }
  }
  if (all.size() < 2) {
    return "compare needs two records or more, and " +
           (files.empty() ? std::string("no file") : files[0]) + " holds one";
  }
  for (size_t k = 1; k < all.size(); k++) {
    if (const std::string problem = incomparable(all[0], all[k]); !problem.empty()) {
      return problem;
    }
  }
  return "";
}

}  // namespace

int comparerecords(const std::vector<std::string>& files, double margin, double failifslower,
                   format f, FILE* out, FILE* err) {
  std::vector<entry> all;
  if (const std::string problem = readall(files, all); !problem.empty()) {
    say(err, problem);
    return STATUS_FAILED;
  }
  std::string notes;
  for (size_t k = 1; k < all.size(); k++) {
    for (const std::string& c : caveats(all[0], all[k])) {
      notes += std::string(programname()) + ": note: " + c + "\n";
    }
  }
  const writer& w = writerfor(f);
  std::string text;
  int status = STATUS_OK;
  // NEW is the last record, OLD the first, however many there are.
  const entry& first = all.front();
  const entry& last = all.back();
  const ratio r = ratioof(runtimes(first.c), runtimes(last.c));
  if (all.size() == 2) {
    const pairing p{&first, &last,
                    r,      verdict(r, margin, first.c.runs.size(), last.c.runs.size()),
                    margin, differences(first.c, last.c)};
    text = w.pair(p);
  } else {
    text = w.ranking(ranking(all));
  }
  if (failifslower >= 0 && r.known && r.low > 1 + failifslower) {
    status = STATUS_SLOWER;
    notes += std::string(programname()) + ": " + last.where + " is slower than " + first.where +
             " by more than " + fixed(100 * failifslower, 0) + "% (" + percent(LEVEL, 0) +
             " interval of NEW / OLD " + fixed(r.low, 3) + "-" + fixed(r.high, 3) + ")\n";
  }
  if (!deliver(out, text, "to standard output", err)) {
    return STATUS_FAILED;
  }
  fputs(notes.c_str(), err);
  return status;
}
