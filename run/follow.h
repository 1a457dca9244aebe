// Between tree_posix.cpp, which starts the command, takes kelva-run's
// signals and collects its children on Linux and macOS alike, and the file
// of each system that follows the tree (tree_linux.cpp, tree_macos.cpp).
#pragma once

#include <sys/types.h>

#include <string>

#include "failure/failure.h"
#include "run/tree.h"

namespace kelva {

// kelva-run set up to follow a tree: no failure, or why it cannot.
failure followprepare();

// Starts the process that runs the command (args, for execvp): the command's
// own, or one that keeps the tree and starts it (Linux: the first process of
// a PID namespace of its own). The command's process runs runcommand(args,
// report). Returns kelva-run's child, or -1 with why.
pid_t followspawn(char** args, int report, std::string& why);

// In the command's process: its signals as kelva-run got them, then exec;
// a failed exec writes its errno to report.
[[noreturn]] void runcommand(char** args, int report);

// A descriptor that becomes readable when the tree has news for kelva-run
// (the keeper's), or -1.
int followfd();

// Reads what the keeper says (the command's end), without waiting.
void followpoll();

// A descriptor of news to take as it comes between looks (Linux: the
// kernel's records of exits), or -1; followheard takes it.
int followheardfd();
void followheard();

// Another process collects the command's own (the keeper): its end comes
// through commandended, not as kelva-run's child.
bool followkeeps();

// kelva-run collected its child pid.
void followreaped(pid_t pid);

// The command's own process ended with this wait status.
void commandended(int raw);

// The command's process, -1 before it started or when the keeper has it.
pid_t mainpid();

// Collects every child of kelva-run that has ended (the command's own
// process included, whose status mainprocess then gives).
void reapchildren();

// Waits for every child of kelva-run to end and collects it.
void collectall();

// Collects the children that have ended, and gives the CPU time and the
// largest resident set of every process kelva-run has collected (with
// their waited-for descendants): the part of sampletree that is the same
// on every POSIX system.
treeusage reapedusage();

// Sends sig to every process of the tree that has not had it.
void sendonce(int sig);

// Sends sig to every process of the tree.
void sendall(int sig);

}  // namespace kelva
