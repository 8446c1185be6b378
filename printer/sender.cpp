#include "printer/sender.hpp"

#include <cups/cups.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <vector>

#include "base/outside_text.hpp"
#include "base/paths.hpp"

namespace talvorin {

using Clock = std::chrono::steady_clock;

std::string groupedBytes(std::size_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string pjlWrapped(std::string_view stream, std::string_view jobName) {
  const std::string uel = "\x1b%-12345X";
  std::string name(jobName);
  std::string out = uel + "@PJL\r\n@PJL USTATUS JOB=ON\r\n@PJL JOB NAME=\"" + name + "\"\r\n@PJL ENTER LANGUAGE=PCL\r\n";
  out.reserve(out.size() + stream.size() + 64);
  out += stream;
  out += uel + "@PJL EOJ NAME=\"" + name + "\"\r\n" + uel;
  return out;
}

int pjlJobEndPages(std::string_view answer, std::string_view jobName) {
  const std::string wantedName = "NAME=\"" + std::string(jobName) + "\"";
  for (std::size_t at = answer.find("@PJL USTATUS JOB"); at != std::string_view::npos;
       at = answer.find("@PJL USTATUS JOB", at + 1)) {
    const std::size_t end = answer.find('\f', at);
    if (end == std::string_view::npos) return -1;
    const std::string_view report = answer.substr(at, end - at);
    if (report.find("\nEND") == std::string_view::npos || report.find(wantedName) == std::string_view::npos) continue;
    const std::size_t pages = report.find("PAGES=");
    if (pages == std::string_view::npos) return -1;
    int n = 0;
    bool any = false;
    for (std::size_t i = pages + 6; i < report.size() && report[i] >= '0' && report[i] <= '9' && n < 1000000; ++i) {
      n = n * 10 + (report[i] - '0');
      any = true;
    }
    return any ? n : -1;
  }
  return -1;
}

std::string statusLine(std::string_view key, std::string_view value) {
  return std::string(key) + " " + printableText(value) + "\n";
}

std::string finalStatus(const SendReport& r) {
  std::string out = statusLine("total", std::to_string(r.total));
  if (!r.where.empty()) out += statusLine("where", r.where);
  if (!r.message.empty()) out += statusLine("message", r.message);
  if (r.confirmationAsked) out += "confirm\n";
  if (r.sheetsReported >= 0) out += statusLine("sheets", std::to_string(r.sheetsReported));
  const char* outcome = r.outcome == SendOutcome::Sent ? "sent" : r.outcome == SendOutcome::Stopped ? "stopped" : "failed";
  out += "end " + std::string(outcome) + " " + std::to_string(r.taken) + "\n";
  return out;
}

namespace {

std::size_t number(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

}  // namespace

bool SendStatusReader::feed(std::string_view bytes) {
  const SendReport before = report_;
  pending_ += bytes;
  for (std::size_t nl = pending_.find('\n'); nl != std::string::npos; nl = pending_.find('\n')) {
    line(std::string_view(pending_).substr(0, nl));
    pending_.erase(0, nl + 1);
  }
  // A sender that writes without ever ending a line is not let to fill the memory.
  if (pending_.size() > 4096) pending_.clear();
  return report_.taken != before.taken || report_.total != before.total;
}

void SendStatusReader::line(std::string_view text) {
  const std::size_t blank = text.find(' ');
  const std::string_view key = text.substr(0, blank);
  const std::string_view value = blank == std::string_view::npos ? std::string_view{} : text.substr(blank + 1);
  if (key == "total") {
    report_.total = number(value);
  } else if (key == "taken") {
    report_.taken = number(value);
  } else if (key == "where") {
    report_.where = printableText(value);
  } else if (key == "message") {
    report_.message = printableText(value);
  } else if (key == "confirm") {
    report_.confirmationAsked = true;
  } else if (key == "sheets") {
    report_.sheetsReported = static_cast<int>(std::min<std::size_t>(number(value), 1000000));
  } else if (key == "end") {
    const std::size_t space = value.find(' ');
    const std::string_view outcome = value.substr(0, space);
    report_.outcome = outcome == "sent" ? SendOutcome::Sent : outcome == "stopped" ? SendOutcome::Stopped : SendOutcome::Failed;
    if (space != std::string_view::npos) report_.taken = number(value.substr(space + 1));
    ended_ = true;
  }
}

namespace {

std::string lpt(int port) { return "LPT" + std::to_string(port); }

// What was taken, for a failure: "took 4,096 of 5,416,955 bytes".
std::string tookOf(std::size_t taken, std::size_t total) {
  return "took " + groupedBytes(taken) + " of " + groupedBytes(total) + " bytes";
}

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

SendReport stoppedReport(SendReport r, const std::string& name) {
  r.outcome = SendOutcome::Stopped;
  r.message = "the send to " + name + " was stopped; the printer " + tookOf(r.taken, r.total) +
              (r.taken == 0 ? "." : " (it may print the start of the job).");
  return r;
}

int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 100));
}

// Reads what the printer says back (its status reports), until nothing more is waiting.
// Returns false when the connection was reset (errno then set), with `closed` on an orderly end.
bool drainReplies(int fd, std::string& replies, bool& closed) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (replies.size() < 65536) replies.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      closed = true;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    return false;
  }
}

