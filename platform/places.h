// What a path or stream names, and whether two of them are one file: for
// the checks that keep an output off an input, another output or a standard
// stream (io_posix.cpp for Linux and macOS, io_windows.cpp for Windows).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kelva {

// True when a and b are the same regular file (cat refuses to read a file
// into itself: with both ends on one file the input never ends).
bool samefile(FILE* a, FILE* b);

// Where a path's bytes go, to tell whether two paths are one file: a
// regular file by its device and inode (Windows: volume and file index),
// however it is reached (symbolic and hard links); a file not made yet by
// its folder's and its name. Anything else (a device, a FIFO, a directory,
// a path that cannot be looked at) is no place: never the same as another.
struct fileplace {
  enum class kind { none, file, unmade } what = kind::none;
  uint64_t device = 0;
  uint64_t inode = 0;  // of the file, or of the folder it would be made in
  std::string name;    // of a file not made yet, in that folder
};

fileplace placeof(const std::string& path);
fileplace placeof(FILE* f);

// True when a and b are both the same place.
bool sameplace(const fileplace& a, const fileplace& b);

// What a path names, its links followed: a regular file, a directory, a
// device (a terminal, /dev/zero; Windows: NUL, CON), a FIFO, pipe or
// socket, or none (missing, or not to be looked at).
enum class filekind { none, regular, directory, device, pipe };
filekind kindof(const std::string& path);

// True when path, its links followed, is the very file that f is open on,
// whatever its kind: the same regular file, pipe (/dev/stdout names the
// pipe that standard output is), terminal or device; never the null
// device, which any number of outputs may share. Windows: the same regular
// file.
bool samestream(const std::string& path, FILE* f);

}  // namespace kelva
