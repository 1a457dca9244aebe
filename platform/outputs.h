// Outputs as a careful tool writes them: files replaced whole through a new
// file beside them, devices and FIFOs written as they are, and files that
// lines are added to. One logic on every system (outputs.cpp, over the
// system calls of io_posix.cpp and io_windows.cpp).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kelva {

// An output written as a careful tool writes one. A regular file, or one
// that a symbolic link names (the link stays), is replaced whole: the text
// goes to a new file beside it, made when the output is opened (so that a
// path that cannot be written fails before any work), which takes its
// place in one step once it holds all of it, with the replaced file's
// permissions. A device, FIFO or socket is written to as it is, as a
// shell's redirection would, never replaced. A new file that was not put
// in place goes: when its outfile goes, and when the process ends on an
// interrupt, a termination request or a hangup (platform/signals.h's
// handletermination).
struct outfile {
  outfile() = default;
  outfile(const outfile&) = delete;
  outfile& operator=(const outfile&) = delete;
  outfile(outfile&& other) noexcept;
  outfile& operator=(outfile&& other) noexcept;
  ~outfile();
  std::string path;    // as named
  std::string target;  // the file that is replaced: path with its links followed
  std::string temp;    // the new file beside target; "" for a stream
  FILE* f = nullptr;   // open until committed or dropped
  int slot = -1;       // where the termination handler finds temp
};

// Why path cannot be an output, found without changing anything: 0 when
// it can be written, else the errno that opening it would give: ENOENT
// for an empty path or a missing folder, EISDIR for a directory, EACCES
// for a file or folder that may not be written, and so on.
[[nodiscard]] int checkout(const std::string& path);

// Opens path as an output: makes the new file beside it, or opens the
// device or FIFO (a FIFO waits for a reader, as a shell's redirection
// does). Returns 0, or the errno of the failure (as checkout names them).
[[nodiscard]] int openout(outfile& o, const std::string& path);

// Writes text, then puts the new file in path's place; on failure the new
// file goes and path is as it was. A stream gets the text as
// platform/streams.h's writewhole writes it. Returns 0, or the errno of the failure.
[[nodiscard]] int commitout(outfile& o, std::string_view text);

// Closes o without writing: a new file goes, and path is as it was. What
// the destructor does.
void dropout(outfile& o);

// A file that lines are added to (a history of records), closed when it
// goes.
struct appendfile {
  appendfile() = default;
  appendfile(const appendfile&) = delete;
  appendfile& operator=(const appendfile&) = delete;
  appendfile(appendfile&& other) noexcept;
  appendfile& operator=(appendfile&& other) noexcept;
  ~appendfile();
  std::string path;
  FILE* f = nullptr;
};

// Opens path to add lines to, made when missing. A directory (EISDIR), a
// file that may not be written (EACCES), a missing folder or an empty path
// (ENOENT) fail here. Returns 0, or the errno of the failure.
[[nodiscard]] int openappend(appendfile& a, const std::string& path);

// Adds text as platform/streams.h's appendwhole does. Returns 0, or the errno of the failure.
[[nodiscard]] int appendline(appendfile& a, std::string_view text);

}  // namespace kelva