// ---- devices ----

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

// ---- network printers ----

std::string socketName(const std::string& host, int port) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Bytes written but not yet acknowledged by the printer.
std::size_t unacknowledged(int fd) {
  int n = 0;
  if (::ioctl(fd, SIOCOUTQ, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

SendReport sendToSocket(const std::string& host, int tcpPort, int port, std::string_view stream,
                        const SendOptions& options, bool pjl, const std::string& jobName) {
  SendReport r;
  r.total = stream.size();
  r.where = lpt(port) + " (" + socketName(host, tcpPort) + ")";
  const std::string name = "the network printer " + socketName(host, tcpPort) + " of " + lpt(port);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), std::to_string(tcpPort).c_str(), &hints, &found); rc != 0) {
    r.message = "cannot find " + name + " (" + ::gai_strerror(rc) + ").";
    return r;
  }
  Progress progress(options, r.total);
  int fd = -1;
  std::string failure = "no address";
  const int connectSeconds = std::min(options.stallSeconds, 10);
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int err = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        err = ETIMEDOUT;
        const auto by = Clock::now() + std::chrono::seconds(connectSeconds);
        while (Clock::now() < by && !progress.stopped()) {
          pollfd p{fd, POLLOUT, 0};
          const int rc = ::poll(&p, 1, msLeft(by));
          if (rc > 0) {
            socklen_t len = sizeof err;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            break;
          }
        }
      }
    }
    if (err != 0) {
      failure = std::strerror(err);
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    if (progress.stopped()) return stoppedReport(r, name);
    r.message = "cannot connect to " + name + " (" + failure + "; is it on and on the network?); nothing was sent.";
    return r;
  }
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close{fd};

  std::size_t written = 0;
  std::string replies;
  bool closed = false;
  auto taken = [&] {
    const std::size_t acked = written - std::min(written, unacknowledged(fd));
    r.taken = std::max(r.taken, acked);
  };
  auto broken = [&](int err) {
    taken();
    r.message = name + (err == ECONNRESET || err == EPIPE ? " broke the connection" : " failed (" + std::string(std::strerror(err)) + ")") +
                " after it " + tookOf(r.taken, r.total) + "; the job was not completely sent.";
    return r;
  };
  auto stallBy = Clock::now() + std::chrono::seconds(options.stallSeconds);
  std::size_t lastTaken = 0;
  // The job, then an orderly end of our side; until the printer has every byte.
  bool shut = false;
  const auto stalled = [&] {
    return name + " " + tookOf(r.taken, r.total) + " and then nothing for " + std::to_string(options.stallSeconds) +
           " seconds; the job was not completely sent.";
  };
  while (!shut || unacknowledged(fd) > 0) {
    if (progress.stopped()) {
      taken();
      return stoppedReport(r, name);
    }
    taken();
    if (r.taken != lastTaken) {
      lastTaken = r.taken;
      stallBy = Clock::now() + std::chrono::seconds(options.stallSeconds);
    }
    progress.report(r.taken);
    if (Clock::now() >= stallBy) {
      r.message = stalled();
      return r;
    }
    if (closed) {
      r.message = name + " closed the connection after it " + tookOf(r.taken, r.total) + "; the job was not completely sent.";
      return r;
    }
    if (written == stream.size() && !shut) {
      if (::shutdown(fd, SHUT_WR) != 0) return broken(errno);
      shut = true;
      continue;
    }
    pollfd p{fd, static_cast<short>(shut ? POLLIN : POLLIN | POLLOUT), 0};
    const int rc = ::poll(&p, 1, msLeft(stallBy));
    if (rc < 0 && errno != EINTR) return broken(errno);
    if (rc <= 0) continue;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!drainReplies(fd, replies, closed)) return broken(errno);
      if (closed && shut && unacknowledged(fd) == 0) break;
    }
    if (!shut && (p.revents & POLLOUT)) {
      const ssize_t n = ::send(fd, stream.data() + written, std::min<std::size_t>(stream.size() - written, 65536), MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return broken(errno);
      written += static_cast<std::size_t>(n);
    }
  }
  r.taken = stream.size();
  progress.report(r.taken, true);
  // Every byte is the printer's. Wait for it to close (a reset then still means it threw
  // part away), and with PJL for its report of the job's end.
  const auto endBy = Clock::now() + std::chrono::seconds(pjl ? options.confirmSeconds : std::min(options.stallSeconds, 10));
  if (pjl) r.confirmationAsked = true;
  while (!closed && Clock::now() < endBy && !progress.stopped()) {
    if (pjl && (r.sheetsReported = pjlJobEndPages(replies, jobName)) >= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, msLeft(endBy));
    if (rc <= 0) continue;
    if (!drainReplies(fd, replies, closed)) {
      if (errno == ECONNRESET) {
        r.message = name + " broke the connection (reset) after taking the whole job of " + groupedBytes(r.total) +
                    " bytes; it may not have printed all of it.";
        return r;
      }
      break;
    }
  }
  if (pjl && r.sheetsReported < 0) r.sheetsReported = pjlJobEndPages(replies, jobName);
  r.outcome = SendOutcome::Sent;
  return r;
}

