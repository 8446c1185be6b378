#include "printer/send_steps.hpp"

// Sends a job to a network printer's raw port and counts as taken only the bytes the printer
// acknowledged; with PJL, waits for its report of the job's end.

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "printer/tcp_connect.hpp"

namespace talvorin::send_steps {

// Bytes written but not yet acknowledged by the printer.
std::size_t unacknowledged(int fd) {
  int n = 0;
  if (::ioctl(fd, SIOCOUTQ, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

namespace {

// One send over an open connection to the printer: what was written of the job, what the
// printer said back, and whether it closed its side.
struct SocketSend {
  int fd;
  const std::string& name;
  SendReport& r;
  std::size_t written = 0;
  std::string replies;
  bool closed = false;

  // Taken: what was written and acknowledged, never less than seen before.
  void noteTaken() {
    const std::size_t acked = written - std::min(written, unacknowledged(fd));
    r.taken = std::max(r.taken, acked);
  }

  SendReport broken(int err) {
    noteTaken();
    r.message = name + (err == ECONNRESET || err == EPIPE ? " broke the connection" : " failed (" + std::string(std::strerror(err)) + ")") +
                " after it " + tookOf(r.taken, r.total) + "; the job was not completely sent.";
    return r;
  }
};

// The job, then an orderly end of our side, until the printer has acknowledged every byte; a
// stop, a stall, the printer closing or the connection breaking ends it with the report of why.
std::optional<SendReport> writeAcknowledged(SocketSend& s, std::string_view stream, const SendOptions& options,
                                            Progress& progress) {
  SendReport& r = s.r;
  auto stallBy = Clock::now() + std::chrono::seconds(options.stallSeconds);
  std::size_t lastTaken = 0;
  bool shut = false;
  while (!shut || unacknowledged(s.fd) > 0) {
    if (progress.stopped()) {
      s.noteTaken();
      return stoppedReport(r, s.name);
    }
    s.noteTaken();
    if (r.taken != lastTaken) {
      lastTaken = r.taken;
      stallBy = Clock::now() + std::chrono::seconds(options.stallSeconds);
    }
    progress.report(r.taken);
    if (Clock::now() >= stallBy) {
      r.message = s.name + " " + tookOf(r.taken, r.total) + " and then nothing for " + std::to_string(options.stallSeconds) +
                  " seconds; the job was not completely sent.";
      return r;
    }
    if (s.closed) {
      r.message = s.name + " closed the connection after it " + tookOf(r.taken, r.total) + "; the job was not completely sent.";
      return r;
    }
    if (s.written == stream.size() && !shut) {
      if (::shutdown(s.fd, SHUT_WR) != 0) return s.broken(errno);
      shut = true;
      continue;
    }
    pollfd p{s.fd, static_cast<short>(shut ? POLLIN : POLLIN | POLLOUT), 0};
    const int rc = ::poll(&p, 1, msLeft(stallBy));
    if (rc < 0 && errno != EINTR) return s.broken(errno);
    if (rc <= 0) continue;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!drainReplies(s.fd, s.replies, s.closed)) return s.broken(errno);
      if (s.closed && shut && unacknowledged(s.fd) == 0) break;
    }
    if (!shut && (p.revents & POLLOUT)) {
      const ssize_t n = ::send(s.fd, stream.data() + s.written, std::min<std::size_t>(stream.size() - s.written, 65536), MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return s.broken(errno);
      s.written += static_cast<std::size_t>(n);
    }
  }
  return std::nullopt;
}

// Every byte is the printer's. Waits for it to close (a reset then still means it threw part
// away), and with PJL for its report of the job's end.
SendReport awaitJobEnd(SocketSend& s, const SendOptions& options, Progress& progress, bool pjl,
                       const std::string& jobName) {
  SendReport& r = s.r;
  const auto endBy = Clock::now() + std::chrono::seconds(pjl ? options.confirmSeconds : std::min(options.stallSeconds, 10));
  if (pjl) r.confirmationAsked = true;
  while (!s.closed && Clock::now() < endBy && !progress.stopped()) {
    if (pjl && (r.sheetsReported = pjlJobEndPages(s.replies, jobName)) >= 0) break;
    pollfd p{s.fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, msLeft(endBy));
    if (rc <= 0) continue;
    if (!drainReplies(s.fd, s.replies, s.closed)) {
      if (errno == ECONNRESET) {
        r.message = s.name + " broke the connection (reset) after taking the whole job of " + groupedBytes(r.total) +
                    " bytes; it may not have printed all of it.";
        return r;
      }
      break;
    }
  }
  if (pjl && r.sheetsReported < 0) r.sheetsReported = pjlJobEndPages(s.replies, jobName);
  r.outcome = SendOutcome::Sent;
  return r;
}

}  // namespace

SendReport sendToSocket(const std::string& host, int tcpPort, int port, std::string_view stream,
                        const SendOptions& options, bool pjl, const std::string& jobName) {
  SendReport r;
  r.total = stream.size();
  r.where = lpt(port) + " (" + socketName(host, tcpPort) + ")";
  const std::string name = "the network printer " + socketName(host, tcpPort) + " of " + lpt(port);
  Progress progress(options, r.total);
  TcpConnectLimits limits;
  limits.perAddress = std::chrono::seconds(std::min(options.stallSeconds, 10));
  limits.stop = options.stop;
  const TcpConnection connection = connectTcp(host, tcpPort, limits);
  if (!connection.lookupError.empty()) {
    r.message = "cannot find " + name + " (" + connection.lookupError + ").";
    return r;
  }
  const int fd = connection.fd;
  if (fd < 0) {
    if (progress.stopped()) return stoppedReport(r, name);
    r.message = "cannot connect to " + name + " (" + connection.failure + "; is it on and on the network?); nothing was sent.";
    return r;
  }
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close{fd};

  SocketSend send{fd, name, r, 0, {}, false};
  if (std::optional<SendReport> failed = writeAcknowledged(send, stream, options, progress)) return *failed;
  r.taken = stream.size();
  progress.report(r.taken, true);
  return awaitJobEnd(send, options, progress, pjl, jobName);
}

}  // namespace talvorin::send_steps
