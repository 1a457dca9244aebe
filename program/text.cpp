#include "program/text.h"

#include <cstdio>

std::string fixed(double value, int decimals) {
  char text[64];
  snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string shortest(double value) {
  char text[64];
  snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string percent(double fraction, int decimals) { return fixed(100 * fraction, decimals) + "%"; }
