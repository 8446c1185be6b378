#include "printer/printer_status.hpp"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/outside_text.hpp"
#include "base/paths.hpp"
#include "printer/cups_library.hpp"
#include "printer/printer_map.hpp"
#include "printer/tcp_connect.hpp"

namespace talvorin {

// The acknowledge and error lines of a parallel port are active low, so these two bits are
// flipped; the other three upper bits pass unchanged.
std::uint8_t statusFromParallelPort(int portStatus) {
  // The low three bits are not port lines; the service keeps them for its own time-out flag.
  return static_cast<std::uint8_t>((portStatus & 0xF8) ^ (printer_bits::Acknowledge | printer_bits::IoError));
}

// A USB printer reports only paper, select and "no error", so NotBusy is set without being asked.
// For example 0x18 gives NotBusy and Selected, and 0x30 gives NotBusy, OutOfPaper, Selected and
// IoError, since bit 0x08 is clear.
std::uint8_t statusFromUsbPort(int portStatus) {
  std::uint8_t bits = printer_bits::NotBusy;
  if (portStatus & 0x20) bits |= printer_bits::OutOfPaper;
  if (portStatus & 0x10) bits |= printer_bits::Selected;
  if (!(portStatus & 0x08)) bits |= printer_bits::IoError;
  return bits;
}

namespace {

using Clock = std::chrono::steady_clock;

std::string lpt(int port) { return "LPT" + std::to_string(port); }

PrinterStatus notReady(std::uint8_t bits, std::string why) { return {bits, std::move(why)}; }

// The first match wins, so a printer that reports both an error and missing paper is described by
// the paper, which the user can put right.
std::string describeBits(std::uint8_t bits) {
  if (bits & printer_bits::OutOfPaper) return "is out of paper";
  if (bits & printer_bits::IoError) return "reports an error";
  if (!(bits & printer_bits::Selected)) return "is off-line";
  if (!(bits & printer_bits::NotBusy)) return "is busy";
  return "is not ready";
}

// Answers of the targets that may take long to ask, kept by a worker thread of their own so
// that a query never waits on a hung device or print service.
class SlowTargets {
 public:
  static SlowTargets& instance() {
    // Never destroyed: the worker may still be inside a call when the program ends.
    static SlowTargets* const targets = new SlowTargets;
    return *targets;
  }

  // `refresh`: how old an answer may be before the target is asked again.
  PrinterStatus get(const std::string& key, std::function<PrinterStatus()> ask,
                    std::chrono::milliseconds refresh = kRefresh) {
    std::unique_lock lock(mutex_);
    if (!started_) {
      std::thread([this] { work(); }).detach();
      started_ = true;
    }
    Entry& e = entries_[key];
    if (!e.ask) e.ask = std::move(ask);
    const auto now = Clock::now();
    if (!e.queued && (!e.answer || now - e.answeredAt > refresh)) {
      e.queued = true;
      e.askedAt = now;
      queue_.push_back(key);
      wake_.notify_all();
    }
    if (!e.answer) {
      answered_.wait_for(lock, kFirstAnswer, [&] { return e.answer.has_value(); });
      if (!e.answer) return notReady(printer_bits::Absent, "no answer yet from " + key + ".");
    }
    // An answer the worker has not renewed for long says nothing about the printer now.
    if (e.queued && now - e.askedAt > kStale + refresh)
      return notReady(printer_bits::Absent, "no answer from " + key + " for " +
                                                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - e.askedAt).count()) +
                                                " seconds.");
    return *e.answer;
  }

 private:
  static constexpr auto kRefresh = std::chrono::milliseconds(200);
 public:
  // A network printer or print queue: one connection per target every 2 seconds at most.
  static constexpr auto kConnectionRefresh = std::chrono::milliseconds(2000);
 private:
  static constexpr auto kFirstAnswer = std::chrono::milliseconds(500);
  static constexpr auto kStale = std::chrono::seconds(2);

  struct Entry {
    std::function<PrinterStatus()> ask;
    std::optional<PrinterStatus> answer;
    Clock::time_point answeredAt;
    Clock::time_point askedAt;
    bool queued = false;
  };