// ---- print queues ----

// The print service's library, loaded when a job goes to a queue: the sender then starts
// without the dozens of libraries it brings, which a send to a device, a network printer or a
// spool folder never needs.
#define TALVORIN_CUPS_FUNCTIONS \
  TALVORIN_CUPS_FUNCTION(httpConnect2) \
  TALVORIN_CUPS_FUNCTION(cupsServer) \
  TALVORIN_CUPS_FUNCTION(ippPort) \
  TALVORIN_CUPS_FUNCTION(cupsEncryption) \
  TALVORIN_CUPS_FUNCTION(httpClose) \
  TALVORIN_CUPS_FUNCTION(httpSetTimeout) \
  TALVORIN_CUPS_FUNCTION(cupsCreateJob) \
  TALVORIN_CUPS_FUNCTION(cupsLastErrorString) \
  TALVORIN_CUPS_FUNCTION(cupsStartDocument) \
  TALVORIN_CUPS_FUNCTION(cupsCancelJob2) \
  TALVORIN_CUPS_FUNCTION(cupsWriteRequestData) \
  TALVORIN_CUPS_FUNCTION(cupsFinishDocument) \
  TALVORIN_CUPS_FUNCTION(httpAssembleURI) \
  TALVORIN_CUPS_FUNCTION(ippNewRequest) \
  TALVORIN_CUPS_FUNCTION(ippAddString) \
  TALVORIN_CUPS_FUNCTION(ippAddStrings) \
  TALVORIN_CUPS_FUNCTION(cupsDoRequest) \
  TALVORIN_CUPS_FUNCTION(ippFindAttribute) \
  TALVORIN_CUPS_FUNCTION(ippGetInteger) \
  TALVORIN_CUPS_FUNCTION(ippGetCount) \
  TALVORIN_CUPS_FUNCTION(ippGetString) \
  TALVORIN_CUPS_FUNCTION(ippDelete)

