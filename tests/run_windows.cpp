// Windows: the child gets temporary files (or a pipe) as its standard
// handles. The test programs themselves run under the target's emulator
// when cross-compiled, so their children are started as Windows programs
// from there, without it.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "platform/commandline.h"
#include "run.h"

namespace kelva {

namespace {

// An inheritable read-write temporary file that goes away when closed.
HANDLE tempfile() {
  char dir[MAX_PATH + 1];
  char path[MAX_PATH + 1];
  if (GetTempPathA(sizeof dir, dir) == 0 || GetTempFileNameA(dir, "kel", 0, path) == 0) {
    return INVALID_HANDLE_VALUE;
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// The whole content of a file, which is then closed.
std::string slurp(HANDLE h) {
  std::string text;
  SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_BEGIN);
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) != 0 && n > 0) {
    text.append(buf, n);
  }
  CloseHandle(h);
  return text;
}

}  // namespace

const char* unavailable(output mode) {
  if (mode == output::full) {
    return "Windows has no device like /dev/full, whose every write fails";
  }
  if (mode == output::limited) {
    return "Windows has no limit of the size of a program's files";
  }
  return nullptr;
}

FILE* failingstream(output mode) {
  switch (mode) {
    case output::broken: {
      int fds[2];
      if (_pipe(fds, 4096, _O_BINARY) != 0) {
        return nullptr;
      }
      _close(fds[0]);
      return _fdopen(fds[1], "wb");
    }
    case output::closed: {
      const int fd = _open("NUL", _O_WRONLY | _O_BINARY);
      FILE* f = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
      _close(fd);  // the stream stays, its descriptor is gone
      return f;
    }
    case output::full:
    case output::captured:
    case output::limited:
      break;
  }
  return nullptr;
}

const char* unavailable(input in) {
  switch (in) {
    case input::text:
      return nullptr;
    case input::directory:
      return "a directory cannot be a Windows program's standard input";
    case input::closed:
      return "a Windows program's standard input cannot be left closed here";
    case input::trickle:
      return "Windows has no non-blocking anonymous pipes";
    case input::output:
      return nullptr;
  }
  return "unknown input";
}

// msvcrt's "D": the file goes when its stream is closed.
FILE* scratchstream() {
  static int made = 0;
  return fopen(scratchfile("stream-" + std::to_string(made++)).c_str(), "w+bD");
}

long processid() { return static_cast<long>(GetCurrentProcessId()); }

std::string scratchfile(const std::string& name) {
  char dir[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof dir, dir);
  return forgetatexit(std::string(dir, n > 0 && n <= MAX_PATH ? n : 0) + "kelva-" +
                      std::to_string(GetCurrentProcessId()) + "-" + name);
}

const char* cannotinterrupt() { return "Windows has no signals to send to a program"; }

const char* cannotshell() { return "Windows has no POSIX shell to run the programs"; }

// Windows cannot mount one: a script that runs the tests under wine does,
// as root, and names it here.
failure smallfs(std::string& dir) {
  const char* named = getenv("KELVA_SMALL_FS");
  if (named == nullptr) {
    return failure::because("no small file system: KELVA_SMALL_FS names none");
  }
  dir = named;
  return {};
}

void endsmallfs(const std::string& /*dir*/) {}

// A Windows file's read-only attribute holds for every user.
result runasuser(const std::vector<std::string>& argv) { return run(argv); }

const char* cannotlimitmemory() {
  return "Windows has no limit of a program's address space to set here";
}

result runinlowmemory(const std::vector<std::string>& /*argv*/) {
  return {-1, "", cannotlimitmemory()};
}

result background(const std::vector<std::string>& /*argv*/,
                  const std::vector<std::string>& /*input*/, size_t /*signalled*/, int /*sig*/) {
  return {-1, "", cannotinterrupt()};
}

result interrupt(const std::vector<std::string>& /*argv*/, const std::string& /*text*/,
                 size_t /*lines*/, int /*sig*/, bool /*topipe*/) {
  return {-1, "", cannotinterrupt()};
}

result run(const std::vector<std::string>& argv, const std::string& text, output mode,
           input source) {
  if (const char* why = unavailable(mode)) {
    return {-1, "", why};
  }
  if (const char* why = unavailable(source)) {
    return {-1, "", why};
  }
  HANDLE in = tempfile();
  HANDLE out = tempfile();
  HANDLE err = tempfile();
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
    return {-1, "", "cannot create temporary files"};
  }
  DWORD n = 0;
  WriteFile(in, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  SetFilePointerEx(in, LARGE_INTEGER{}, nullptr, FILE_BEGIN);
  if (source == input::output) {
    // The text in the output file, which standard input reads through a
    // second handle of its own.
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    CloseHandle(in);
    DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &in, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
  }

  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in;
  start.hStdError = err;
  HANDLE reader = INVALID_HANDLE_VALUE;
  HANDLE writer = INVALID_HANDLE_VALUE;
  if (mode == output::captured) {
    start.hStdOutput = out;
  } else if (mode == output::broken) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (CreatePipe(&reader, &writer, &inherit, 0) == 0) {
      return {-1, "", "cannot create a pipe"};
    }
    CloseHandle(reader);  // the reader is gone before anything is written
    start.hStdOutput = writer;
  } else {
    start.hStdOutput = INVALID_HANDLE_VALUE;  // not open
  }
  std::string line = commandline(argv);
  PROCESS_INFORMATION child{};
  // No console of its own: the child has only the handles given here.
  const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE,
                                      DETACHED_PROCESS, nullptr, nullptr, &start, &child);
  if (writer != INVALID_HANDLE_VALUE) {
    CloseHandle(writer);
  }
  CloseHandle(in);
  if (started == 0) {
    CloseHandle(out);
    CloseHandle(err);
    return {-1, "", "cannot start " + line};
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return {static_cast<int>(status), slurp(out), slurp(err)};
}

}  // namespace kelva