  // Takes one question at a time in the order of queueing, so a slow target delays the ones behind
  // it. The lock is held except while a target is asked, which lets queries go on meanwhile.
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !queue_.empty(); });
      // A copy, because pop_front destroys the string in the queue.
      const std::string key = queue_.front();
      queue_.pop_front();
      auto ask = entries_[key].ask;
      lock.unlock();
      PrinterStatus answer = ask();
      lock.lock();
      Entry& e = entries_[key];
      e.answer = std::move(answer);
      e.answeredAt = Clock::now();
      // Cleared in the same locked step that stores the answer, so get never sees a finished
      // question without its answer.
      e.queued = false;
      // Callers waiting for different keys share this condition variable; waking only one could
      // wake the wrong one.
      answered_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable answered_;
  std::deque<std::string> queue_;
  std::map<std::string, Entry> entries_;
  bool started_ = false;
};

// Asks the status register of a printer device; a device without one (not a printer port)
// counts as ready once it can be opened for writing.
PrinterStatus askDevice(const std::string& path, int port, bool usb) {
  // O_NONBLOCK keeps the open from waiting for a device such as a serial line without a carrier,
  // and O_NOCTTY keeps a terminal from becoming the program's controlling terminal.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // Selected without NotBusy: the printer is there, but something else holds it.
    if (err == EBUSY) return notReady(printer_bits::Selected, "the printer " + path + " is busy.");
    if (err == EACCES || err == EPERM)
      return notReady(printer_bits::Absent,
                      "no permission to write to " + path + " (join the group that owns it).");
    return notReady(printer_bits::Absent, "cannot open the printer " + path + " of " + lpt(port) + " (" +
                                              std::strerror(err) + ").");
  }
  int raw = 0;
  const int rc = ::ioctl(fd, LPGETSTATUS, &raw);
  // Saved before close can change errno; it has a meaning only when rc is negative.
  const int err = errno;
  ::close(fd);
  if (rc < 0) {
    if (err == ENOTTY || err == EINVAL) return {printer_bits::Ready, {}};
    return notReady(printer_bits::Absent,
                    "cannot read the status of " + path + " (" + std::strerror(err) + ").");
  }
  // The USB driver hands over the printer's own status byte, whose bits differ from the parallel
  // port's lines, so each needs its own conversion.
  const std::uint8_t bits = usb ? statusFromUsbPort(raw) : statusFromParallelPort(raw);
  if (bits == printer_bits::Ready) return {bits, {}};
  return notReady(bits, "the printer " + path + " of " + lpt(port) + " " + describeBits(bits) + ".");
}

std::string notACharacterDevice(const std::string& path, int port) {
  return "the printer device " + path + " of " + lpt(port) +
         " is not a character device (a FIFO or a plain file is no printer); name the printer's device, "
         "such as /dev/usb/lp0, or spool:DIRECTORY to keep the jobs as files.";
}

// The checks with stat do not open the device, so they run in the caller's thread and report a
// missing or wrong file at once. Only a character device goes on to the worker.
PrinterStatus deviceStatus(const std::string& path, int port) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return notReady(printer_bits::Absent, "the printer device " + path + " of " + lpt(port) +
                                              " does not exist (is the printer connected and on?).");
  if (S_ISDIR(st.st_mode))
    return notReady(printer_bits::Absent, "the printer device " + path + " of " + lpt(port) + " is a directory.");
  // A FIFO would hold a run until something reads it, and a plain file only collects jobs:
  // neither is a printer.
  if (!S_ISCHR(st.st_mode))
    return notReady(printer_bits::Absent, notACharacterDevice(path, port));
  // Asked by the worker: a USB printer answers through a control transfer that a hung printer
  // can hold for seconds, and a parallel port may be held by another driver.
  const bool usb = path.starts_with("/dev/usb/");
  // The port is part of the key, so two ports mapped to one device have separate entries and each
  // message names the right port.
  return SlowTargets::instance().get("the printer " + path + " of " + lpt(port),
                                     [path, port, usb] { return askDevice(path, port, usb); });
}

const CupsLibrary& cups() { return CupsLibrary::get(); }

// The worker's own connection to the scheduler, with time-outs, so that a scheduler that
// stops answering holds the worker for seconds, not for ever. Used by the worker thread only.
http_t* schedulerHttp = nullptr;
// The server that schedulerHttp was opened for; a different name in the settings makes
// schedulerConnection connect anew.
std::string schedulerName;

void dropSchedulerConnection() {
  if (schedulerHttp != nullptr) cups().httpClose(schedulerHttp);
  schedulerHttp = nullptr;
}

