// compare and history as JSON for a program (comparison/compare.schema.json,
// comparison/history.schema.json): one document each, written a piece at a
// time, a record or a calibration at most held as JSON at once.
#include <cmath>
#include <nlohmann/json.hpp>

#include "allowance/allowance.h"
#include "comparison/cells.h"
#include "program/text.h"

namespace kelva {

namespace {

using json = nlohmann::ordered_json;

// The version of the documents' schemas.
constexpr int DOCUMENT_VERSION = 1;

// A JSON document written a value at a time, as dump(2) would write it
// whole: objects and arrays opened and closed here, each value in them
// dumped on its own at its depth.
class jsonout {
 public:
  explicit jsonout(piecewriter& out) : out_(out) {}

  // Opens an object ('{') or an array ('[') as the value of key (nullptr
  // in an array, or for the document itself).
  void open(const char* key, char bracket) {
    start(key);
    text_ += bracket;
    levels_.push_back({bracket == '{' ? '}' : ']', true});
    pass();
  }

  void value(const char* key, const json& v) {
    start(key);
    // dump() writes a line end only between the lines of its values (never
    // inside a string), so each one indented makes them the depth's.
    const std::string dumped = v.dump(2, ' ', false, json::error_handler_t::replace);
    const std::string indent = "\n" + std::string(2 * levels_.size(), ' ');
    for (const char c : dumped) {
      if (c == '\n') {
        text_ += indent;
      } else {
        text_ += c;
      }
    }
    pass();
  }

  void close() {
    const level l = levels_.back();
    levels_.pop_back();
    if (!l.empty) {
      text_ += "\n" + std::string(2 * levels_.size(), ' ');
    }
    text_ += l.bracket;
    if (levels_.empty()) {
      text_ += "\n";
    }
    pass();
  }

 private:
  struct level {
    char bracket;  // that closes it
    bool empty;
  };

  void start(const char* key) {
    if (!levels_.empty()) {
      text_ += levels_.back().empty ? "\n" : ",\n";
      levels_.back().empty = false;
      text_ += std::string(2 * levels_.size(), ' ');
    }
    if (key != nullptr) {
      text_ += json(key).dump() + ": ";
    }
  }

  // What is written so far goes to the output.
  void pass() {
    out_.add(text_);
    text_.clear();
  }

