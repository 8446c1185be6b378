#include "printer/send_steps.hpp"

// Sends a job to a printer device (a character device such as /dev/usb/lp0), and with PJL reads
// the printer's report of the job's end back from it.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace talvorin::send_steps {

SendReport sendToDevice(const std::string& path, int port, std::string_view stream, const SendOptions& options,
                        bool pjl, const std::string& jobName) {
  SendReport r;
  r.total = stream.size();
  r.where = lpt(port) + " (" + path + ")";
  const std::string name = "the printer device " + path + " of " + lpt(port);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    r.message = name + " does not exist (is the printer connected and on?).";
    return r;
  }
  if (S_ISDIR(st.st_mode)) {
    r.message = name + " is a directory.";
    return r;
  }
  // A FIFO would hold the run until something reads it, and a plain file only collects jobs.
  if (!S_ISCHR(st.st_mode)) {
    r.message = name + " is not a character device (a FIFO or a plain file is no printer); name the printer's "
                       "device, such as /dev/usb/lp0, or spool:DIRECTORY to keep the jobs as files.";
    return r;
  }
  // Read and write where the printer can answer (a USB printer's job report comes back this
  // way); opened without blocking, so a device that hangs on open fails in time too.
  int fd = pjl ? ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  const bool canRead = fd >= 0;
  if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    r.message = err == EACCES || err == EPERM ? "cannot write to the printer device " + path + " (check its permissions)."
                                              : "cannot open " + name + " (" + std::strerror(err) + ").";
    return r;
  }
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close{fd};
  Progress progress(options, r.total);
  auto stallBy = Clock::now() + std::chrono::seconds(options.stallSeconds);
  std::string replies;
  while (r.taken < stream.size()) {
    progress.report(r.taken);
    if (progress.stopped()) return stoppedReport(r, name);
    if (Clock::now() >= stallBy) {
      r.message = name + " " + tookOf(r.taken, r.total) + " and then nothing for " + std::to_string(options.stallSeconds) +
                  " seconds (is the printer on-line?); the job was not completely sent.";
      return r;
    }
    pollfd p{fd, POLLOUT, 0};
    const int rc = ::poll(&p, 1, msLeft(stallBy));
    if (rc < 0 && errno != EINTR) break;
    if (rc <= 0) continue;
    const ssize_t n = ::write(fd, stream.data() + r.taken, std::min<std::size_t>(stream.size() - r.taken, 65536));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      r.message = "sending to " + path + " failed after it " + tookOf(r.taken, r.total) + " (" + std::strerror(errno) + ").";
      return r;
    }
    r.taken += static_cast<std::size_t>(n);
    stallBy = Clock::now() + std::chrono::seconds(options.stallSeconds);
    progress.report(r.taken);
  }
  progress.report(r.taken, true);
  r.outcome = SendOutcome::Sent;
  if (pjl) {
    r.confirmationAsked = true;
    const auto confirmBy = Clock::now() + std::chrono::seconds(options.confirmSeconds);
    bool closed = false;
    while (canRead && !closed && r.sheetsReported < 0 && Clock::now() < confirmBy && !progress.stopped()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, msLeft(confirmBy)) <= 0) continue;
      if (!drainReplies(fd, replies, closed)) break;
      r.sheetsReported = pjlJobEndPages(replies, jobName);
    }
  }
  return r;
}

}  // namespace talvorin::send_steps