struct CupsLibrary {
#define TALVORIN_CUPS_FUNCTION(name) decltype(&::name) name = nullptr;
  TALVORIN_CUPS_FUNCTIONS
#undef TALVORIN_CUPS_FUNCTION
  std::string error;

  static const CupsLibrary& get() {
    static const CupsLibrary library = [] {
      CupsLibrary l;
      void* handle = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        const char* why = ::dlerror();
        l.error = "cannot load the print service's library libcups.so.2 (" + printableText(why ? why : "") +
                  "; package libcups2)";
        return l;
      }
      bool complete = true;
#define TALVORIN_CUPS_FUNCTION(name)                                             \
  l.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));          \
  complete = complete && l.name != nullptr;
      TALVORIN_CUPS_FUNCTIONS
#undef TALVORIN_CUPS_FUNCTION
      if (!complete) l.error = "the print service's library libcups.so.2 lacks a function the sender needs";
      return l;
    }();
    return library;
  }
};

SendReport sendToQueue(const std::string& queue, int port, std::string_view stream, const SendOptions& options) {
  SendReport r;
  r.total = stream.size();
  r.where = lpt(port) + " (queue " + queue + ")";
  const std::string name = "the print queue '" + queue + "' of " + lpt(port);
  Progress progress(options, r.total);
  const CupsLibrary& cups = CupsLibrary::get();
  if (!cups.error.empty()) {
    r.message = cups.error + "; nothing was sent to " + name + ".";
    return r;
  }
  http_t* http = cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC, cups.cupsEncryption(), 1,
                              std::min(options.stallSeconds, 10) * 1000, nullptr);
  if (http == nullptr) {
    r.message = "cannot reach the print service for " + name + " (" + printableText(cups.cupsLastErrorString()) + ").";
    return r;
  }
  struct CloseHttp {
    const CupsLibrary& library;
    http_t* h;
    ~CloseHttp() { library.httpClose(h); }
  } closeHttp{cups, http};
  cups.httpSetTimeout(http, options.stallSeconds, nullptr, nullptr);
  const int job = cups.cupsCreateJob(http, queue.c_str(), "Talvorin print run", 0, nullptr);
  if (job == 0) {
    r.message = name + " did not take the job (" + printableText(cups.cupsLastErrorString()) +
                "; does it exist and accept jobs?); nothing was sent.";
    return r;
  }
  r.where = lpt(port) + " (queue " + queue + ", job " + std::to_string(job) + ")";
  if (cups.cupsStartDocument(http, queue.c_str(), job, "job", CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
    r.message = name + " did not take the job (" + printableText(cups.cupsLastErrorString()) + "); nothing was sent.";
    cups.cupsCancelJob2(http, queue.c_str(), job, 0);
    return r;
  }
  std::size_t written = 0;
  while (written < stream.size()) {
    if (progress.stopped()) {
      cups.cupsFinishDocument(http, queue.c_str());
      cups.cupsCancelJob2(http, queue.c_str(), job, 0);
      r.taken = 0;
      r = stoppedReport(r, name);
      r.message = "the send to " + name + " was stopped and the job cancelled; nothing was printed.";
      return r;
    }
    const std::size_t n = std::min<std::size_t>(stream.size() - written, 65536);
    if (cups.cupsWriteRequestData(http, stream.data() + written, n) != HTTP_STATUS_CONTINUE) {
      cups.cupsFinishDocument(http, queue.c_str());
      cups.cupsCancelJob2(http, queue.c_str(), job, 0);
      r.message = name + " stopped taking the job after " + groupedBytes(written) + " of " + groupedBytes(r.total) +
                  " bytes (" + printableText(cups.cupsLastErrorString()) + "); the job was cancelled.";
      return r;
    }
    written += n;
    progress.report(written);
  }
  if (cups.cupsFinishDocument(http, queue.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
    r.message = name + " did not take the whole job (" + printableText(cups.cupsLastErrorString()) + ").";
    return r;
  }
  r.taken = written;
  progress.report(written, true);
  // What became of the job: read back instead of taken on trust.
  char uri[HTTP_MAX_URI];
  const std::string resource = "/jobs/" + std::to_string(job);
  cups.httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, resource.c_str());
  const auto by = Clock::now() + std::chrono::seconds(options.confirmSeconds);
  r.confirmationAsked = true;
  for (;;) {
    ipp_t* request = cups.ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    static const char* const wanted[] = {"job-state", "job-state-reasons", "job-media-sheets-completed"};
    cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    ipp_t* response = cups.cupsDoRequest(http, request, "/");
    if (response == nullptr) {
      r.outcome = SendOutcome::Sent;
      r.message = name + " took the job; its state could not be read (" + printableText(cups.cupsLastErrorString()) + ").";
      return r;
    }
    ipp_attribute_t* state = cups.ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
    ipp_attribute_t* reasons = cups.ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD);
    ipp_attribute_t* sheets = cups.ippFindAttribute(response, "job-media-sheets-completed", IPP_TAG_INTEGER);
    const int js = state != nullptr ? cups.ippGetInteger(state, 0) : 0;
    std::string why;
    for (int i = 0; reasons != nullptr && i < cups.ippGetCount(reasons); ++i) {
      const char* s = cups.ippGetString(reasons, i, nullptr);
      if (s != nullptr && std::string_view(s) != "none") why += (why.empty() ? "" : ", ") + printableText(s);
    }
    const int done = sheets != nullptr ? cups.ippGetInteger(sheets, 0) : -1;
    cups.ippDelete(response);
    if (js == IPP_JSTATE_COMPLETED) {
      r.outcome = SendOutcome::Sent;
      if (done > 0) r.sheetsReported = done;
      return r;
    }
    if (js == IPP_JSTATE_ABORTED || js == IPP_JSTATE_CANCELED) {
      r.message = name + " did not print job " + std::to_string(job) + " (" +
                  (js == IPP_JSTATE_ABORTED ? "aborted" : "cancelled") + (why.empty() ? "" : ": " + why) + ").";
      return r;
    }
    if (Clock::now() >= by || progress.stopped()) {
      r.outcome = SendOutcome::Sent;
      r.message = "job " + std::to_string(job) + " waits in " + name +
                  (js == IPP_JSTATE_HELD ? " (held" : js == IPP_JSTATE_STOPPED ? " (stopped" : " (not yet printed") +
                  (why.empty() ? ")." : ": " + why + ").");
      return r;
    }
    ::poll(nullptr, 0, 200);
  }
}

