#include "program/program.h"

#include <cstring>

#include "platform/io.h"

namespace {

const char* name = "";

}  // namespace

void startprogram(const char* program) {
  name = program;
  ignorebrokenpipe();
  binarystdio();
}

const char* programname() { return name; }

void say(FILE* err, std::string_view text) {
  fprintf(err, "%s: %.*s\n", name, static_cast<int>(text.size()), text.data());
}

bool deliver(FILE* out, std::string_view text, const char* what, FILE* err) {
  const int error = writewhole(out, text);
  if (error == 0) {
    return true;
  }
  say(err, std::string("cannot write ") + what + ": " + strerror(error));
  return false;
}
