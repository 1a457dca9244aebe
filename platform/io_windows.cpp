// Windows (MinGW-w64 with msvcrt).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/io.h"

namespace {

// The errno value closest to a failed WriteFile's error code.
int writeerrno(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:             // a pipe whose reader has closed its end
    case ERROR_PIPE_NOT_CONNECTED:  // the same, for a named pipe (and, under wine, a POSIX one)
      return EPIPE;
    case ERROR_INVALID_HANDLE:
    case ERROR_ACCESS_DENIED:  // a handle not open for writing, as the C library's _write says
      return EBADF;
    default:
      return EIO;
  }
}

// The system's handle under a stream; the C library hands it out as an
// integer.
HANDLE handleof(FILE* f) {
  return reinterpret_cast<HANDLE>(  // NOLINT(performance-no-int-to-ptr)
      _get_osfhandle(_fileno(f)));
}

// Writes size bytes to h as they are, going on after partial writes.
// Returns 0, or the errno of the write that failed; done says how many
// bytes went out.
int writeall(HANDLE h, const char* data, size_t size, size_t& done) {
  done = 0;
  while (done < size) {
    const auto want = static_cast<DWORD>(std::min<size_t>(size - done, 1U << 30));
    DWORD n = 0;
    SetLastError(ERROR_SUCCESS);  // a write of nothing that "succeeds" is EIO
    if (WriteFile(h, data + done, want, &n, nullptr) == 0 || n == 0) {
      return writeerrno(GetLastError());
    }
    done += n;
  }
  return 0;
}

}  // namespace

// Windows has no SIGPIPE and no file-size limit: a write to a pipe whose
// reader has gone fails by itself.
void reportwritefailures() {}

void binarystdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

long readstdin(char* buf, size_t size) {
  // Standard input blocks here: there is nothing to wait for but the read.
  const int n = _read(0, buf, static_cast<unsigned>(std::min<size_t>(size, 1 << 30)));
  return n >= 0 ? n : -errno;
}

// A console, not merely a character device: _isatty is also true for NUL.
bool isterminal(FILE* f) {
  DWORD mode = 0;
  return GetConsoleMode(handleof(f), &mode) != 0;
}

int terminalwidth(FILE* f) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(handleof(f), &info) == 0) {
    return 0;
  }
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool samefile(FILE* a, FILE* b) {
  BY_HANDLE_FILE_INFORMATION ia{};
  BY_HANDLE_FILE_INFORMATION ib{};
  HANDLE ha = handleof(a);
  HANDLE hb = handleof(b);
  return GetFileType(ha) == FILE_TYPE_DISK && GetFileInformationByHandle(ha, &ia) != 0 &&
         GetFileInformationByHandle(hb, &ib) != 0 &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

int canwrite(FILE* f) {
  HANDLE h = handleof(f);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    return EBADF;
  }
  if (GetFileType(h) == FILE_TYPE_PIPE) {
    // A write of nothing fails on a pipe whose reader has gone, and does
    // nothing otherwise.
    DWORD n = 0;
    if (WriteFile(h, "", 0, &n, nullptr) == 0) {
      return writeerrno(GetLastError());
    }
  }
  return 0;
}

namespace {

// An exclusive lock on the whole file (every byte it may ever have),
// waited for; a file that cannot be locked is written to without.
constexpr DWORD ALL = MAXDWORD;

bool lockfile(HANDLE h) {
  OVERLAPPED whole{};
  return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, ALL, ALL, &whole) != 0;
}

void unlockfile(HANDLE h) {
  OVERLAPPED whole{};
  UnlockFileEx(h, 0, ALL, ALL, &whole);
}

int64_t filesize(HANDLE h) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(h, &size) != 0 ? size.QuadPart : -1;
}

}  // namespace

