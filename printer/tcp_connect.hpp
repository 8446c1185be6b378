#pragma once
// A TCP connection to a network printer made within a time limit: each address the host's name
// has is tried in turn until one connects, and no wait outlasts the limits, so a printer that is
// off or unreachable fails in time instead of holding the sender or the status line.

#include <atomic>
#include <chrono>
#include <string>

namespace talvorin {

// "host:port", with an IPv6 address in brackets.
std::string socketName(const std::string& host, int port);

struct TcpConnectLimits {
  std::chrono::milliseconds perAddress{2000};  // each address's time to answer
  // No address is waited on past this, whatever perAddress leaves.
  std::chrono::steady_clock::time_point overall = std::chrono::steady_clock::time_point::max();
  // Set to give up; looked at at least every 100 ms while a connection is waited for.
  const std::atomic<bool>* stop = nullptr;
};

struct TcpConnection {
  int fd = -1;              // the connected socket (non-blocking, close-on-exec); -1 when none
  std::string lookupError;  // why the host's name was not found (fd is then -1)
  std::string failure;      // why the last address tried did not connect (fd is then -1)
  bool stopped = false;     // the stop flag ended the attempt
};

// The caller closes the socket it is given.
TcpConnection connectTcp(const std::string& host, int port, const TcpConnectLimits& limits);

}  // namespace talvorin
