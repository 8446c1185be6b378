#pragma once
// What the senders of each kind of printer target share (a device, a network printer, a print
// queue, a spool directory: one file each, send_*.cpp), and the senders themselves, which
// sendToTarget (sender.cpp) chooses between. Only the senders include it.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "printer/sender.hpp"

namespace talvorin::send_steps {

using Clock = std::chrono::steady_clock;

std::string lpt(int port);

// The number its leading digits spell; 0 without any.
std::size_t number(std::string_view s);

// What was taken, for a failure: "took 4,096 of 5,416,955 bytes".
std::string tookOf(std::size_t taken, std::size_t total);

// Throttled progress calls, at most about 20 a second, and the stop flag.
class Progress {
 public:
  Progress(const SendOptions& o, std::size_t total) : options_(o), total_(total) { report(0, true); }
  // Called on every turn of a send loop; passes a changed figure on at most every 50 ms.
  void report(std::size_t taken, bool force = false) {
    if (!options_.progress) return;
    const auto now = Clock::now();
    if (!force && (taken == shown_ || now - last_ < std::chrono::milliseconds(50))) return;
    last_ = now;
    shown_ = taken;
    options_.progress(taken, total_);
  }
  bool stopped() const { return options_.stop != nullptr && options_.stop->load(); }

 private:
  const SendOptions& options_;
  std::size_t total_;
  std::size_t shown_ = 0;
  Clock::time_point last_{};
};

SendReport stoppedReport(SendReport r, const std::string& name);

// Milliseconds until the deadline, at most 100, so a wait notices a stop in time.
int msLeft(Clock::time_point deadline);

// Reads what the printer says back (its status reports), until nothing more is waiting.
// Returns false when the connection was reset (errno then set), with `closed` on an orderly end.
bool drainReplies(int fd, std::string& replies, bool& closed);

SendReport sendToDevice(const std::string& path, int port, std::string_view stream, const SendOptions& options,
                        bool pjl, const std::string& jobName);
SendReport sendToSocket(const std::string& host, int tcpPort, int port, std::string_view stream,
                        const SendOptions& options, bool pjl, const std::string& jobName);
SendReport sendToQueue(const std::string& queue, int port, std::string_view stream, const SendOptions& options);
SendReport sendToSpool(const std::string& value, int port, std::string_view stream, const SendOptions& options);

}  // namespace talvorin::send_steps
