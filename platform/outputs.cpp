// Outputs replaced whole and files of lines, the same on every system over
// the system calls of platform/system.h: the new files, their list for the
// termination handler, and the steps that put one in place or drop it.
#include "platform/outputs.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/streams.h"
#include "platform/system.h"

namespace kelva {

namespace {

// The new files of outfiles not committed yet, for the termination handler
// to remove: each slot a copy of a name, which the handler may read
// whatever the program is doing with the outfile. A slot changes only while
// the list is held, so that no new file is ever made unlisted and none is
// removed from the list while the handler reads it.
constexpr int SLOTS = 16;
std::atomic<char*> pending[SLOTS];

// Lists temp in a free slot, with the list held. Returns the slot, or -1
// when there is none: such a file is removed on failure and when dropped,
// not on a signal.
int enlist(const std::string& temp) {
  char* copy = strdup(temp.c_str());
  for (int k = 0; copy != nullptr && k < SLOTS; k++) {
    char* none = nullptr;
    if (pending[k].compare_exchange_strong(none, copy)) {
      return k;
    }
  }
  free(copy);
  return -1;
}

void delist(int& slot) {
  if (slot >= 0) {
    holdpending();
    free(pending[slot].exchange(nullptr));
    releasepending();
    slot = -1;
  }
}

// Makes o's new file beside its target, listed as it is made, with the
// mode of the file it replaces (replaced) or of any new file.
int makenew(outfile& o, const filemode* replaced) {
  int fd = -1;
  holdpending();
  const int error = maketemp(o.target, o.temp, fd);
  if (error == 0) {
    o.slot = enlist(o.temp);
  }
  releasepending();
  if (error != 0) {
    o.temp.clear();
    return error;
  }
  takemode(fd, replaced);
  if (const int failed = streamof(fd, "wb", o.f)) {
    dropout(o);
    return failed;
  }
  return 0;
}

int openstream(outfile& o) {
  int fd = -1;
  if (const int error = openwrite(o.path, fd)) {
    return error;
  }
  return streamof(fd, "wb", o.f);
}

}  // namespace

void removepending() {
  holdpending();
  for (std::atomic<char*>& name : pending) {
    if (const char* temp = name.load()) {
      removefile(temp);
    }
  }
}

int checkout(const std::string& path) {
  if (path.empty()) {
    return ENOENT;
  }
  std::string target;
  outkind kind = outkind::unmade;
  filemode mode;
  return classify(path, target, kind, mode);
}

int openout(outfile& o, const std::string& path) {
  dropout(o);
  o.path = path;
  if (path.empty()) {
    return ENOENT;
  }
  outkind kind = outkind::unmade;
  filemode mode;
  if (const int error = classify(path, o.target, kind, mode)) {
    return error;
  }
  if (kind != outkind::stream) {
    return makenew(o, kind == outkind::file ? &mode : nullptr);
  }
  if (const int error = openstream(o)) {
    return error;
  }
  if (isregular(sysfileof(o.f))) {
    // A regular file took its place meanwhile: it is replaced as one.
    dropout(o);
    if (const int error = classify(path, o.target, kind, mode)) {
      return error;
    }
    return kind == outkind::stream ? EAGAIN : makenew(o, kind == outkind::file ? &mode : nullptr);
  }
  return 0;
}

int commitout(outfile& o, std::string_view text) {
  if (o.f == nullptr) {
    return EBADF;
  }
  int error = writewhole(o.f, text);
  if (error == 0 && !o.temp.empty()) {
    error = syncfile(sysfileof(o.f));
  }
  if (fclose(o.f) != 0 && error == 0) {
    error = errno;
  }
  o.f = nullptr;
  if (o.temp.empty()) {
    return error;  // a stream
  }
  if (error == 0) {
    error = replacefile(o.temp, o.target);
  }
  if (error != 0) {
    removefile(o.temp.c_str());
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
    removefile(o.temp.c_str());
    o.temp.clear();
  }
  delist(o.slot);
}

outfile::outfile(outfile&& other) noexcept
    : path(std::move(other.path)),
      target(std::move(other.target)),
      temp(std::exchange(other.temp, "")),
      f(std::exchange(other.f, nullptr)),
      slot(std::exchange(other.slot, -1)) {}

outfile& outfile::operator=(outfile&& other) noexcept {
  if (this != &other) {
    dropout(*this);
    path = std::move(other.path);
    target = std::move(other.target);
    temp = std::exchange(other.temp, "");
    f = std::exchange(other.f, nullptr);
    slot = std::exchange(other.slot, -1);
  }
  return *this;
}

outfile::~outfile() { dropout(*this); }

int openappend(appendfile& a, const std::string& path) {
  if (a.f != nullptr) {
    fclose(a.f);
    a.f = nullptr;
  }
  a.path = path;
  if (path.empty()) {
    return ENOENT;
  }
  bool file = true;
  if (const int error = appendable(path, file)) {
    return error;
  }
  // A file is opened for reading as well, for the look at its last byte,
  // where it may be read. (A FIFO open for reading too would need no other
  // reader.)
  int fd = -1;
  int error = openappending(path, file, file, fd);
  if (error == EACCES && file) {
    error = openappending(path, file, false, fd);
  }
  if (error != 0) {
    return error;
  }
  return streamof(fd, "ab", a.f);
}

int appendline(appendfile& a, std::string_view text) {
  return a.f == nullptr ? EBADF : appendwhole(a.f, text);
}

appendfile::appendfile(appendfile&& other) noexcept
    : path(std::move(other.path)), f(std::exchange(other.f, nullptr)) {}

appendfile& appendfile::operator=(appendfile&& other) noexcept {
  if (this != &other) {
    if (f != nullptr) {
      fclose(f);
    }
    path = std::move(other.path);
    f = std::exchange(other.f, nullptr);
  }
  return *this;
}

appendfile::~appendfile() {
  if (f != nullptr) {
    fclose(f);
  }
}

}  // namespace kelva
