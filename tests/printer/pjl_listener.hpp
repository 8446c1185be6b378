#pragma once
// A stand-in network printer on 127.0.0.1: it takes connections on a port of its own, keeps
// every byte each connection sends, and answers a PJL status request with the answer it is
// given (or not at all, to stand for a printer that does not answer).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talvorin::testing {

class PjlListener {
 public:
  // `answer`: what follows a status request; empty: the printer stays silent.
  explicit PjlListener(std::string answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~PjlListener() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  PjlListener(const PjlListener&) = delete;
  PjlListener& operator=(const PjlListener&) = delete;

  int port() const { return port_; }
  // What each finished connection sent, in order.
  std::vector<std::string> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Polls until `done` holds or ten seconds pass.
  bool waitFor(const std::function<bool(const PjlListener&)>& done) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done(*this)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  static std::string statusAnswer(const std::string& code, const std::string& display, bool online) {
    return "@PJL INFO STATUS\r\nCODE=" + code + "\r\nDISPLAY=\"" + display + "\"\r\nONLINE=" +
           (online ? "TRUE" : "FALSE") + "\r\n\f";
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string got;
      bool answered = false;
      while (!stop_) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 20) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
        if (!answered && got.find("@PJL INFO STATUS") != std::string::npos && !answer_.empty()) {
          answered = true;
          ::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        }
      }
      ::close(c);
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(got));
    }
  }

  std::string answer_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
};

}  // namespace talvorin::testing
