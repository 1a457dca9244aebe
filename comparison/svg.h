// An SVG document written element by element. Element and attribute names
// are the program's own; every attribute value and every text is escaped
// for XML 1.0, so the document is well-formed whatever the text holds.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kelva {

struct svgattribute {
  const char* name;
  std::string value;
};
using svgattributes = std::initializer_list<svgattribute>;

// Text fit for XML 1.0 character data and for an attribute value in either
// quotes: shown() (program/text.h) writes out the characters XML forbids,
// even as references (most C0 controls, U+FFFE, U+FFFF, bytes that are not
// UTF-8), and those it would turn into blanks (line ends, tabs); then
// & < > " ' become entities.
std::string xmltext(std::string_view text);

// A length or a coordinate: one decimal ("12.5"), no "-0.0", and 0 for a
// value that is not a finite number.
std::string svgnumber(double value);

class svgwriter {
 public:
  // The document: an <svg> of this size in pixels, its viewBox the same,
  // with these attributes besides.
  svgwriter(double width, double height, svgattributes attributes);

  // <name ...> (until close()), or a whole <name .../>, or
  // <name ...>text</name>.
  void open(const char* name, svgattributes attributes = {});
  void leaf(const char* name, svgattributes attributes);
  void leaf(const char* name, svgattributes attributes, std::string_view text);
  void close();

  // The document, each element still open closed.
  std::string finish();

 private:
  void start(const char* name, svgattributes attributes);
  void attribute(const char* name, std::string_view value);

  std::string out;
  std::vector<const char*> opened;
};

}  // namespace kelva
