// The strict reading of a record's JSON, for every kind of record: the
// text parsed within a bound on its nesting, each object walked field by
// field with whatever a field did not take refused, each refusal naming
// its field by its path ("limit.source.ms"), and the forms of text that
// the schemas give a pattern. Each reader keeps its own fields, checks and
// messages, and tells readwith() what kind of record it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "failure/failure.h"

namespace kelva {

// A field a reader cannot take: its path and why.
struct refused {
  std::string what;
};

// The texts that the schemas give a pattern, each checked by a function
// that matches exactly what its pattern does (the schemas' patterns end in
// (?![\s\S]), the true end of the text, which $ is not in every dialect).

inline constexpr std::string_view DIGITS = "0123456789";

// Characters from one of chars, at least least and at most most of them,
// from text[at], which moves past them.
bool runof(std::string_view text, size_t& at, std::string_view chars, size_t least, size_t most);

// ^[0-9]+\.[0-9]+\.[0-9]+
bool isversion(std::string_view t);

// A UTC time, YYYY-MM-DDThh:mm:ssZ, of a day the Gregorian calendar has,
// from FIRST_YEAR on: the schemas' pattern, and February's 29th only in a
// leap year.
bool isutc(std::string_view t);

// The first year a record's time may have.
constexpr int FIRST_YEAR = 1970;

// ^[a-z]+-[a-z0-9_]+
bool istarget(std::string_view t);

// ^[0-9a-f]{7,64}(-dirty)?: "-dirty" where tracked files had changes
bool iscommit(std::string_view t);

// ^[1-7]+( [1-7]+)*: the probe's positions, move texts a space apart
bool ispositions(std::string_view t);

// A form of text: its check, and its pattern for the message.
struct form {
  bool (*matches)(std::string_view);
  const char* pattern;
};

inline constexpr form VERSION_FORM = {isversion, "[0-9]+.[0-9]+.[0-9]+"};
inline constexpr form UTC_FORM = {isutc, "YYYY-MM-DDThh:mm:ssZ"};
inline constexpr form TARGET_FORM = {istarget, "[a-z]+-[a-z0-9_]+"};
inline constexpr form COMMIT_FORM = {iscommit, "[0-9a-f]{7,64}(-dirty)?"};
inline constexpr form POSITIONS_FORM = {ispositions, "[1-7]+( [1-7]+)*"};

// A value as a message shows it: its JSON when short, else what it is.
std::string shortly(const nlohmann::ordered_json& v);

// A whole number in its bounds, written as an integer or as a number
// without a fraction (20000, 20000.0, 2e4): true, with it in n.
bool wholenumber(const nlohmann::ordered_json& v, int64_t least, int64_t most, int64_t& n);

// The line of text that holds byte `at` (counted from 1).
int lineat(std::string_view text, size_t at);

// What a reader reads.
struct recordkind {
  const char* parsedas;  // what a text that fails to parse is not: "a record"
  const char* readas;    // what one whose fields fail is not: "a calibration record"
  int depth;             // the deepest its brackets nest
  int version;           // the newest schema version read
  const char* other;     // the program whose records are of another kind: "kelva-run"
  const char* otherwhy;  // what to say of one of them
};

// Parses text as JSON into j, checking that it may be a record of kind k:
// no failure, or why it is not. Text nested deeper than k.depth is refused
// before anything is built of it, as is a number beyond what a double
// holds (each "not " + k.parsedas + ": ..."); so is a record of k.other's,
// or of a schema version after k.version.
failure parsed(std::string_view text, nlohmann::ordered_json& j, const recordkind& k);

// A walk through a parsed record's objects, for a reader: each field taken
// by name from the object being read, and whatever an object holds that
// was not taken refused as no field of the record. Fields are taken inside
// root(), and inside the objects it enters.
class walk {
 public:
  explicit walk(const nlohmann::ordered_json& root) : root_(&root) {}

  // Reads the root, which must be an object.
  template <class F>
  void root(F visit) {
    enter(*root_, "", visit);
  }
  // Reads v, which must be an object, as the one at where ("limit.source",
  // "runs[2]"; "" for the root).
  template <class F>
  void enter(const nlohmann::ordered_json& v, const std::string& where, F visit) {
    push(v, where);
    visit();
    pop();
  }
  // The field key of the object being read; a missing one is refused, or
  // is null where it is optional.
  const nlohmann::ordered_json& take(const char* key, bool optional = false);
  // True when the object being read has key, taken or not.
  bool has(const char* key) const;
  // The path of the field key of the object being read.
  std::string path(const char* key) const;

 private:
  struct level {
    const nlohmann::ordered_json* at;
    std::string prefix;
    std::set<std::string> taken;
  };

  void push(const nlohmann::ordered_json& v, const std::string& where);
  void pop();

  const nlohmann::ordered_json* root_;
  std::vector<level> levels_;
};

// Reads text as a record of kind k: parsed, then read(r) with a reader R
// made on it (a walk), which reads the fields and checks them, returning
// no failure or what does not follow from the rest. No failure when it is
// a record of the kind, else why not: what the reader refuses or finds, as
// "not " + k.readas + ": " + why.
template <class R, class F>
failure readwith(std::string_view text, const recordkind& k, F read) {
  nlohmann::ordered_json j;
  if (failure problem = parsed(text, j, k)) {
    return problem;
  }
  failure problem;
  try {
    R r(j);
    problem = read(r);
  } catch (const refused& why) {
    problem = failure::because(why.what);
  }
  return problem ? failure::because("not " + std::string(k.readas) + ": " + problem.why())
                 : problem;
}

}  // namespace kelva
