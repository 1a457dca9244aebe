// Running the programs under test as child processes (through the target's
// emulator, when it has one), and outputs that fail. run.cpp does it with
// POSIX calls, run_windows.cpp with Windows'.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

enum class output {
  captured,  // standard output is read back into result.out
  full,      // standard output is /dev/full: every write fails
  closed,    // standard output is not open at all
  broken,    // standard output is a pipe whose reader has gone
};

enum class input {
  text,       // standard input is a file holding the text
  directory,  // standard input is a directory: reading it fails
  closed,     // standard input is not open at all
  trickle,    // a non-blocking pipe that gets the text a line at a time, slowly
};

struct result {
  int status;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Everything written to f (a temporary file), read from its start; closes f.
inline std::string readback(FILE* f) {
  std::string text;
  rewind(f);
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    text.append(buf, n);
  }
  fclose(f);
  return text;
}

// Runs argv[0] with argv, text on standard input, standard error captured.
result run(const std::vector<std::string>& argv, const std::string& text = "",
           output mode = output::captured, input source = input::text);

// Runs argv with text on standard input and standard output captured in a
// file, or in a pipe when topipe; once the output holds `lines` lines, sends
// signal sig and waits for the end.
result interrupt(const std::vector<std::string>& argv, const std::string& text, size_t lines,
                 int sig, bool topipe);

// Why this system cannot give a program output or input of this kind, or
// send it a signal (for a skipped test to say); nullptr when it can.
const char* unavailable(output mode);
const char* unavailable(input in);
const char* cannotinterrupt();

// A stream open for writing whose writes fail as mode (not captured) says,
// for testing a writer in this process; nullptr when unavailable(mode).
// A broken pipe fails with an error, not a signal.
FILE* failingstream(output mode);
