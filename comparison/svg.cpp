/*
 * Builds an SVG document by appending to one string, while a stack of names holds the elements
 * still to be ended. The constructor writes the root and pushes it first; open() pushes, close()
 * pops, and a leaf leaves the stack alone. finish() empties the stack, root last.
 */
#include "comparison/svg.h"

#include <cmath>

#include "program/text.h"

namespace kelva {

std::string xmltext(std::string_view text) {
  const std::string s = shown(text);
  std::string escaped;
  escaped.reserve(s.size());
  // One pass, so the & of an entity just added is not escaped again.
  for (const char ch : s) {
    switch (ch) {
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '&':
        escaped += "&amp;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += ch;
    }
  }
  return escaped;
}

std::string svgnumber(double value) {
  if (!std::isfinite(value)) {
    return "0.0";
  }
  std::string text = fixed(value, 1);
  // A small negative such as -0.04 rounds to "-0.0".
  return text == "-0.0" ? "0.0" : text;
}

svgwriter::svgwriter(double width, double height, svgattributes attributes) {
  out = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'";
  attribute("width", svgnumber(width));
  attribute("height", svgnumber(height));
  attribute("viewBox", "0 0 " + svgnumber(width) + " " + svgnumber(height));
  for (const svgattribute& a : attributes) {
    attribute(a.name, a.value);
  }
  out += ">\n";
  opened.push_back("svg");
}

void svgwriter::attribute(const char* name, std::string_view value) {
  out += ' ';
  out += name;
  out += "='";
  out += xmltext(value);
  out += '\'';
}

void svgwriter::start(const char* name, svgattributes attributes) {
  out += '<';
  out += name;
  for (const svgattribute& a : attributes) {
    attribute(a.name, a.value);
  }
}

void svgwriter::open(const char* name, svgattributes attributes) {
  start(name, attributes);
  out += ">\n";
  // Keeps the pointer, not a copy: the name must outlive its close().
  opened.push_back(name);
}

void svgwriter::leaf(const char* name, svgattributes attributes) {
  start(name, attributes);
  out += "/>\n";
}

void svgwriter::leaf(const char* name, svgattributes attributes, std::string_view text) {
  start(name, attributes);
  out += '>';
  out += xmltext(text);
  out += "</";
  out += name;
  out += ">\n";
}

void svgwriter::close() {
  // An unmatched close() ends the root itself; any after that do nothing.
  if (opened.empty()) {
    return;
  }
  out += "</";
  out += opened.back();
  out += ">\n";
  opened.pop_back();
}

std::string svgwriter::finish() {
  while (!opened.empty()) {
    close();
  }
  // Being a member, out would be copied without the move; the writer is spent afterwards.
  return std::move(out);
}

}  // namespace kelva
