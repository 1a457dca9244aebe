// Between tree_posix.cpp, which starts the command and waits for it on
// Linux and macOS alike, and the file of each system that follows the tree
// (tree_linux.cpp, tree_macos.cpp).
#pragma once

#include <sys/types.h>

#include <string>

#include "run/tree.h"

// kelva-run set up to follow a tree: "" or why it cannot.
std::string followprepare();

// In the command's process, between fork and exec: only what is safe
// there.
void followchild();

// In kelva-run, once the command's process is started.
void followstarted(pid_t pid);

// The command's process, -1 before it started.
pid_t mainpid();

// Collects every child of kelva-run that has ended (the command's own
// process included, whose status mainprocess then gives).
void reapchildren();

// Collects the children that have ended, and gives the CPU time and the
// largest resident set of every process kelva-run has collected (with
// their waited-for descendants): the part of sampletree that is the same
// on every POSIX system.
treeusage reapedusage();

// Sends sig to every process of the tree that has not had it.
void sendonce(int sig);