  piecewriter& out_;
  std::string text_;
  std::vector<level> levels_;
};

// A text of a record or a file name, as the other formats show it; null
// for "" where there may be none.
json text(const std::string& s) { return shown(s); }
json maybe(const std::string& s) { return s.empty() ? json(nullptr) : json(shown(s)); }

json texts(const std::vector<std::string>& all) {
  json out = json::array();
  for (const std::string& s : all) {
    out.push_back(shown(s));
  }
  return out;
}

// A ratio of medians and its interval (null ends where there is none).
json ratioof(const ratioestimate& r) {
  return {{"value", r.value},
          {"low", r.known ? json(r.low) : json(nullptr)},
          {"high", r.known ? json(r.high) : json(nullptr)},
          {"coverage", r.known ? json(r.coverage) : json(nullptr)}};
}

const char* speedword(speed s) {
  switch (s) {
    case speed::same:
      return "same";
    case speed::slower:
      return "slower";
    case speed::faster:
      return "faster";
    case speed::unknown:
      break;
  }
  return "unknown";
}

json unknownbecause(const judgement& j) {
  if (j.direction != speed::unknown) {
    return nullptr;
  }
  switch (j.why) {
    case unknown::olddrifts:
      return "old runs drift";
    case unknown::newdrifts:
      return "new runs drift";
    case unknown::fewruns:
      return "too few runs";
    case unknown::straddles:
    case unknown::none:
      break;
  }
  return "interval across the margin";
}

// A verdict within a margin, and its words.
json verdictof(const judgement& j, double margin, const std::string& words) {
  const bool beyond = j.direction == speed::slower || j.direction == speed::faster;
  const bool straddles = j.direction == speed::unknown && j.why == unknown::straddles && j.runs > 0;
  return {{"speed", speedword(j.direction)},
          {"percent", beyond ? json(j.percent) : json(nullptr)},
          {"margin", margin},
          {"unknown_because", unknownbecause(j)},
          {"runs_to_decide", straddles ? json(j.runs) : json(nullptr)},
          {"text", words}};
}

json intervalof(const estimate& e) {
  return {{"low_ms", e.low}, {"high_ms", e.high}, {"coverage", e.coverage}};
}

// A record as compare and history show it: where it came from, what it is
// of, its figures and runs, its probe and notes.
json recordof(const entry& e) {
  const calibration& c = e.record;
  json runs = json::array();
  for (const timing& r : c.runs) {
    runs.push_back({{"ms", r.ms},
                    {"excluded", r.excluded},
                    {"probe_ms", r.probems > 0 ? json(r.probems) : json(nullptr)}});
  }
  return {{"file", text(e.where)},
          {"host", maybe(c.host.host)},
          {"recorded_at", c.recordedat},
          {"cpu", maybe(c.host.cpu)},
          {"target", maybe(c.identity.target)},
          {"build_type", maybe(c.identity.type)},
          {"valid", c.invalidbecause.empty()},
          {"times_given", c.given},
          {"median_ms", c.estimated.median},
          {"interval", intervalof(c.estimated)},
          {"runs", runs},
          {"probe", probejson(probeof(c))},
          {"notes", texts(c.notes)}};
}

// compare's record, with its allowances as the record has them.
json comparedrecord(const entry& e) {
  json r = recordof(e);
  r["allowances"] = allowancesjson(e.record.estimated);
  return r;
}

void head(jsonout& out, const char* command, const char* form) {
  out.open(nullptr, '{');
  out.value("schema_version", DOCUMENT_VERSION);
  out.value("command", command);
  if (form != nullptr) {
    out.value("form", form);
  }
}

void pair(const pairing& p, piecewriter& to) {
  jsonout out(to);
  head(out, "compare", "pair");
  out.value("old", comparedrecord(*p.old));
  out.value("new", comparedrecord(*p.now));
  out.value("ratio", ratioof(p.against.ratio));
  out.value("verdict", verdictof(p.against, p.margin, p.judged));
  out.value("differences", texts(p.changed));
  out.close();
}

void ranking(const std::vector<standing>& all, piecewriter& to) {
  jsonout out(to);
  head(out, "compare", "ranking");
  out.open("records", '[');
  for (size_t k = 0; k < all.size(); k++) {
    out.value(nullptr, {{"rank", k + 1},
                        {"to_fastest", ratioof(all[k].to)},
                        {"record", comparedrecord(*all[k].logentry)}});
  }
  out.close();
  out.close();
}

// A calibration in its series, against the one before it (before, null
// for the first).
json calibrationof(const point& p, const entry* before, double margin) {
  json c = recordof(*p.logentry);
  if (before == nullptr) {
    c["against_previous"] = nullptr;
    return c;
  }
  c["against_previous"] = {
      {"file", text(before->where)},
      {"comparable", p.judged},
      {"ratio", p.judged ? ratioof(p.against.ratio) : json(nullptr)},
      {"verdict", p.judged ? verdictof(p.against, margin, p.change) : json(nullptr)},
      {"differences", texts(p.changed)}};
  return c;
}

json agreementjson(const series& s) {
  if (s.points.size() < 2) {
    return nullptr;
  }
  const agreement a = agreementof(s);
  return {{"agree", a.agree},
          {"lowest_median_ms", a.lowest},
          {"highest_median_ms", a.highest},
          {"median_of_medians", a.medians.coverage >= LEVEL ? json{{"median_ms", a.medians.median},
                                                                   {"low_ms", a.medians.low},
                                                                   {"high_ms", a.medians.high},
                                                                   {"coverage", a.medians.coverage}}
                                                            : json(nullptr)},
          {"text", agreementtext(s)}};
}

// The probe's readings of a machine's own, around its runs, on the
// benchmark's scale where it has one.
json aroundruns(const series& s) {
  json all = json::array();
  for (const reading& r : s.readings) {
    if (r.of == nullptr) {
      all.push_back(
          {{"recorded_at", r.recordedat},
           {"probe_ms", r.ms},
           {"benchmark_ms", s.scale > 0 ? json(std::llround(r.ms * s.scale)) : json(nullptr)}});
    }
  }
  return all;
}

void history(const std::vector<series>& all, piecewriter& to) {
  jsonout out(to);
  head(out, "history", nullptr);
  out.open("machines", '[');
  for (const series& s : all) {
    const calibration& last = s.points.back().logentry->record;
    out.open(nullptr, '{');
    out.value("name", shown(s.name));
    out.value("host", maybe(last.host.host));
    out.value("target", maybe(last.identity.target));
    out.open("calibrations", '[');
    for (size_t k = 0; k < s.points.size(); k++) {
      out.value(nullptr,
                calibrationof(s.points[k], k > 0 ? s.points[k - 1].logentry : nullptr, s.margin));
    }
    out.close();
    out.value("agreement", agreementjson(s));
    out.value("probe_scale", s.scale > 0 ? json(s.scale) : json(nullptr));
    out.value("probe_around_runs", aroundruns(s));
    out.close();
  }
  out.close();
  out.close();
}

}  // namespace

const writer JSON_WRITER = {pair, ranking, history};

}  // namespace kelva
