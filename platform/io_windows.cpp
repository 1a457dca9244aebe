// Windows (MinGW-w64 with msvcrt): the system calls of platform/system.h,
// and the console, the places of files and the console's handler.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/places.h"
#include "platform/signals.h"
#include "platform/streams.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace kelva {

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

// The errno value closest to a failed call's error code, for the calls
// that open, make and move files.
int fileerrno(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    default:
      return writeerrno(error);
  }
}

// The HANDLE that h is.
HANDLE handle(sysfile h) {
  return reinterpret_cast<HANDLE>(h);  // NOLINT(performance-no-int-to-ptr)
}

// The system's handle under a stream.
HANDLE handleof(FILE* f) { return handle(sysfileof(f)); }

}  // namespace

// The C library hands the handle out as an integer.
sysfile sysfileof(FILE* f) { return _get_osfhandle(_fileno(f)); }

sysfile standarderror() { return reinterpret_cast<sysfile>(GetStdHandle(STD_ERROR_HANDLE)); }

bool isopen(sysfile h) { return handle(h) != INVALID_HANDLE_VALUE && handle(h) != nullptr; }

bool isregular(sysfile h) { return GetFileType(handle(h)) == FILE_TYPE_DISK; }

// The bytes go to the handle as they are, with no "\r\n" for "\n" whatever
// the stream's mode.
int writesome(sysfile h, const char* data, size_t size, size_t& wrote) {
  const auto want = static_cast<DWORD>(std::min<size_t>(size, 1U << 30));
  DWORD n = 0;
  SetLastError(ERROR_SUCCESS);  // a write of nothing that "succeeds" is EIO
  if (WriteFile(handle(h), data, want, &n, nullptr) == 0 || n == 0) {
    return writeerrno(GetLastError());
  }
  wrote = n;
  return 0;
}

// Windows has no SIGPIPE and no file-size limit: a write to a pipe whose
// reader has gone fails by itself.
void reportwritefailures() {}

void binarystdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// A read blocks here: there is nothing to wait for but the read.
long readfd(int fd, char* buf, size_t size) {
  const int n = _read(fd, buf, static_cast<unsigned>(std::min<size_t>(size, 1 << 30)));
  return n >= 0 ? n : -errno;
}

int openread(const std::string& path, int& fd) {
  fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
  return fd < 0 ? errno : 0;
}

void closefd(int fd) { _close(fd); }

FILE* fdstream(int fd, const char* mode) { return _fdopen(fd, mode); }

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

// Every byte a file may ever have.
constexpr DWORD ALL = MAXDWORD;

// An offset in a file, as the calls that read or seek take it.
LARGE_INTEGER offset(int64_t at) {
  LARGE_INTEGER to{};
  to.QuadPart = at;
  return to;
}

}  // namespace

bool lockfile(sysfile h) {
  OVERLAPPED whole{};
  return LockFileEx(handle(h), LOCKFILE_EXCLUSIVE_LOCK, 0, ALL, ALL, &whole) != 0;
}

void unlockfile(sysfile h) {
  OVERLAPPED whole{};
  UnlockFileEx(handle(h), 0, ALL, ALL, &whole);
}

int64_t filesize(sysfile h) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(handle(h), &size) != 0 ? size.QuadPart : -1;
}

// Read at its offset, which moves the handle's position (startwrite puts
// it back).
bool readbyte(sysfile h, int64_t at, char& byte) {
  OVERLAPPED where{};
  const auto last = static_cast<uint64_t>(at);
  where.Offset = static_cast<DWORD>(last);
  where.OffsetHigh = static_cast<DWORD>(last >> 32);
  DWORD n = 0;
  return ReadFile(handle(h), &byte, 1, &n, &where) != 0 && n == 1;
}

// At the end, found under the lock: each writer's handle has a position of
// its own, which other writers appending to the file do not move, and a
// stream of the C library opened for appending moves it only in its own
// writes.
void startwrite(sysfile h, int64_t end) {
  SetFilePointerEx(handle(h), offset(end), nullptr, FILE_BEGIN);
}

