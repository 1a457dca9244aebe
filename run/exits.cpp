// Linux: a generic netlink socket registered with the taskstats family as a
// listener on every possible CPU; the kernel sends it one message at each
// task's exit, from the CPU the task ends on.
#include "run/exits.h"

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/taskstats.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace kelva {

namespace {

int fd = -1;
uint16_t family = 0;
uint32_t seq = 0;
std::string cpus;             // the possible CPUs, as the kernel lists them
std::vector<taskexit> early;  // records heard while waiting for an answer
bool lost = false;            // records lost since the last takeexits
bool failed = false;          // hearing failed: nothing more comes
alignas(8) char buf[16384];   // one datagram: a message is under 2 kB

// Room for some 14,000 records between two reads: each takes about 2.3 kB
// of the buffer's count (its message of 0.7 or 1.4 kB in a 2 kB allocation,
// with the socket buffer's own part), and the kernel doubles the figure
// set. Without CAP_NET_ADMIN the kernel caps it at net.core.rmem_max.
constexpr int RCVBUF = 16 << 20;

// Sends a request of the generic netlink family to: the command and one
// attribute of the given value. Returns 0 or errno.
int request(uint16_t to, uint8_t cmd, uint16_t attr, const void* value, size_t size) {
  std::vector<char> msg(NLMSG_SPACE(GENL_HDRLEN + NLA_HDRLEN + size));
  auto* h = reinterpret_cast<nlmsghdr*>(msg.data());
  h->nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(GENL_HDRLEN + NLA_HDRLEN + size));
  h->nlmsg_type = to;
  h->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
  h->nlmsg_seq = ++seq;
  auto* g = reinterpret_cast<genlmsghdr*>(msg.data() + NLMSG_HDRLEN);
  g->cmd = cmd;
  g->version = TASKSTATS_GENL_VERSION;  // 1, which the control family takes too
  auto* a = reinterpret_cast<nlattr*>(msg.data() + NLMSG_HDRLEN + GENL_HDRLEN);
  a->nla_len = static_cast<uint16_t>(NLA_HDRLEN + size);
  a->nla_type = attr;
  memcpy(msg.data() + NLMSG_HDRLEN + GENL_HDRLEN + NLA_HDRLEN, value, size);
  sockaddr_nl kernel = {};
  kernel.nl_family = AF_NETLINK;
  while (sendto(fd, msg.data(), h->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                sizeof kernel) < 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// Waits for the kernel's answer to the last request: 0 or its errno. A
// reply of the control family before it gives the family's id; records
// heard meanwhile are kept for takeexits. The kernel answers every
// request, but records may fill the buffer before its answer to the
// registration comes: an overflow then, which only records cause, says
// that the listener took.
int answer() {
  for (;;) {
    sockaddr_nl from = {};
    socklen_t fromsize = sizeof from;
    const ssize_t n =
        recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromsize);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == ENOBUFS && family != 0) {
        lost = true;
        return 0;
      }
      return errno;
    }
    if (from.nl_pid != 0) {
      continue;  // not from the kernel
    }
    int left = static_cast<int>(n);
    for (const auto* h = reinterpret_cast<const nlmsghdr*>(buf); NLMSG_OK(h, left);
         h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_seq == seq &&
          h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        return -static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
      }
      if (h->nlmsg_type == GENL_ID_CTRL && h->nlmsg_seq == seq &&
          h->nlmsg_len >= NLMSG_LENGTH(GENL_HDRLEN)) {
        const char* attrs = static_cast<const char*>(NLMSG_DATA(h)) + GENL_HDRLEN;
        const size_t size = h->nlmsg_len - NLMSG_LENGTH(GENL_HDRLEN);
        for (size_t at = 0; size - at >= NLA_HDRLEN;) {
          nlattr a{};
          memcpy(&a, attrs + at, sizeof a);
          if (a.nla_len < NLA_HDRLEN || a.nla_len > size - at) {
            break;
          }
          if ((a.nla_type & NLA_TYPE_MASK) == CTRL_ATTR_FAMILY_ID &&
              a.nla_len >= NLA_HDRLEN + sizeof family) {
            memcpy(&family, attrs + at + NLA_HDRLEN, sizeof family);
          }
          at += NLA_ALIGN(a.nla_len);
          if (at > size) {
            break;
          }
        }
      } else if (family != 0 && h->nlmsg_type == family) {
        parseexits(reinterpret_cast<const char*>(h), h->nlmsg_len, early);
      }
    }
  }
}