// ---- spool directories ----

// The spool directory, opened without following a symbolic link: a DOS path is taken inside
// the installation, component by component; an absolute host path as the map names it, its
// last component not a link. A missing last directory is made.
int openSpoolDirectory(const std::string& value, std::string& shown, std::string& error) {
  std::vector<std::string> parts;
  const bool absolute = !value.empty() && value.front() == '/';
  std::string dos = value;
  if (!absolute) {
    if (dos.size() >= 2 && dos[1] == ':') dos.erase(0, 2);
    std::replace(dos.begin(), dos.end(), '\\', '/');
  }
  std::size_t from = 0;
  while (from <= dos.size()) {
    std::size_t slash = dos.find('/', from);
    if (slash == std::string::npos) slash = dos.size();
    std::string part = dos.substr(from, slash - from);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (!part.empty() && part != ".") {
      if (part == ".." && !absolute) {
        error = "is outside the installation ('..' in the spool directory).";
        return -1;
      }
      parts.push_back(part);
    }
    from = slash + 1;
  }
  int dir = -1;
  if (absolute) {
    std::string parent = "/";
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent += parts[i] + "/";
    dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    shown = parent;
  } else {
    dir = ::open(driveRoot().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (dir < 0) {
    error = "cannot be opened (" + std::string(std::strerror(errno)) + ").";
    return -1;
  }
  for (std::size_t i = absolute && !parts.empty() ? parts.size() - 1 : 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && last) {
      if (::mkdirat(dir, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
        const int err = errno;
        ::close(dir);
        error = "does not exist and cannot be created (" + std::string(std::strerror(err)) + ").";
        return -1;
      }
      next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    const int err = errno;
    ::close(dir);
    if (next < 0) {
      error = err == ELOOP || err == ENOTDIR ? "is not a directory of its own (a symbolic link or a file is refused)."
                                             : "cannot be opened (" + std::string(std::strerror(err)) + ").";
      return -1;
    }
    dir = next;
    shown += parts[i] + "/";
  }
  if (!shown.empty() && shown.back() == '/' && shown.size() > 1) shown.pop_back();
  if (shown.empty()) shown = ".";
  return dir;
}

SendReport sendToSpool(const std::string& value, int port, std::string_view stream, const SendOptions& options) {
  SendReport r;
  r.total = stream.size();
  std::string shown, error;
  const int dir = openSpoolDirectory(value, shown, error);
  const std::string name = "the spool directory " + value + " of " + lpt(port);
  r.where = lpt(port) + " (" + value + ")";
  if (dir < 0) {
    r.message = name + " " + error;
    return r;
  }
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close{dir};
  Progress progress(options, r.total);
  // The job is written whole under a temporary name, then linked to the next free number, so
  // no reader sees half a job and no earlier job is overwritten.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = ".JOB" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    r.message = "cannot write in " + name + " (" + std::strerror(errno) + "); is it writable?";
    return r;
  }
  struct Remove {
    int dir;
    const std::string& name;
    ~Remove() { ::unlinkat(dir, name.c_str(), 0); }
  } remove{dir, temp};
  std::size_t written = 0;
  while (written < stream.size()) {
    const ssize_t n = ::write(fd, stream.data() + written, stream.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      r.message = "cannot write in " + name + " (" + std::strerror(err) + ").";
      return r;
    }
    written += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, 0644);
  if (::close(fd) != 0) {
    r.message = "cannot write in " + name + " (" + std::strerror(errno) + ").";
    return r;
  }
  int last = 0;
  if (DIR* d = ::fdopendir(::dup(dir))) {
    while (const dirent* e = ::readdir(d)) {
      const std::string_view n = e->d_name;
      if (n.size() == 12 && n.starts_with("JOB") && n.ends_with(".PCL") &&
          std::all_of(n.begin() + 3, n.begin() + 8, [](char c) { return c >= '0' && c <= '9'; })) {
        last = std::max(last, static_cast<int>(number(n.substr(3, 5))));
      }
    }
    ::closedir(d);
  }
  for (int next = last + 1; next <= 99999; ++next) {
    char job[32];
    std::snprintf(job, sizeof job, "JOB%05d.PCL", next);
    if (::linkat(dir, temp.c_str(), dir, job, 0) == 0) {
      r.outcome = SendOutcome::Sent;
      r.taken = r.total;
      r.where = lpt(port) + " (" + shown + "/" + job + ")";
      progress.report(r.taken, true);
      return r;
    }
    if (errno != EEXIST) {
      r.message = "cannot name the job in " + name + " (" + std::strerror(errno) + ").";
      return r;
    }
  }
  r.message = name + " holds job number 99999; empty it first.";
  return r;
}

}  // namespace

SendReport sendToTarget(const PrinterTarget& target, int port, std::string_view stream, const SendOptions& options) {
  switch (target.kind) {
    case PrinterTargetKind::Device:
      return sendToDevice(target.value, port, stream, options, target.pjl, options.jobName);
    case PrinterTargetKind::Socket:
      return sendToSocket(target.value, target.port, port, stream, options, target.pjl, options.jobName);
    case PrinterTargetKind::Cups:
      return sendToQueue(target.value, port, stream, options);
    case PrinterTargetKind::Spool:
      return sendToSpool(target.value, port, stream, options);
    case PrinterTargetKind::Offline:
      break;
  }
  SendReport r;
  r.total = stream.size();
  r.where = lpt(port);
  r.message = lpt(port) + " is set to 'offline' in " + std::string(kPrinterMapPath) + ".";
  return r;
}

}  // namespace talvorin
