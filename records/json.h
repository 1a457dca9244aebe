// The strict reading of a record's JSON, for every kind of record: the
// text parsed within a bound on its nesting, each object walked field by
// field with whatever a field did not take refused, each refusal naming
// its field by its path ("limit.source.ms"), and the forms of text that
// the schemas give a pattern. Each reader keeps its own fields, checks and
// messages, and tells readwith() what kind of record it reads. For reading
// many records, a faster parse of the same texts (jsondoc) and a walk over
// it (docwalk), which leave whatever they refuse to the first.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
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
// without a fraction (20000, 20000.0, 2e4): true, with it in n. (Of a
// parsed value of either kind, nlohmann's or a jsondoc's.)
template <class V>
bool wholenumber(const V& v, int64_t least, int64_t most, int64_t& n) {
  if (v.is_number_unsigned()) {
    const auto u = v.template get<uint64_t>();
    if (u > static_cast<uint64_t>(most)) {
      return false;
    }
    n = static_cast<int64_t>(u);
  } else if (v.is_number_integer()) {
    n = v.template get<int64_t>();
  } else if (v.is_number_float()) {
    const auto d = v.template get<double>();
    if (!(d >= static_cast<double>(least) && d <= static_cast<double>(most)) ||
        d != std::floor(d)) {
      return false;
    }
    n = static_cast<int64_t>(d);
  } else {
    return false;
  }
  return n >= least && n <= most;
}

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
  using node = nlohmann::ordered_json;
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
  // The path of the element k of the list key: "runs[2]".
  std::string element(const char* key, size_t k) const;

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

// A value of a jsondoc: what a reader reads of it is what it would read of
// nlohmann's value for the same text, by members of the same names, so that
// one reader reads either.
class jsonvalue {
 public:
  [[nodiscard]] bool is_null() const { return kind_ == kind::null; }
  [[nodiscard]] bool is_boolean() const { return kind_ == kind::boolean; }
  [[nodiscard]] bool is_number() const { return is_number_integer() || is_number_float(); }
  // As nlohmann has it: an integer is signed or unsigned, and is an integer.
  [[nodiscard]] bool is_number_integer() const {
    return kind_ == kind::integer || kind_ == kind::whole;
  }
  [[nodiscard]] bool is_number_unsigned() const { return kind_ == kind::whole; }
  [[nodiscard]] bool is_number_float() const { return kind_ == kind::fraction; }
  [[nodiscard]] bool is_string() const { return kind_ == kind::text; }
  [[nodiscard]] bool is_array() const { return kind_ == kind::list; }
  [[nodiscard]] bool is_object() const { return kind_ == kind::members; }

  // The value as a T: bool, a number's (converted as nlohmann converts
  // between its kinds), or std::string; the value must be of that kind.
  template <class T>
  [[nodiscard]] [[nodiscard]] [[nodiscard]] [[nodiscard]] [[nodiscard]] T get() const {
    if constexpr (std::is_same_v<T, bool>) {
      return value_.b;
    } else if constexpr (std::is_same_v<T, std::string>) {
      return std::string(text_);
    } else {
      return kind_ == kind::whole     ? static_cast<T>(value_.u)
             : kind_ == kind::integer ? static_cast<T>(value_.i)
                                      : static_cast<T>(value_.d);
    }
  }
  // A text's characters.
  [[nodiscard]] std::string_view text() const { return text_; }

  // The elements of a list or the members of an object, in the text's
  // order; a member's name is its key().
  class iterator {
   public:
    explicit iterator(const jsonvalue* at) : at_(at) {}
    const jsonvalue& operator*() const { return *at_; }
    iterator& operator++() {
      at_ += at_->span_;
      return *this;
    }
    bool operator==(const iterator& o) const { return at_ == o.at_; }
    bool operator!=(const iterator& o) const { return at_ != o.at_; }

   private:
    const jsonvalue* at_;
  };
  [[nodiscard]] size_t size() const { return count_; }
  [[nodiscard]] bool empty() const { return count_ == 0; }
  [[nodiscard]] iterator begin() const { return iterator(this + 1); }
  [[nodiscard]] iterator end() const { return iterator(this + span_); }
  [[nodiscard]] const jsonvalue& items() const { return *this; }
  [[nodiscard]] std::string_view key() const { return key_; }
  [[nodiscard]] const jsonvalue& value() const { return *this; }
  // An object's first member named key, or nullptr.
  [[nodiscard]] const jsonvalue* find(std::string_view key) const;

 private:
  friend class jsondoc;
  enum class kind : uint8_t { null, boolean, whole, integer, fraction, text, list, members };
  kind kind_ = kind::null;
  uint32_t count_ = 0;  // elements or members
  uint32_t span_ = 1;   // the values from this one to the end of its own, itself included
  std::string_view key_, text_;
  union {
    bool b;
    uint64_t u;
    int64_t i;
    double d;
  } value_{};
};

// A JSON text parsed fast, for reading many records: its values in one
// array, each after the one that holds it, every text a view of the JSON
// text or, where it has escapes, of the document's own copy; nothing is
// made per value. Where it parses a text at all, it reads what nlohmann's
// parser reads of it (the same values, a number of the same kind: unsigned,
// signed or float, by the same conversions); a text it is not as sure of
// (one with a \u escape, a number that is not finite or is longer than any
// record has) it leaves to that parser, as it does any text that is not
// JSON, so that a reader can read it again there, for the message. An
// object may name a member twice: it keeps both, where nlohmann keeps the
// last; a reader refuses such an object (a docwalk as one with a member no
// field took, a derived value as one larger than the computed one).
class jsondoc {
 public:
  // Parses text, nested at most depth levels deep: false for text that is
  // not JSON, or that it leaves to nlohmann's parser.
  bool parse(std::string_view text, int depth);
  [[nodiscard]] const jsonvalue& root() const { return values_.front(); }

 private:
  bool value(int depth);
  bool quoted(std::string_view& s);
  bool number(jsonvalue& v);
  void blanks();

  std::string_view text_;
  size_t at_ = 0;
  std::vector<jsonvalue> values_;
  std::string unescaped_;  // the texts with escapes, reserved never to move
};

// A jsondoc's value as a message would show it: what it is. (No message
// shows one: a reader that refuses a jsondoc reads its text again with
// nlohmann's parser, and says what that finds.)
std::string shortly(const jsonvalue& v);

// A walk through a jsondoc's objects, as walk goes through nlohmann's: the
// same fields taken, and what no field took refused. Its refusals are for
// the reader to go back to the slower walk, whose messages say what was
// wrong: this one's paths are "".
class docwalk {
 public:
  using node = jsonvalue;
  explicit docwalk(const jsonvalue& root) : root_(&root) {}

  template <class F>
  void root(F visit) {
    enter(*root_, "", visit);
  }
  template <class F>
  void enter(const jsonvalue& v, const std::string& /*where*/, F visit) {
    push(v);
    visit();
    pop();
  }
  const jsonvalue& take(const char* key, bool optional = false);
  bool has(const char* key) const;
  static std::string path(const char* /*key*/) { return ""; }
  static std::string element(const char* /*key*/, size_t /*k*/) { return ""; }

 private:
  // The members an object has that it may take: at most 64, each a bit.
  static constexpr uint32_t MOST_MEMBERS = 64;
  using iterator = jsonvalue::iterator;
  struct level {
    const jsonvalue* at;
    uint64_t taken;  // bit k: member k
    iterator next;   // where the next take looks first, member k
    uint32_t k;
  };

  void push(const jsonvalue& v);
  void pop();

  const jsonvalue* root_;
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
