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

result run(const std::vector<std::string>& argv, const std::string& input, output mode) {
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
