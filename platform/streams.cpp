// Reading and whole writes, the same on every system over the system calls
// of platform/system.h.
#include "platform/streams.h"

#include <cerrno>
#include <cstdint>

#include "platform/system.h"

namespace kelva {

long readstdin(char* buf, size_t size) { return readfd(0, buf, size); }

infile::~infile() {
  if (owned) {
    closefd(fd);
  }
}

int openin(infile& in, const std::string& path) {
  if (in.owned) {
    closefd(in.fd);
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
  if (const int error = openread(path, in.fd)) {
    in.fd = -1;
    return error;
  }
  in.owned = true;
  return 0;
}

long readin(infile& in, char* buf, size_t size) {
  return in.fd < 0 ? -EBADF : readfd(in.fd, buf, size);
}

namespace {

// writewhole, and with online appendwhole. A file is written under its
// lock: when it grew by exactly the bytes that went out, they are its last
// bytes (at its end, the offset's or an append's), the text's, with
// nothing written after them. Only then is a partial write cut back.
int writelocked(FILE* f, std::string_view text, bool online) {
  if (fflush(f) != 0) {
    return errno != 0 ? errno : EIO;
  }
  const sysfile h = sysfileof(f);
  if (!isopen(h)) {
    return EBADF;
  }
  size_t done = 0;
  if (!isregular(h)) {
    return writeall(h, text.data(), text.size(), done);
  }
  const bool locked = lockfile(h);
  const int64_t before = filesize(h);
  std::string joined;
  char last = '\n';
  if (online && before > 0 && readbyte(h, before - 1, last) && last != '\n') {
    joined = "\n";
    joined += text;
    text = joined;
  }
  if (before >= 0) {
    startwrite(h, before);
  }
  const int error = writeall(h, text.data(), text.size(), done);
  if (error != 0 && done > 0 && before >= 0 && filesize(h) == before + static_cast<int64_t>(done)) {
    cutback(h, before);
  }
  if (locked) {
    unlockfile(h);
  }
  return error;
}

}  // namespace

int writewhole(FILE* f, std::string_view text) { return writelocked(f, text, false); }

int appendwhole(FILE* f, std::string_view text) { return writelocked(f, text, true); }

piecewriter::~piecewriter() {
  if (locked_) {
    unlockfile(handle_);
  }
}

void piecewriter::add(std::string_view text) {
  if (error_ != 0) {
    return;
  }
  gathered_ += text;
  if (gathered_.size() >= gathered_at_) {
    send();
  }
}

void piecewriter::send() {
  if (!started_) {
    started_ = true;
    if (fflush(f_) != 0) {
      error_ = errno != 0 ? errno : EIO;
      return;
    }
    handle_ = sysfileof(f_);
    if (!isopen(handle_)) {
      error_ = EBADF;
      return;
    }
    regular_ = isregular(handle_);
    if (regular_) {
      locked_ = lockfile(handle_);
      before_ = filesize(handle_);
      if (before_ >= 0) {
        startwrite(handle_, before_);
      }
    }
  }
  size_t wrote = 0;
  if (error_ == 0) {
    error_ = writeall(handle_, gathered_.data(), gathered_.size(), wrote);
  }
  done_ += wrote;
  gathered_.clear();
  if (error_ != 0 && regular_ && done_ > 0 && before_ >= 0 &&
      filesize(handle_) == before_ + static_cast<int64_t>(done_)) {
    cutback(handle_, before_);
  }
}

int piecewriter::finish() {
  if (error_ == 0 && (!gathered_.empty() || !started_)) {
    send();
  }
  if (locked_) {
    unlockfile(handle_);
    locked_ = false;
  }
  return error_;
}

int writeall(sysfile h, const char* data, size_t size, size_t& done) {
  done = 0;
  while (done < size) {
    size_t wrote = 0;
    if (const int error = writesome(h, data + done, size - done, wrote)) {
      return error;
    }
    done += wrote;
  }
  return 0;
}

int streamof(int fd, const char* mode, FILE*& f) {
  f = fdstream(fd, mode);
  if (f == nullptr) {
    const int error = errno;
    closefd(fd);
    return error;
  }
  return 0;
}

void writeerr(std::string_view text) {
  size_t done = 0;
  // Where standard error cannot be written, nothing is left to say so on.
  static_cast<void>(writeall(standarderror(), text.data(), text.size(), done));
}

}  // namespace kelva
