// Scratch folders and files for the tests of outputs and inputs, on every
// system: made fresh, looked into and removed again.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "run.h"

namespace kelva {

// The names in dir, sorted, without "." and "..".
inline std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline void makefolder(const std::string& dir) {
#ifdef _WIN32
  _mkdir(dir.c_str());
#else
  mkdir(dir.c_str(), 0755);
#endif
}

// Removes dir and everything in it.
inline void removefolder(const std::string& dir) {
  for (const std::string& name : entries(dir)) {
    std::string path = dir;
    path.append("/").append(name);
#ifdef _WIN32
    _chmod(path.c_str(), _S_IREAD | _S_IWRITE);  // a read-only file
    if (remove(path.c_str()) != 0) {
      removefolder(path);
    }
#else
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      chmod(path.c_str(), 0755);  // a read-only folder
      removefolder(path);
    } else {
      remove(path.c_str());
    }
#endif
  }
#ifdef _WIN32
  _rmdir(dir.c_str());
#else
  rmdir(dir.c_str());
#endif
}

// A folder of the test's own, empty.
inline std::string scratchfolder(const std::string& name) {
  std::string dir = scratchfile(name);
  removefolder(dir);
  makefolder(dir);
  return dir;
}

inline void writefile(const std::string& path, const std::string& text) {
  if (FILE* f = fopen(path.c_str(), "wb")) {
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
}

// What path holds, or "(none)" when it cannot be read.
inline std::string contents(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  return f == nullptr ? "(none)" : readback(f);
}

}  // namespace kelva