http_t* schedulerConnection() {
  cups().cupsSetServer(nullptr);  // read the scheduler's address afresh (CUPS_SERVER, client.conf)
  const std::string server = cups().cupsServer();
  if (schedulerHttp != nullptr && server != schedulerName) dropSchedulerConnection();
  if (schedulerHttp == nullptr) {
    schedulerHttp =
        cups().httpConnect2(server.c_str(), cups().ippPort(), nullptr, AF_UNSPEC, cups().cupsEncryption(), 1, 2000, nullptr);
    if (schedulerHttp != nullptr) cups().httpSetTimeout(schedulerHttp, 3.0, nullptr, nullptr);
    schedulerName = server;
  }
  return schedulerHttp;
}

PrinterStatus askQueue(const std::string& queue, int port) {
  if (!cups().error.empty()) {
    return notReady(printer_bits::Absent, cups().error + ": the print queue '" + queue + "' of " + lpt(port) +
                                              " cannot be asked about.");
  }
  char uri[HTTP_MAX_URI];
  cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                   queue.c_str());
  ipp_t* request = cups().ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  static const char* const wanted[] = {"printer-state", "printer-is-accepting-jobs"};
  cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
  http_t* http = schedulerConnection();
  if (http == nullptr) {
    cups().ippDelete(request);
    return notReady(printer_bits::Absent, "cannot reach the print service for the print queue '" + queue +
                                              "' of " + lpt(port) + " (" + printableText(cups().cupsLastErrorString()) + ").");
  }
  ipp_t* response = cups().cupsDoRequest(http, request, "/");
  const ipp_status_t rc = cups().cupsLastError();
  const std::string name = "the print queue '" + queue + "' of " + lpt(port);
  if (response == nullptr || rc > IPP_STATUS_OK_EVENTS_COMPLETE) {
    cups().ippDelete(response);
    if (response == nullptr) dropSchedulerConnection();
    if (rc == IPP_STATUS_ERROR_NOT_FOUND) return notReady(printer_bits::Absent, name + " does not exist.");
    return notReady(printer_bits::Absent,
                    "cannot ask the print service about " + name + " (" + printableText(cups().cupsLastErrorString()) + ").");
  }
  ipp_attribute_t* state = cups().ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
  ipp_attribute_t* accepting = cups().ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  const bool stopped = state != nullptr && cups().ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
  const bool refuses = accepting != nullptr && !cups().ippGetBoolean(accepting, 0);
  cups().ippDelete(response);
  if (stopped) return notReady(printer_bits::NotBusy, name + " is disabled (cupsenable starts it).");
  if (refuses)
    return notReady(printer_bits::NotBusy | printer_bits::IoError,
                    name + " does not accept jobs (cupsaccept opens it).");
  return {printer_bits::Ready, {}};
}

PrinterStatus spoolStatus(const std::string& dosDir, int port) {
  // Trailing slashes are cut off so that the search for the last slash below finds the parent;
  // "/a/b/" would otherwise yield "/a/b", the directory itself.
  std::string dir = hostPath(dosDir);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode))
      return notReady(printer_bits::Absent, "the spool directory " + dosDir + " of " + lpt(port) + " is not a directory.");
    // Making a file in a directory needs both write and search permission.
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
      return notReady(printer_bits::Absent, "the spool directory " + dosDir + " of " + lpt(port) + " is not writable.");
    return {printer_bits::Ready, {}};
  }
  // The sender creates a missing spool directory.
  const std::size_t slash = dir.rfind('/');
  // For "/spool" the slash is at 0 and the cut would leave an empty string, so the root is named
  // outright. Only the last directory may be missing: without its parent the access check fails.
  const std::string parent = slash == 0 ? "/" : dir.substr(0, slash);
  if (slash != std::string::npos && ::access(parent.c_str(), W_OK | X_OK) == 0) return {printer_bits::Ready, {}};
  return notReady(printer_bits::Absent,
                  "the spool directory " + dosDir + " of " + lpt(port) + " does not exist and cannot be created.");
}

// A network printer asked through its raw port: "@PJL INFO STATUS" inside a PJL job, answered by
// lines such as CODE=10001, DISPLAY="READY" and ONLINE=TRUE and a form feed. Every step has a
// time-out, so a printer that does not answer counts as not ready with the reason.
constexpr int kConnectMs = 2000;
// One limit for sending the request and reading the whole answer, not for each step.
constexpr int kAnswerMs = 3000;

