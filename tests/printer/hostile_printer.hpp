#pragma once
// Network printers on 127.0.0.1 that misbehave as real ones do: one that resets the connection
// after taking some bytes, one that stops reading, one that answers a PJL job with its report
// of the job's end (or stays silent). Each takes one connection and keeps what it read.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace talvorin::testing {

class HostilePrinter {
 public:
  enum class Kind {
    ResetAfter,   // reads `bytes`, then closes with a reset
    StopReading,  // accepts and never reads
    ReportPages,  // reads the whole job, reports its end with `pages` pages, then closes
    NeverReport,  // reads the whole job and closes without a word
  };

  HostilePrinter(Kind kind, std::size_t bytes = 0, int pages = 0) : kind_(kind), bytes_(bytes), pages_(pages) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A small window, so that a printer that stops reading holds the sender back soon.
    const int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~HostilePrinter() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  HostilePrinter(const HostilePrinter&) = delete;
  HostilePrinter& operator=(const HostilePrinter&) = delete;

  int port() const { return port_; }
  std::string received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    int c = -1;
    while (!stop_ && c < 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (c < 0) return;
    bool reported = false;
    while (!stop_ && kind_ != Kind::StopReading) {
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 20) <= 0) continue;
      char buf[1024];
      std::size_t want = sizeof buf;
      if (kind_ == Kind::ResetAfter) want = std::min(want, bytes_ - received().size());
      const ssize_t n = want == 0 ? 0 : ::recv(c, buf, want, 0);
      if (n > 0) {
        std::lock_guard lock(mutex_);
        received_.append(buf, static_cast<std::size_t>(n));
      }
      if (kind_ == Kind::ResetAfter && received().size() >= bytes_) {
        const linger reset{1, 0};
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        break;
      }
      const std::string got = received();
      if (kind_ == Kind::ReportPages && !reported && got.find("@PJL EOJ") != std::string::npos &&
          got.rfind("\x1b%-12345X") > got.find("@PJL EOJ")) {
        reported = true;
        const std::size_t at = got.find("@PJL JOB NAME=\"") + 15;
        const std::string name = got.substr(at, got.find('"', at) - at);
        const std::string report = "@PJL USTATUS JOB\r\nSTART\r\nNAME=\"" + name + "\"\r\n\f@PJL USTATUS JOB\r\nEND\r\nNAME=\"" +
                                   name + "\"\r\nPAGES=" + std::to_string(pages_) + "\r\n\f";
        ::send(c, report.data(), report.size(), MSG_NOSIGNAL);
      }
      if (n == 0) break;
    }
    while (!stop_ && kind_ == Kind::StopReading) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::close(c);
  }

  Kind kind_;
  std::size_t bytes_;
  int pages_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string received_;
};

}  // namespace talvorin::testing