// The listener closed, and what it heard early forgotten.
void unlisten() {
  close(fd);
  fd = -1;
  family = 0;
  early.clear();
}

// Why hearing cannot start, the listener closed.
failure stop(const std::string& why) {
  unlisten();
  return failure::because(why);
}

}  // namespace

failure hearexits() {
  if (fd >= 0) {
    return {};
  }
  std::ifstream possible("/sys/devices/system/cpu/possible");
  cpus.clear();
  if (!std::getline(possible, cpus) || cpus.empty()) {
    return failure::because("cannot read the possible CPUs from /sys/devices/system/cpu/possible");
  }
  fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
  if (fd < 0) {
    return failure::because(std::string("no generic netlink socket: ") + strerror(errno));
  }
  lost = false;
  failed = false;
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &RCVBUF, sizeof RCVBUF) != 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &RCVBUF, sizeof RCVBUF);
  }
  sockaddr_nl self = {};
  self.nl_family = AF_NETLINK;
  if (bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
    return stop(std::string("cannot bind a generic netlink socket: ") + strerror(errno));
  }
  int err = request(GENL_ID_CTRL, CTRL_CMD_GETFAMILY, CTRL_ATTR_FAMILY_NAME, TASKSTATS_GENL_NAME,
                    sizeof TASKSTATS_GENL_NAME);
  if (err == 0) {
    err = answer();
  }
  if (err == ENOENT || (err == 0 && family == 0)) {
    return stop("the kernel has no taskstats");
  }
  if (err != 0) {
    return stop(std::string("cannot find taskstats: ") + strerror(err));
  }
  err = request(family, TASKSTATS_CMD_GET, TASKSTATS_CMD_ATTR_REGISTER_CPUMASK, cpus.c_str(),
                cpus.size() + 1);
  if (err == 0) {
    err = answer();
  }
  if (err == EPERM) {
    return stop("not permitted: taskstats needs CAP_NET_ADMIN");
  }
  if (err == EINVAL) {
    return stop(
        "taskstats refused the listener: it takes listeners of the initial PID and user "
        "namespaces only");
  }
  if (err != 0) {
    return stop("taskstats refused the listener on CPUs " + cpus + ": " + strerror(err));
  }
  return {};
}

int exitsfd() { return fd; }

bool takeexits(std::vector<taskexit>& out) {
  if (fd < 0) {
    return false;
  }
  out.insert(out.end(), early.begin(), early.end());
  early.clear();
  bool whole = !lost;
  lost = false;
  while (!failed) {
    sockaddr_nl from = {};
    socklen_t fromsize = sizeof from;
    const ssize_t n = recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &fromsize);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        break;
      }
      if (errno == ENOBUFS) {
        whole = false;
      } else if (errno != EINTR) {
        failed = true;
      }
      continue;
    }
    if (from.nl_pid != 0) {
      continue;  // not from the kernel
    }
    if (static_cast<size_t>(n) > sizeof buf) {
      whole = false;  // a message larger than any record was cut
    }
    parseexits(buf, std::min(static_cast<size_t>(n), sizeof buf), out);
  }
  return whole && !failed;
}

void endexits() {
  if (fd < 0) {
    return;
  }
  if (family != 0) {
    // No wait for the answer: the descriptor is closed anyway.
    request(family, TASKSTATS_CMD_GET, TASKSTATS_CMD_ATTR_DEREGISTER_CPUMASK, cpus.c_str(),
            cpus.size() + 1);
  }
  unlisten();
}

}  // namespace kelva
