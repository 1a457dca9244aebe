// The reading of taskstats' netlink messages, from the layouts of
// <linux/netlink.h>, <linux/genetlink.h> and <linux/taskstats.h> written out
// here so that any system compiles it; on Linux they are checked against
// the headers. Netlink's numbers are in the host's byte order.
#include <cstring>

#include "run/exits.h"

#if defined(__linux__) && __has_include(<linux/taskstats.h>)
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/taskstats.h>

#include <cstddef>
#endif

namespace kelva {

namespace {

// Netlink: a message is a 16-byte header (length, type, flags, sequence,
// port) and its payload; messages and attributes are padded to 4 bytes.
constexpr size_t MSGHEADER = 16;
constexpr uint16_t MINTYPE = 0x10;  // below: netlink's own messages (error, done, ...)
// Generic netlink: a 4-byte header (command, version, reserved) opens the
// payload. An attribute is a 4-byte header (length, type) and its value.
constexpr size_t GENLHEADER = 4;
constexpr size_t ATTRHEADER = 4;
constexpr uint16_t ATTRTYPEMASK = 0x3fff;  // without the nested and byte-order flags

// Taskstats: an exit is a message of command NEW whose attribute AGGR_PID
// holds the task's PID and STATS; AGGR_TGID holds those of its process.
constexpr uint8_t CMDNEW = 2;
constexpr uint16_t TYPEPID = 1;
constexpr uint16_t TYPESTATS = 3;
constexpr uint16_t TYPEAGGRPID = 4;

// Where struct taskstats has the fields read here, the same on every
// architecture; the fields after version 1 come with the version that
// added them.
constexpr size_t VERSIONAT = 0;    // __u16
constexpr size_t PIDAT = 128;      // __u32 ac_pid
constexpr size_t PPIDAT = 132;     // __u32 ac_ppid
constexpr size_t BTIMEAT = 136;    // __u32 ac_btime: seconds since 1970
constexpr size_t UTIMEAT = 152;    // __u64 ac_utime: microseconds
constexpr size_t STIMEAT = 160;    // __u64 ac_stime
constexpr size_t BTIME64AT = 344;  // __u64 ac_btime64, version 10
constexpr uint16_t BTIME64VERSION = 10;
constexpr size_t TGIDAT = 368;  // __u32 ac_tgid, version 12
constexpr uint16_t TGIDVERSION = 12;

template <typename T>
T at(const char* bytes, size_t offset) {
  T value;
  memcpy(&value, bytes + offset, sizeof value);
  return value;
}

constexpr size_t align4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// Calls f(type, value, length) for each attribute of bytes[0, size), as long
// as they are whole.
template <typename F>
void attributes(const char* bytes, size_t size, F f) {
  size_t offset = 0;
  while (size - offset >= ATTRHEADER) {
    const auto length = at<uint16_t>(bytes, offset);
    const auto type = static_cast<uint16_t>(at<uint16_t>(bytes, offset + 2) & ATTRTYPEMASK);
    if (length < ATTRHEADER || length > size - offset) {
      return;
    }
    f(type, bytes + offset + ATTRHEADER, length - ATTRHEADER);
    offset += align4(length);
    if (offset > size) {
      return;
    }
  }
}

// The task of an AGGR_PID attribute's value; false when it is not whole.
bool taskof(const char* bytes, size_t size, taskexit& e) {
  const char* stats = nullptr;
  size_t statsize = 0;
  bool pid = false;
  uint32_t tid = 0;
  attributes(bytes, size, [&](uint16_t type, const char* value, size_t length) {
    if (type == TYPEPID && length >= sizeof tid) {
      pid = true;
      tid = at<uint32_t>(value, 0);
    } else if (type == TYPESTATS) {
      stats = value;
      statsize = length;
    }
  });
  if (!pid || stats == nullptr || statsize < STIMEAT + sizeof(uint64_t) ||
      at<uint32_t>(stats, PIDAT) != tid) {
    return false;
  }
  const auto version = at<uint16_t>(stats, VERSIONAT);
  e.tid = static_cast<int>(tid);
  e.tgid = version >= TGIDVERSION && statsize >= TGIDAT + sizeof(uint32_t)
               ? static_cast<int>(at<uint32_t>(stats, TGIDAT))
               : e.tid;
  e.ppid = static_cast<int>(at<uint32_t>(stats, PPIDAT));
  e.user_us = static_cast<int64_t>(at<uint64_t>(stats, UTIMEAT));
  e.system_us = static_cast<int64_t>(at<uint64_t>(stats, STIMEAT));
  e.begin = version >= BTIME64VERSION && statsize >= BTIME64AT + sizeof(uint64_t)
                ? at<uint64_t>(stats, BTIME64AT)
                : at<uint32_t>(stats, BTIMEAT);
  return true;
}

}  // namespace

#if defined(__linux__) && __has_include(<linux/taskstats.h>)
static_assert(MSGHEADER == NLMSG_HDRLEN && MINTYPE == NLMSG_MIN_TYPE);
static_assert(GENLHEADER == GENL_HDRLEN && ATTRHEADER == NLA_HDRLEN);
static_assert(ATTRTYPEMASK == static_cast<uint16_t>(NLA_TYPE_MASK));
static_assert(CMDNEW == TASKSTATS_CMD_NEW && TYPEPID == TASKSTATS_TYPE_PID &&
              TYPESTATS == TASKSTATS_TYPE_STATS && TYPEAGGRPID == TASKSTATS_TYPE_AGGR_PID);
static_assert(VERSIONAT == offsetof(taskstats, version) && PIDAT == offsetof(taskstats, ac_pid) &&
              PPIDAT == offsetof(taskstats, ac_ppid) && BTIMEAT == offsetof(taskstats, ac_btime) &&
              UTIMEAT == offsetof(taskstats, ac_utime) &&
              STIMEAT == offsetof(taskstats, ac_stime) &&
              BTIME64AT == offsetof(taskstats, ac_btime64) &&
              TGIDAT == offsetof(taskstats, ac_tgid));
#endif

void parseexits(const char* bytes, size_t size, std::vector<taskexit>& out) {
  size_t offset = 0;
  while (size - offset >= MSGHEADER) {
    const auto length = at<uint32_t>(bytes, offset);
    const auto type = at<uint16_t>(bytes, offset + 4);
    if (length < MSGHEADER || length > size - offset) {
      return;
    }
    const char* payload = bytes + offset + MSGHEADER;
    const size_t payloadsize = length - MSGHEADER;
    if (type >= MINTYPE && payloadsize >= GENLHEADER && at<uint8_t>(payload, 0) == CMDNEW) {
      attributes(payload + GENLHEADER, payloadsize - GENLHEADER,
                 [&](uint16_t attr, const char* value, size_t valuesize) {
                   taskexit e;
                   if (attr == TYPEAGGRPID && taskof(value, valuesize, e)) {
                     out.push_back(e);
                   }
                 });
    }
    offset += align4(length);
    if (offset > size) {
      return;
    }
  }
}

}  // namespace kelva
