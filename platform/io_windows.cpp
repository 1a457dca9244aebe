// Windows (MinGW-w64 with msvcrt).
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
#include <cstring>
#include <string>
#include <utility>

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

namespace {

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

// writewhole, and with online appendwhole. The bytes go to the stream's
// handle as they are, with no "\r\n" for "\n" whatever the stream's mode.
// To a file they go at its end, found under the lock: each writer's handle
// has a position of its own, which other writers appending to the file do
// not move, and a stream of the C library opened for appending moves it
// only in its own writes.
int writelocked(FILE* f, std::string_view text, bool online) {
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
  std::string joined;
  if (online && end.QuadPart > 0) {
    // The last byte, read at its offset (a handle without read access
    // gets no look).
    OVERLAPPED at{};
    const uint64_t last = static_cast<uint64_t>(end.QuadPart) - 1;
    at.Offset = static_cast<DWORD>(last);
    at.OffsetHigh = static_cast<DWORD>(last >> 32);
    char byte = '\n';
    DWORD n = 0;
    if (ReadFile(h, &byte, 1, &n, &at) != 0 && n == 1 && byte != '\n') {
      joined = "\n";
      joined += text;
      text = joined;
    }
  }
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

}  // namespace

int writewhole(FILE* f, std::string_view text) { return writelocked(f, text, false); }

int appendwhole(FILE* f, std::string_view text) { return writelocked(f, text, true); }

namespace {

// The new files of outfiles not committed yet, for the console handler to
// remove. The handler runs on a thread of its own: it takes the lock, so
// that a file being made is listed before it looks. The files are open
// with FILE_SHARE_DELETE, so that removing one the program still writes
// succeeds (it goes when the process ends).
constexpr int SLOTS = 16;
char* pending[SLOTS];
SRWLOCK listing = SRWLOCK_INIT;

void delist(int& slot) {
  if (slot >= 0) {
    AcquireSRWLockExclusive(&listing);
    free(pending[slot]);
    pending[slot] = nullptr;
    ReleaseSRWLockExclusive(&listing);
    slot = -1;
  }
}

// Removes them, and keeps the lock: the process ends next.
void removepending() {
  AcquireSRWLockExclusive(&listing);
  for (char* temp : pending) {
    if (temp != nullptr) {
      DeleteFileA(temp);
    }
  }
}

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

enum class outkind { file, unmade, stream };

// What an output path is before anything is written to it: the file to
// replace (through its links) or make in target, or a stream. Returns 0 or
// the errno that refuses it.
int classify(const std::string& path, std::string& target, outkind& kind) {
  target = path;
  if (path.empty()) {
    return ENOENT;
  }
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

int openstream(outfile& o) {
  const int fd = _open(o.path.c_str(), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    return errno;
  }
  o.f = _fdopen(fd, "wb");
  if (o.f == nullptr) {
    const int error = errno;
    _close(fd);
    return error;
  }
  return 0;
}

int makenew(outfile& o) {
  static int made = 0;
  o.temp =
      o.target + ".new-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(made++);
  char* copy = _strdup(o.temp.c_str());
  AcquireSRWLockExclusive(&listing);
  HANDLE h = CreateFileA(o.temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  for (int k = 0; h != INVALID_HANDLE_VALUE && copy != nullptr && k < SLOTS; k++) {
    if (pending[k] == nullptr) {
      pending[k] = std::exchange(copy, nullptr);
      o.slot = k;
    }
  }
  ReleaseSRWLockExclusive(&listing);
  free(copy);
  if (h == INVALID_HANDLE_VALUE) {
    o.temp.clear();
    return fileerrno(error);
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  o.f = fd < 0 ? nullptr : _fdopen(fd, "wb");
  if (o.f == nullptr) {
    if (fd < 0) {
      CloseHandle(h);
    } else {
      _close(fd);
    }
    dropout(o);
    return EMFILE;
  }
  return 0;
}

}  // namespace

int checkout(const std::string& path) {
  std::string target;
  outkind kind = outkind::unmade;
  return classify(path, target, kind);
}

int openout(outfile& o, const std::string& path) {
  dropout(o);
  o.path = path;
  outkind kind = outkind::unmade;
  if (const int error = classify(path, o.target, kind)) {
    return error;
  }
  return kind == outkind::stream ? openstream(o) : makenew(o);
}

int commitout(outfile& o, std::string_view text) {
  if (o.f == nullptr) {
    return EBADF;
  }
  int error = writewhole(o.f, text);
  if (error == 0 && !o.temp.empty() && FlushFileBuffers(handleof(o.f)) == 0) {
    error = EIO;
  }
  if (fclose(o.f) != 0 && error == 0) {
    error = errno;
  }
  o.f = nullptr;
  if (o.temp.empty()) {
    return error;  // a stream
  }
  if (error == 0 && MoveFileExA(o.temp.c_str(), o.target.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    error = fileerrno(GetLastError());
  }
  if (error != 0) {
    DeleteFileA(o.temp.c_str());
  }
  delist(o.slot);
  o.temp.clear();
  return error;
}

void dropout(outfile& o) {
  if (o.f != nullptr) {
    fclose(o.f);
    o.f = nullptr;
  }
  if (!o.temp.empty()) {
    DeleteFileA(o.temp.c_str());
    o.temp.clear();
  }
  delist(o.slot);
}

int openappend(appendfile& a, const std::string& path) {
  if (a.f != nullptr) {
    fclose(a.f);
    a.f = nullptr;
  }
  a.path = path;
  if (path.empty()) {
    return ENOENT;
  }
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return EISDIR;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return EACCES;
    }
  }
  // Open for reading as well, for the look at the file's last byte.
  constexpr int FLAGS = _O_APPEND | _O_CREAT | _O_BINARY;
  int fd = _open(path.c_str(), _O_RDWR | FLAGS, _S_IREAD | _S_IWRITE);
  if (fd < 0 && errno == EACCES) {
    fd = _open(path.c_str(), _O_WRONLY | FLAGS, _S_IREAD | _S_IWRITE);
  }
  if (fd < 0) {
    return errno;
  }
  a.f = _fdopen(fd, "ab");
  if (a.f == nullptr) {
    const int error = errno;
    _close(fd);
    return error;
  }
  return 0;
}

int appendline(appendfile& a, std::string_view text) {
  return a.f == nullptr ? EBADF : appendwhole(a.f, text);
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

infile::~infile() {
  if (owned) {
    _close(fd);
  }
}

int openin(infile& in, const std::string& path) {
  if (in.owned) {
    _close(in.fd);
  }
  in.fd = -1;
  in.owned = false;
  if (path == "-") {
    in.fd = 0;
    return 0;
  }
  if (path.empty()) {
    return ENOENT;
  }
  in.fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
  if (in.fd < 0) {
    return errno;
  }
  in.owned = true;
  return 0;
}

long readin(infile& in, char* buf, size_t size) {
  if (in.fd < 0) {
    return -EBADF;
  }
  const int n = _read(in.fd, buf, static_cast<unsigned>(std::min<size_t>(size, 1 << 30)));
  return n >= 0 ? n : -errno;
}

void writeerr(std::string_view text) {
  size_t done = 0;
  writeall(GetStdHandle(STD_ERROR_HANDLE), text.data(), text.size(), done);
}

int terminalcolumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  return GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) != 0 ? info.dwSize.X : 0;
}

namespace {

void (*volatile ticking)() = nullptr;
void (*cleaning)() = nullptr;
int signalled = 0;  // handletermination's: the status less the signal's number
HANDLE volatile timer = nullptr;

// Runs on a thread of the process's timer queue.
void CALLBACK ontick(void* /*context*/, BOOLEAN /*fired*/) {
  if (void (*tick)() = ticking) {
    tick();
  }
}

// Stops the timer, waiting for a tick that is running to return.
void endticks() {
  HANDLE running = InterlockedExchangePointer(&timer, nullptr);
  if (running != nullptr) {
    DeleteTimerQueueTimer(nullptr, running, INVALID_HANDLE_VALUE);
  }
  ticking = nullptr;
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI onconsole(DWORD event) {
  endticks();
  if (cleaning != nullptr) {
    cleaning();
  }
  removepending();
  // Ctrl-C and Ctrl-Break interrupt; closing the console, logging off and
  // shutting down ask the process to terminate.
  const int sig = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
  _exit(signalled + sig);
}

}  // namespace

void startticker(void (*tick)(), int period_ms) {
  ticking = tick;
  const auto period = static_cast<DWORD>(period_ms);
  HANDLE made = nullptr;
  if (CreateTimerQueueTimer(&made, nullptr, ontick, nullptr, period, period, WT_EXECUTEDEFAULT) !=
      0) {
    timer = made;
  }
}

void stopticker() { endticks(); }

// A console tells a change of its size only to a program that reads its
// input events: each tick reads the width anew instead.
void onresize(void (* /*resized*/)()) {}

// Whether or not the process has a console: under wine a POSIX SIGINT comes
// as a Ctrl-C event here too. A process started to ignore Ctrl-C (the
// attribute a parent sets with SetConsoleCtrlHandler(NULL, TRUE)) goes on
// ignoring it: the system does not call handlers for it.
void handletermination(int status) {
  signalled = status;
  SetConsoleCtrlHandler(onconsole, TRUE);
}

void onterminate(void (*cleanup)()) { cleaning = cleanup; }