// Waits for `events` on `fd` until `deadline`; false on time-out or error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  // The time left is worked out afresh in each round, so signals that interrupt poll cannot
  // stretch the wait past the deadline.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) continue;
    // A hang-up counts as an event, so that the caller's next call on the socket finds out what
    // happened.
    return rc > 0 && (p.revents & (events | POLLHUP)) != 0;
  }
}

// The value after KEY= on a line of a PJL answer, quotes taken off; empty when missing.
std::string pjlValue(const std::string& answer, const std::string& key) {
  for (std::size_t at = answer.find(key + "="); at != std::string::npos; at = answer.find(key + "=", at + 1)) {
    // The key must start a line: in "XCODE=1" the text "CODE=" is passed over and the search goes
    // on.
    if (at != 0 && answer[at - 1] != '\n' && answer[at - 1] != '\r') continue;
    std::size_t from = at + key.size() + 1;
    std::size_t to = answer.find_first_of("\r\n", from);
    std::string value = answer.substr(from, to == std::string::npos ? std::string::npos : to - from);
    // The length check keeps a lone quote from being taken as a pair.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

PrinterStatus pjlStatus(const std::string& answer, const std::string& name) {
  const std::string code = pjlValue(answer, "CODE");
  const std::string display = pjlValue(answer, "DISPLAY");
  const std::string online = pjlValue(answer, "ONLINE");
  if (code.empty()) return notReady(printer_bits::Absent, name + " gave no status code in its answer to PJL INFO STATUS.");
  int number = 0;
  for (const char c : code) number = c >= '0' && c <= '9' && number < 100000 ? number * 10 + (c - '0') : number;
  const bool onLine = online.empty() || online == "TRUE";
  // Codes 10000 to 10999 are the printer's ordinary states (ready, printing, toner low ...).
  if (onLine && number / 1000 == 10) return {printer_bits::Ready, {}};
  std::uint8_t bits = printer_bits::NotBusy | printer_bits::IoError;
  if (!onLine) bits = printer_bits::NotBusy;
  if (number / 1000 == 41) bits = printer_bits::NotBusy | printer_bits::Selected | printer_bits::OutOfPaper;
  std::string why = name + (onLine ? " is not ready" : " is off-line");
  // The display text is the printer's: it must not reach a terminal with its control bytes.
  const std::string shown = printableText(display);
  why += shown.empty() ? " (status code " + printableText(code) + ")." : "; its display says: " + shown;
  return notReady(bits, why);
}

PrinterStatus askSocket(const std::string& host, int port, int lptPort) {
  const std::string name = "the printer " + socketName(host, port) + " of " + lpt(lptPort);
  TcpConnectLimits limits;
  limits.perAddress = std::chrono::milliseconds(kConnectMs);
  limits.overall = Clock::now() + limits.perAddress;
  const TcpConnection connection = connectTcp(host, port, limits);
  if (!connection.lookupError.empty()) {
    return notReady(printer_bits::Absent, "cannot find " + name + " (" + connection.lookupError + ").");
  }
  const int fd = connection.fd;
  if (fd < 0) return notReady(printer_bits::Absent, "cannot reach " + name + " (" + connection.failure + ").");
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close{fd};
  const std::string request = "\x1b%-12345X@PJL\r\n@PJL INFO STATUS\r\n\x1b%-12345X";
  const auto answerBy = Clock::now() + std::chrono::milliseconds(kAnswerMs);
  for (std::size_t sent = 0; sent < request.size();) {
    if (!waitFor(fd, POLLOUT, answerBy)) return notReady(printer_bits::Absent, name + " does not take the status request.");
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return notReady(printer_bits::Absent, "cannot ask " + name + " (" + std::strerror(errno) + ").");
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buf[512];
  while (answer.find('\f') == std::string::npos && answer.size() < 8192) {
    if (!waitFor(fd, POLLIN, answerBy)) {
      return notReady(printer_bits::Absent, name + " did not answer the status request (PJL INFO STATUS) within " +
                                                std::to_string(kAnswerMs / 1000) + " seconds.");
    }
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  if (answer.find("INFO STATUS") == std::string::npos) {
    return notReady(printer_bits::Absent, name + " does not answer PJL INFO STATUS (is it a PCL printer's raw port?).");
  }
  return pjlStatus(answer, name);
}

// The map, read again only when its file changes.
struct MapCache {
  std::mutex mutex;
  std::string path;
  bool exists = false;
  struct timespec mtime {};
  off_t size = -1;
  ino_t inode = 0;
  dev_t device = 0;
  std::optional<PrinterMap> map;
};

// Returns a copy, so the caller can use the map after the lock is released. A missing file is
// cached as well, until one appears.
PrinterMap currentMap() {
  static MapCache cache;
  std::lock_guard lock(cache.mutex);
  const std::string path = hostPath(kPrinterMapPath);
  struct stat st {};
  // Taken before the map is loaded: if the file changes in between, the old stamp is stored with
  // the new text, and the next call sees a difference and loads again.
  const bool exists = ::stat(path.c_str(), &st) == 0;
  // Device and inode also reveal a file that was replaced by another of the same size and time.
  const bool same = cache.map && cache.path == path && cache.exists == exists &&
                    (!exists || (st.st_mtim.tv_sec == cache.mtime.tv_sec && st.st_mtim.tv_nsec == cache.mtime.tv_nsec &&
                                 st.st_size == cache.size && st.st_ino == cache.inode && st.st_dev == cache.device));
  if (!same) {
    cache.map = loadPrinterMap();
    cache.path = path;
    cache.exists = exists;
    if (exists) {
      cache.mtime = st.st_mtim;
      cache.size = st.st_size;
      cache.inode = st.st_ino;
      cache.device = st.st_dev;
    }
  }
  return *cache.map;
}

}  // namespace

PrinterStatus queryPrinterStatus(int port) {
  if (port < 1 || port > kPrinterPorts)
    return notReady(printer_bits::Absent, "the printer port is set to " + std::to_string(port) +
                                              "; set a port from 1 to 9 in the settings.");
  const PrinterMap map = currentMap();
  if (!map.present) {
    // No map: the usual devices of this port.
    const std::string n = std::to_string(port - 1);
    for (const std::string& dev : {"/dev/usb/lp" + n, "/dev/lp" + n}) {
      struct stat st {};
      if (::stat(dev.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) return deviceStatus(dev, port);
    }
    return notReady(printer_bits::Absent, "no printer map " + std::string(kPrinterMapPath) +
                                              " and no printer device (/dev/usb/lp" + n + ", /dev/lp" + n +
                                              ") for " + lpt(port) + ".");
  }
  if (!map.problem.empty()) return notReady(printer_bits::Absent, map.problem);
  const auto& target = map.port(port);
  if (!target)
    return notReady(printer_bits::Absent,
                    std::string(kPrinterMapPath) + " does not name a printer for " + lpt(port) + ".");
  if (target->noStatus && target->kind != PrinterTargetKind::Offline) return {printer_bits::Ready, {}};
  switch (target->kind) {
    case PrinterTargetKind::Offline:
      return notReady(printer_bits::NotBusy | printer_bits::IoError,
                      lpt(port) + " is set to 'offline' in " + std::string(kPrinterMapPath) + ".");
    case PrinterTargetKind::Spool:
      return spoolStatus(target->value, port);
    case PrinterTargetKind::Device:
      return deviceStatus(target->value, port);
    case PrinterTargetKind::Socket: {
      const std::string host = target->value;
      const int tcp = target->port;
      return SlowTargets::instance().get("the printer " + socketName(host, tcp) + " of " + lpt(port),
                                         [host, tcp, port] { return askSocket(host, tcp, port); },
                                         SlowTargets::kConnectionRefresh);
    }
    case PrinterTargetKind::Cups: {
      const std::string queue = target->value;
      return SlowTargets::instance().get("the print queue '" + queue + "' of " + lpt(port),
                                        [queue, port] { return askQueue(queue, port); },
                                        SlowTargets::kConnectionRefresh);
    }
  }
  return notReady(printer_bits::Absent, "unknown printer target.");
}

std::string printerStatusNote(int port) {
  if (port < 1 || port > kPrinterPorts) return {};
  const PrinterMap map = currentMap();
  if (!map.usable() || !map.port(port) || !map.port(port)->noStatus) return {};
  return lpt(port) + " answers no status query ('nostatus' in " + std::string(kPrinterMapPath) +
         "): it is taken as ready; look at the printer itself.";
}

}  // namespace talvorin
