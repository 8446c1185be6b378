#include "printer/tcp_connect.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace talvorin {

using Clock = std::chrono::steady_clock;

std::string socketName(const std::string& host, int port) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

namespace {

bool stopped(const TcpConnectLimits& limits) { return limits.stop != nullptr && limits.stop->load(); }

// Connects `fd` to one address, waiting until `by` at most; 0 when connected, else the error.
int connectOne(int fd, const addrinfo& a, Clock::time_point by, const TcpConnectLimits& limits) {
  if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  while (Clock::now() < by && !stopped(limits)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(by - Clock::now()).count();
    pollfd p{fd, POLLOUT, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 100)));
    if (rc > 0) {
      int err = 0;
      socklen_t len = sizeof err;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      return err;
    }
  }
  return ETIMEDOUT;
}

}  // namespace

TcpConnection connectTcp(const std::string& host, int port, const TcpConnectLimits& limits) {
  TcpConnection c;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0) {
    c.lookupError = ::gai_strerror(rc);
    return c;
  }
  c.failure = "no address";
  for (addrinfo* a = found; a != nullptr && c.fd < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    const Clock::time_point by = std::min(limits.overall, Clock::now() + limits.perAddress);
    if (const int err = connectOne(fd, *a, by, limits); err != 0) {
      c.failure = std::strerror(err);
      ::close(fd);
      continue;
    }
    c.fd = fd;
  }
  ::freeaddrinfo(found);
  c.stopped = c.fd < 0 && stopped(limits);
  return c;
}

}  // namespace talvorin
