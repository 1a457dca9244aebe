#include "program/program.h"

#include <cstring>

#include "platform/outputs.h"
#include "platform/signals.h"
#include "platform/streams.h"
#include "program/text.h"

namespace kelva {

namespace {

const char* called = "";  // the program's name

}  // namespace

void startprogram(const char* name) {
  called = name;
  reportwritefailures();
  binarystdio();
  handletermination(STATUS_SIGNALLED);
}

const char* programname() { return called; }

void say(FILE* err, std::string_view text) {
  // A message quotes what came from outside (a file's name, a line read,
  // a value given): shown, nothing in it reaches the terminal raw.
  const std::string line = shown(text);
  fprintf(err, "%s: %.*s\n", called, static_cast<int>(line.size()), line.data());
}

void sayusage(FILE* err, std::string_view what) {
  say(err, std::string(what) + "; see " + called + " --help");
}

namespace {

bool delivered(int error, const char* what, FILE* err) {
  if (error == 0) {
    return true;
  }
  say(err, std::string("cannot write ") + what + ": " + strerror(error));
  return false;
}

}  // namespace

bool deliver(FILE* out, std::string_view text, const char* what, FILE* err) {
  return delivered(writewhole(out, text), what, err);
}

bool deliver(piecewriter& text, const char* what, FILE* err) {
  return delivered(text.finish(), what, err);
}

bool deliver(outfile& o, std::string_view text, const char* what, FILE* err) {
  return delivered(commitout(o, text), what, err);
}

bool deliver(appendfile& a, std::string_view text, const char* what, FILE* err) {
  return delivered(appendline(a, text), what, err);
}

}  // namespace kelva