// The bytes go to the stream's handle as they are, with no "\r\n" for "\n"
// whatever the stream's mode. To a file they go at its end, found under the
// lock: each writer's handle has a position of its own, which other writers
// appending to the file do not move, and a stream of the C library opened
// for appending moves it only in its own writes.
int writewhole(FILE* f, std::string_view text) {
  if (fflush(f) != 0) {
    return errno != 0 ? errno : EIO;
  }
  HANDLE h = handleof(f);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    return EBADF;
  }
  size_t done = 0;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    return writeall(h, text.data(), text.size(), done);
  }
  const bool locked = lockfile(h);
  LARGE_INTEGER end{};
  end.QuadPart = filesize(h);
  if (end.QuadPart >= 0) {
    SetFilePointerEx(h, end, nullptr, FILE_BEGIN);
  }
  // When the file grew by exactly the bytes that went out, they are its
  // last bytes: the text's, with nothing written after them. Only then is a
  // partial write cut back.
  const int error = writeall(h, text.data(), text.size(), done);
  if (error != 0 && done > 0 && end.QuadPart >= 0 &&
      filesize(h) == end.QuadPart + static_cast<int64_t>(done)) {
    SetFilePointerEx(h, end, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
  }
  if (locked) {
    unlockfile(h);
  }
  return error;
}

int opennewfile(newfile& nf, const std::string& path) {
  nf.path = path;
  nf.temp = path + ".new-" + std::to_string(GetCurrentProcessId());
  const int fd = _open(nf.temp.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, 0666);
  if (fd < 0) {
    return errno;
  }
  nf.f = _fdopen(fd, "wb");
  if (nf.f == nullptr) {
    const int error = errno;
    _close(fd);
    _unlink(nf.temp.c_str());
    return error;
  }
  return 0;
}

int commitnewfile(newfile& nf, std::string_view text) {
  int error = writewhole(nf.f, text);
  if (error == 0 && FlushFileBuffers(handleof(nf.f)) == 0) {
    error = EIO;
  }
  if (fclose(nf.f) != 0 && error == 0) {
    error = errno;
  }
  nf.f = nullptr;
  if (error == 0 && MoveFileExA(nf.temp.c_str(), nf.path.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    error = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  }
  if (error != 0) {
    _unlink(nf.temp.c_str());
  }
  return error;
}

void dropnewfile(newfile& nf) {
  if (nf.f != nullptr) {
    fclose(nf.f);
    nf.f = nullptr;
    _unlink(nf.temp.c_str());
  }
}

void writeerr(std::string_view text) {
  size_t done = 0;
  writeall(GetStdHandle(STD_ERROR_HANDLE), text.data(), text.size(), done);
}

namespace {

void (*ticking)() = nullptr;
void (*cleaning)() = nullptr;
HANDLE timer = nullptr;

// Runs on a thread of the process's timer queue.
void CALLBACK ontick(void* /*context*/, BOOLEAN /*fired*/) { ticking(); }

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI onconsole(DWORD event) {
  if (cleaning != nullptr) {
    cleaning();
  }
  // Ctrl-C and Ctrl-Break interrupt; closing the console, logging off and
  // shutting down ask the process to terminate.
  const int sig = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
  _exit(128 + sig);
}

}  // namespace

void startticker(void (*tick)(), int period_ms) {
  ticking = tick;
  const auto period = static_cast<DWORD>(period_ms);
  if (CreateTimerQueueTimer(&timer, nullptr, ontick, nullptr, period, period, WT_EXECUTEDEFAULT) ==
      0) {
    timer = nullptr;
  }
}

void stopticker() {
  if (timer != nullptr) {
    // Waits for a tick that is running to return.
    DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
    timer = nullptr;
  }
  ticking = nullptr;
}

// Whether or not the process has a console: under wine a POSIX SIGINT comes
// as a Ctrl-C event here too. A process started to ignore Ctrl-C (the
// attribute a parent sets with SetConsoleCtrlHandler(NULL, TRUE)) goes on
// ignoring it: the system does not call handlers for it.
void handletermination() { SetConsoleCtrlHandler(onconsole, TRUE); }

void onterminate(void (*cleanup)()) { cleaning = cleanup; }
