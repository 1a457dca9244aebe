/*
 * Checks file arguments by their spelling and by the place they lead to, and words the refusal.
 * The spelling checks look at the text alone. The others ask platform/ about the path or stream:
 * sameproblem turns each name into a given, with "-" becoming a standard stream, and then compares
 * places, so two different spellings of one file are still found.
 */
#include "program/files.h"

#include <cctype>
#include <cstring>

#include "platform/outputs.h"
#include "platform/places.h"
#include "program/text.h"

namespace kelva {

namespace {

// A file given to the program, as messages name it.
struct given {
  std::string path;  // "" for a standard stream
  fileplace place;
};

given input(const std::string& path, FILE* in) {
  return path == "-" ? given{"", placeof(in)} : given{path, placeof(path)};
}

given output(const std::string& path, FILE* out) {
  return path == "-" ? given{"", placeof(out)} : given{path, placeof(path)};
}

// "the input h.jsonl", "standard output".
std::string called(const char* what, const given& g) {
  return g.path.empty() ? std::string("standard ") + what
                        : std::string("the ") + what + " " + g.path;
}

}  // namespace

std::string badfilename(const std::string& path, bool stream) {
  if (path.empty()) {
    return "an empty file name";
  }
  // "-" passes only where stream allows it; "-x" is refused either way, and "./-x" passes because
  // its first character is a dot.
  return path[0] == '-' && !(stream && path == "-")
             ? "'" + shown(path) + "' looks like an option, not a FILE (write ./" + shown(path) +
                   " for a file of that name)"
             : "";
}

std::string optionlike(const std::string& value, const std::string& what) {
  // "-5" and "-.5" count as negative numbers and pass; "-" alone, "-x" and "--5" do not.
  const bool negative = value.size() > 1 && value[0] == '-' &&
                        (isdigit(static_cast<unsigned char>(value[1])) != 0 || value[1] == '.');
  return !value.empty() && value[0] == '-' && !negative
             ? "'" + shown(value) + "' looks like an option, not a " + what
             : "";
}

failure streamproblem(const std::string& path, const std::string& what, FILE* f,
                      const char* stream) {
  if (!samestream(path, f)) {
    return {};
  }
  return failure::because(what + " " + path + " and " + stream + " are one file");
}

failure outputproblem(const std::string& path, const std::string& doing) {
  const int error = checkout(path);
  if (error == 0) {
    return {};
  }
  return failure::because("cannot " + doing + " " + path + ": " + strerror(error));
}

failure sameproblem(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                    FILE* out, FILE* in) {
  std::vector<given> ins;
  std::vector<given> outs;
  for (const std::string& path : inputs) {
    if (!path.empty()) {
      ins.push_back(input(path, in));
    }
  }
  // Without this, "-" given twice with standard output sent to a regular file would be refused as
  // two outputs in one place.
  bool tostdout = false;
  for (const std::string& path : outputs) {
    // Standard output named twice is one stream, written once.
    if (!path.empty() && !(path == "-" && tostdout)) {
      tostdout = tostdout || path == "-";
      outs.push_back(output(path, out));
    }
  }
  // Each output is compared with the inputs first, then with the outputs before it, so a pair of
  // outputs is looked at once and an input about to be overwritten is named first.
  for (size_t k = 0; k < outs.size(); k++) {
    for (const given& i : ins) {
      if (sameplace(i.place, outs[k].place)) {
        return failure::because(called("input", i) + " and " + called("output", outs[k]) +
                                " are one file");
      }
    }
    for (size_t j = 0; j < k; j++) {
      if (!sameplace(outs[j].place, outs[k].place)) {
        continue;
      }
      // An empty path marks a standard stream, which called words without a name. With standard
      // output sent to r.json, "r.json" and "-" give "the output r.json and standard output are
      // one file".
      if (!outs[j].path.empty() && !outs[k].path.empty()) {
        return failure::because("the outputs " + outs[j].path + " and " + outs[k].path +
                                " are one file");
      }
      return failure::because(called("output", outs[j]) + " and " + called("output", outs[k]) +
                              " are one file");
    }
  }
  return {};
}

}  // namespace kelva
