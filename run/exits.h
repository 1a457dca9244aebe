// Linux's taskstats: the kernel sends a listener a record at every task's
// exit, on the whole machine, with the task's own CPU time. It catches
// the processes that nobody waits for (the children of a process that
// ignores SIGCHLD, which the kernel reaps itself) and whose time no
// process's children's time holds. Listening needs CAP_NET_ADMIN and is
// Linux's only (run/exits.cpp); the reading of a received buffer is plain
// bytes, for any system to test (run/exitsparse.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "failure/failure.h"

namespace kelva {

// One task's exit as the kernel's taskstats reports it. Ids are those of
// the initial PID namespace.
struct taskexit {
  int tid = 0;   // the task (a thread's id; a process's id for its main thread)
  int tgid = 0;  // its process (its tid in a record older than the process's id, version 12)
  int ppid = 0;  // its process's parent when it ended
  // Its own CPU time, not its children's, as the clock ticks sampled it:
  // within a few ticks of what getrusage and /proc say of the same task.
  int64_t user_us = 0, system_us = 0;
  // When it started, as the record gives it: seconds since 1970, reckoned
  // at its exit from the time it ran (for telling reused ids apart); 0
  // unknown.
  uint64_t begin = 0;
};

// Parses one received datagram (a netlink message buffer holding any
// number of taskstats messages) into out. Each exit's record is that of
// the task (one per thread); the sum over a process that the kernel adds
// for its last thread is passed over, as are messages of other kinds and
// whatever is cut short or malformed.
void parseexits(const char* bytes, size_t size, std::vector<taskexit>& out);

#ifdef __linux__

// Starts hearing exits: every CPU's (all possible CPUs,
// /sys/devices/system/cpu/possible), with a receive buffer large enough for
// a busy machine (SO_RCVBUFFORCE where permitted, else SO_RCVBUF). Returns
// no failure (also when already hearing) or why not ("not permitted:
// taskstats needs CAP_NET_ADMIN", "the kernel has no taskstats", ...).
failure hearexits();

// The descriptor to poll for records (-1 when not hearing). It is not
// inherited across exec.
int exitsfd();

// Appends to out every record received since the last call, without
// waiting. False when some were lost since the last call (the socket
// overflowed: ENOBUFS), or hearing failed (then for good).
[[nodiscard]] bool takeexits(std::vector<taskexit>& out);

// Stops hearing: the listener is taken off every CPU and the descriptor
// closed. A process that ends without it leaves the kernel to drop its
// listener at the first record it can no longer deliver.
void endexits();

#endif

}  // namespace kelva
