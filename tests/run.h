// Running the programs under test as child processes (through the target's
// emulator, when it has one), and outputs that fail. run.cpp does it with
// POSIX calls, run_windows.cpp with Windows'.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "failure/failure.h"

namespace kelva {

enum class output {
  captured,  // standard output is read back into result.out
  full,      // standard output is /dev/full: every write fails
  closed,    // standard output is not open at all
  broken,    // standard output is a pipe whose reader has gone
  limited,   // captured, in a file the program may not grow past FILE_LIMIT bytes
};

// The file-size limit of output::limited.
constexpr long FILE_LIMIT = 300;

enum class input {
  text,       // standard input is a file holding the text
  directory,  // standard input is a directory: reading it fails
  closed,     // standard input is not open at all
  output,     // standard input reads the file that standard output appends to
  trickle,    // a non-blocking pipe that gets the text a line at a time, slowly
};

struct result {
  int status;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// A path for a scratch file in the system's temporary folder, with this
// process's id in its name: ctest runs tests side by side, each in a
// process of its own.
std::string scratchfile(const std::string& name);

// This process's id.
long processid();

// The scratch paths this process handed out, removed (files and folders
// alike) as it ends, so that a run of the tests leaves nothing in the
// temporary folder; not by a child forked from it (which ends by exec or
// _exit anyway).
inline std::string forgetatexit(std::string path) {
  static struct paths {
    long owner = processid();
    std::vector<std::string> all;
    ~paths() {
      if (processid() != owner) {
        return;
      }
      for (const std::string& p : all) {
        std::error_code ignored;
        std::filesystem::remove_all(p, ignored);
      }
    }
  } handed;
  handed.all.push_back(path);
  return path;
}

// A temporary file open for reading and writing, gone when closed. (The C
// library's tmpfile: Windows' puts its files in the root of the drive, where
// tests side by side can collide.)
FILE* scratchstream();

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

#ifndef _WIN32
// Starts argv (through the target's emulator) with the descriptors in, out
// and err as its standard input, output and error (-1: closed) and returns
// its process id; waitstatus waits for its end and returns its status as
// result.status gives it.
int spawn(const std::vector<std::string>& argv, int in, int out, int err);
int waitstatus(int pid);
#endif

// Runs argv as run does, as a user that is not root (as root: as nobody),
// for what root may do anyway, such as writing a read-only file; status -1
// with err saying why when it cannot.
result runasuser(const std::vector<std::string>& argv);

// Runs argv with too little address space for the transposition table
// (and plenty for anything else); result.err says why when this system
// cannot limit it (cannotlimitmemory()).
result runinlowmemory(const std::vector<std::string>& argv);
const char* cannotlimitmemory();

// Runs argv with text on standard input and standard output captured in a
// file, or in a pipe when topipe; once the output holds `lines` lines, sends
// signal sig and waits for the end. The program must still be running then.
result interrupt(const std::vector<std::string>& argv, const std::string& text, size_t lines,
                 int sig, bool topipe);

// Runs argv with interrupts ignored, as a shell starts a background job
// (sh's &), and standard input and output pipes: writes each line of input
// and waits for its answer line before the next, and sends sig just before
// the line signalled (0-based). The end of input comes after the last line.
result background(const std::vector<std::string>& argv, const std::vector<std::string>& input,
                  size_t signalled, int sig);

// Why this system cannot give a program output or input of this kind, or
// send it a signal (for a skipped test to say); nullptr when it can.
const char* unavailable(output mode);
const char* unavailable(input in);
const char* cannotinterrupt();

// Why a shell of this machine cannot run the programs (they are another
// target's, under an emulator), or nullptr.
const char* cannotshell();

// A small file system for tests that fill one (16 KiB): a folder of its
// own, mounted for the test (Linux, as root), or the one that the
// environment variable KELVA_SMALL_FS names (as a test script that mounted
// it passes it to a program under an emulator), into dir; why there is
// none, as a failure, when there is none. endsmallfs unmounts what smallfs
// mounted.
failure smallfs(std::string& dir);
void endsmallfs(const std::string& dir);

// A stream open for writing whose writes fail as mode (not captured) says,
// for testing a writer in this process; nullptr when unavailable(mode).
// A broken pipe fails with an error, not a signal.
FILE* failingstream(output mode);

// The outputs whose writes fail, each with the error a writer gets and the
// words the C library has for it.
struct write_failure {
  output mode;
  int error;
  const char* reason;
  const char* name;
};
inline const write_failure WRITE_FAILURES[] = {
    {output::full, ENOSPC, "No space left on device", "full"},
    {output::closed, EBADF, "Bad file descriptor", "closed"},
    {output::broken, EPIPE, "Broken pipe", "broken"},
};

// For tests over WRITE_FAILURES: how one prints, and its test's name.
inline void PrintTo(const write_failure& t, std::ostream* os) { *os << t.name; }
template <class Info>
std::string failurename(const Info& info) {
  return info.param.name;
}

// The fixture of a test over WRITE_FAILURES: skipped, with the reason,
// where the system has no such output.
class writefailure : public testing::TestWithParam<write_failure> {
 protected:
  void SetUp() override {
    if (const char* why = unavailable(GetParam().mode)) {
      GTEST_SKIP() << why;
    }
  }
};

}  // namespace kelva