void cutback(sysfile h, int64_t size) {
  SetFilePointerEx(handle(h), offset(size), nullptr, FILE_BEGIN);
  SetEndOfFile(handle(h));
}

int syncfile(sysfile h) { return FlushFileBuffers(handle(h)) == 0 ? EIO : 0; }

namespace {

// The list of new files is held under a lock: the console handler runs on
// a thread of its own, and takes it, so that a file being made is listed
// before it looks. The files are open with FILE_SHARE_DELETE, so that
// removing one the program still writes succeeds (it goes when the process
// ends).
SRWLOCK listing = SRWLOCK_INIT;

}  // namespace

void holdpending() { AcquireSRWLockExclusive(&listing); }

void releasepending() { ReleaseSRWLockExclusive(&listing); }

void removefile(const char* path) { DeleteFileA(path); }

namespace {

bool slash(char ch) { return ch == '\\' || ch == '/'; }

std::string folderof(const std::string& path) {
  size_t k = path.size();
  while (k > 0 && !slash(path[k - 1]) && path[k - 1] != ':') {
    k--;
  }
  if (k == 0) {
    return ".";
  }
  // "C:\x" and "\x" keep their root; "C:x" is in the drive's current folder.
  return k == 1 || path[k - 1] == ':' || (k == 3 && path[1] == ':') ? path.substr(0, k)
                                                                    : path.substr(0, k - 1);
}

std::string nameof(const std::string& path) {
  size_t k = path.size();
  while (k > 0 && !slash(path[k - 1]) && path[k - 1] != ':') {
    k--;
  }
  return path.substr(k);
}

// A handle that only looks at what path names: a file, a folder or a device.
HANDLE lookat(const std::string& path) {
  return CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

// The file to replace is found through its links; a file keeps no mode
// here.
int classify(const std::string& path, std::string& target, outkind& kind, filemode& /*mode*/) {
  target = path;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) {
      return fileerrno(error);
    }
    if (slash(path.back())) {
      return EISDIR;
    }
    kind = outkind::unmade;
    const DWORD folder = GetFileAttributesA(folderof(path).c_str());
    if (folder == INVALID_FILE_ATTRIBUTES) {
      return fileerrno(GetLastError());
    }
    return (folder & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return EISDIR;
  }
  HANDLE h = lookat(path);
  if (h == INVALID_HANDLE_VALUE) {
    kind = outkind::stream;  // a device that cannot be looked at (CON): opening it says
    return 0;
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    kind = outkind::stream;
    return 0;
  }
  kind = outkind::file;
  char final[MAX_PATH * 4];
  const DWORD n = GetFinalPathNameByHandleA(h, final, sizeof final, FILE_NAME_NORMALIZED);
  if (n > 0 && n < sizeof final) {
    target.assign(final, n);  // "\\?\C:\..." names the same file for every call here
  }
  CloseHandle(h);
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? EACCES : 0;
}

// Named by the process and a count, made only where no file is.
int maketemp(const std::string& target, std::string& temp, int& fd) {
  static int made = 0;
  temp = target + ".new-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(made++);
  HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return fileerrno(GetLastError());
  }
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    DeleteFileA(temp.c_str());
    return EMFILE;
  }
  return 0;
}

// A new file gets what any new file of the user gets.
void takemode(int /*fd*/, const filemode* /*replaced*/) {}

int openwrite(const std::string& path, int& fd) {
  fd = _open(path.c_str(), _O_WRONLY | _O_BINARY);
  return fd < 0 ? errno : 0;
}

int replacefile(const std::string& temp, const std::string& target) {
  return MoveFileExA(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0
             ? fileerrno(GetLastError())
             : 0;
}

// Every path is a file here: made when missing, opened for reading too.
int appendable(const std::string& path, bool& file) {
  file = true;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return EISDIR;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return EACCES;
    }
  }
  return 0;
}

int openappending(const std::string& path, bool /*file*/, bool reading, int& fd) {
  constexpr int FLAGS = _O_APPEND | _O_CREAT | _O_BINARY;
  fd = _open(path.c_str(), (reading ? _O_RDWR : _O_WRONLY) | FLAGS, _S_IREAD | _S_IWRITE);
  return fd < 0 ? errno : 0;
}

