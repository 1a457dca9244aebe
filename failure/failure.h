// What went wrong in a step that can fail, or nothing: the result of every
// function of the programs that reads, parses, checks or writes. It cannot
// be dropped unread ([[nodiscard]]: the build fails on a call that ignores
// it) and cannot be taken for the text of an output: its words come only
// from why().
#pragma once

#include <string>
#include <utility>

namespace kelva {

class [[nodiscard]] failure {
 public:
  // Nothing went wrong.
  failure() = default;

  // Something did, in words that say what ("cannot read x.json: No such
  // file or directory"). Words that are empty still say that it failed.
  static failure because(std::string why) {
    failure f;
    f.words = why.empty() ? std::string("failed") : std::move(why);
    return f;
  }

  // True when something went wrong.
  explicit operator bool() const { return !words.empty(); }

  // What went wrong; "" when nothing did.
  [[nodiscard]] const std::string& why() const { return words; }

 private:
  std::string words;
};

}  // namespace kelva
