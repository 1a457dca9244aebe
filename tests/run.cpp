#include "run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

std::string slurp(FILE* f) {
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

}  // namespace

const char* unavailable(output mode) {
  if (mode == output::full && access("/dev/full", W_OK) != 0) {
    return "this system has no /dev/full, a device whose every write fails";
  }
  return nullptr;
}

FILE* failingstream(output mode) {
  if (unavailable(mode) != nullptr) {
    return nullptr;
  }
  switch (mode) {
    case output::full:
      return fopen("/dev/full", "w");
    case output::broken: {
      signal(SIGPIPE, SIG_IGN);
      int fds[2];
      if (pipe(fds) != 0) {
        return nullptr;
      }
      close(fds[0]);
      return fdopen(fds[1], "w");
    }
    case output::closed: {
      const int fd = open("/dev/null", O_WRONLY);
      FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
      close(fd);  // the stream stays, its descriptor is gone
      return f;
    }
    case output::captured:
      break;
  }
  return nullptr;
}

result run(const std::vector<std::string>& argv, const std::string& input, output mode) {
  if (const char* why = unavailable(mode)) {
    return {-1, "", why};
  }
  FILE* in = tmpfile();
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  if (in == nullptr || out == nullptr || err == nullptr) {
    return {-1, "", "tmpfile failed"};
  }
  fwrite(input.data(), 1, input.size(), in);
  fflush(in);
  rewind(in);
  int pipefd[2] = {-1, -1};
  if (mode == output::broken) {
    if (pipe(pipefd) != 0) {
      return {-1, "", "pipe failed"};
    }
    close(pipefd[0]);  // the reader is gone before anything is written
  }
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);  // as a shell would start it
    dup2(fileno(in), 0);
    dup2(fileno(err), 2);
    if (mode == output::captured) {
      dup2(fileno(out), 1);
    } else if (mode == output::full) {
      const int fd = open("/dev/full", O_WRONLY);
      dup2(fd, 1);
    } else if (mode == output::broken) {
      dup2(pipefd[1], 1);
    } else {
      close(1);
    }
    // A cross target's programs run under its emulator, as ctest runs the
    // tests: its words come first.
    std::vector<std::string> words;
    std::istringstream emulator(KELVA_EMULATOR);
    for (std::string w; emulator >> w;) {
      words.push_back(w);
    }
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (const std::string& a : words) {
      args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (mode == output::broken) {
    close(pipefd[1]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  fclose(in);
  result r{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), slurp(out),
           slurp(err)};
  return r;
}