namespace {

// A regular file's place through its handle.
fileplace placeofhandle(HANDLE h) {
  fileplace p;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    p.what = fileplace::kind::file;
    p.device = info.dwVolumeSerialNumber;
    p.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  return p;
}

}  // namespace

fileplace placeof(const std::string& path) {
  if (path.empty()) {
    return {};
  }
  HANDLE h = lookat(path);
  if (h != INVALID_HANDLE_VALUE) {
    fileplace p = placeofhandle(h);
    CloseHandle(h);
    return p;
  }
  if (GetLastError() != ERROR_FILE_NOT_FOUND || slash(path.back())) {
    return {};
  }
  // Not made yet: its folder, and its name as Windows compares names.
  fileplace p;
  HANDLE folder = lookat(folderof(path));
  BY_HANDLE_FILE_INFORMATION info{};
  if (folder != INVALID_HANDLE_VALUE) {
    if (GetFileInformationByHandle(folder, &info) != 0 &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      p.what = fileplace::kind::unmade;
      p.device = info.dwVolumeSerialNumber;
      p.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
      p.name = nameof(path);
      for (char& ch : p.name) {
        ch = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
      }
    }
    CloseHandle(folder);
  }
  return p;
}

fileplace placeof(FILE* f) {
  HANDLE h = f == nullptr ? INVALID_HANDLE_VALUE : handleof(f);
  return h == INVALID_HANDLE_VALUE || h == nullptr ? fileplace{} : placeofhandle(h);
}

filekind kindof(const std::string& path) {
  if (path.empty()) {
    return filekind::none;
  }
  HANDLE h = lookat(path);
  if (h == INVALID_HANDLE_VALUE) {
    return filekind::none;
  }
  filekind kind = filekind::none;
  BY_HANDLE_FILE_INFORMATION info{};
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK:
      kind = GetFileInformationByHandle(h, &info) != 0 &&
                     (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                 ? filekind::directory
                 : filekind::regular;
      break;
    case FILE_TYPE_CHAR:
      kind = filekind::device;
      break;
    case FILE_TYPE_PIPE:
      kind = filekind::pipe;
      break;
    default:
      break;
  }
  CloseHandle(h);
  return kind;
}

bool samestream(const std::string& path, FILE* f) { return sameplace(placeof(path), placeof(f)); }

void openstandardstreams() {}

int terminalcolumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  return GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) != 0 ? info.dwSize.X : 0;
}

namespace {

int signalled = 0;  // handletermination's: the status less the signal's number
HANDLE volatile timer = nullptr;

// Runs on a thread of the process's timer queue.
void CALLBACK ontick(void* /*context*/, BOOLEAN /*fired*/) { runtick(); }

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI onconsole(DWORD event) {
  // Ctrl-C and Ctrl-Break interrupt; closing the console, logging off and
  // shutting down ask the process to terminate.
  terminated(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM);
  return TRUE;
}

}  // namespace

// A console tells a change of its size only to a program that reads its
// input events: each tick reads the width anew instead, and resizes is
// not watched.
void starttimer(int period_ms, bool /*resizes*/) {
  const auto period = static_cast<DWORD>(period_ms);
  HANDLE made = nullptr;
  if (CreateTimerQueueTimer(&made, nullptr, ontick, nullptr, period, period, WT_EXECUTEDEFAULT) !=
      0) {
    timer = made;
  }
}

void stoptimer() {
  HANDLE running = InterlockedExchangePointer(&timer, nullptr);
  if (running != nullptr) {
    DeleteTimerQueueTimer(nullptr, running, INVALID_HANDLE_VALUE);
  }
}

void tickerstopped() {}

void endprocess(int sig) { _exit(signalled + sig); }

// Whether or not the process has a console: under wine a POSIX SIGINT comes
// as a Ctrl-C event here too. A process started to ignore Ctrl-C (the
// attribute a parent sets with SetConsoleCtrlHandler(NULL, TRUE)) goes on
// ignoring it: the system does not call handlers for it.
void handletermination(int status) {
  signalled = status;
  SetConsoleCtrlHandler(onconsole, TRUE);
}

}  // namespace kelva
