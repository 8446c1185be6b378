#include "printer/send_command.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "base/outside_text.hpp"
#include "base/paths.hpp"
#include "printer/job_stream.hpp"
#include "printer/printer_map.hpp"
#include "printer/sender.hpp"

namespace talvorin {
namespace {

std::atomic<bool> gStop{false};

extern "C" void onStopSignal(int) { gStop = true; }

constexpr const char* kErrorFile = "VELDRANE/DATA/LOADPCL.ERR";

void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

int envSeconds(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  int n = 0;
  for (const char* p = v; *p; ++p) {
    if (*p < '0' || *p > '9' || n > 100000) return fallback;
    n = n * 10 + (*p - '0');
  }
  return n == 0 ? fallback : n;
}

bool readWhole(const std::string& path, std::string& bytes, std::string& error, const std::string& shown) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ENOENT ? "the job file " + shown + " is missing; start a print run first."
                            : "cannot read the job file " + shown + " (check its permissions).";
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      error = "cannot read the job file " + shown + " (" + std::strerror(errno) + ").";
      return false;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

class Sender {
 public:
  Sender(bool reset) : me_(reset ? "CLEARPRT.BAT" : "LOADPCL.BAT") {
    if (const char* fd = std::getenv("TALVORIN_STATUS_FD")) {
      const int n = std::atoi(fd);
      if (n > 2 && ::fcntl(n, F_GETFD) >= 0) status_ = n;
    }
  }

  void say(const std::string& text) const { writeAll(2, me_ + ": " + printableText(text) + "\n"); }
  void status(const std::string& bytes) const {
    if (status_ >= 0) writeAll(status_, bytes);
  }

  // A failure before or during the send: told, kept for the program, on the status channel.
  int fail(const std::string& why, int exitStatus = 1, const SendReport* report = nullptr) const {
    say(why);
    const std::size_t taken = report ? report->taken : 0;
    if (taken == 0) say("nothing was sent to the printer.");
    if (errorFileReady_) {
      const int fd = ::open(kErrorFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd >= 0) {
        writeAll(fd, printableText(why) + "\n");
        ::close(fd);
      }
    }
    SendReport r = report ? *report : SendReport{};
    if (!report) r.message = why;
    status(finalStatus(r));
    return exitStatus;
  }

  bool errorFileReady_ = false;

 private:
  std::string me_;
  int status_ = -1;
};

}  // namespace

namespace {

// The printer of LPTn: as the printer map names it or, without a map, the usual device of the
// port where one is there; none, with the problem, for a port without one or set offline.
std::optional<PrinterTarget> targetOfPort(int port, std::string& problem) {
  const std::string lpt = "LPT" + std::to_string(port);
  const PrinterMap map = loadPrinterMap();
  std::optional<PrinterTarget> target;
  if (!map.present) {
    const std::string n = std::to_string(port - 1);
    for (const std::string& dev : {"/dev/usb/lp" + n, "/dev/lp" + n}) {
      struct stat d {};
      if (::stat(dev.c_str(), &d) == 0 && S_ISCHR(d.st_mode)) {
        target = PrinterTarget{PrinterTargetKind::Device, dev};
        break;
      }
    }
    if (!target) {
      problem = "no " + std::string(kPrinterMapPath) + " and no printer device (/dev/usb/lp" + n + ", /dev/lp" + n +
                ") for " + lpt + ".";
      return std::nullopt;
    }
  } else if (!map.problem.empty()) {
    problem = map.problem;
    return std::nullopt;
  } else if (!map.port(port)) {
    problem = std::string(kPrinterMapPath) + " does not name a printer for " + lpt + ".";
    return std::nullopt;
  } else {
    target = map.port(port);
  }
  if (target->kind == PrinterTargetKind::Offline) {
    problem = lpt + " is set to 'offline' in " + std::string(kPrinterMapPath) + ".";
    return std::nullopt;
  }
  return target;
}

// The bytes to send: the printer reset alone, or the run's three job files behind the printer
// set-up, each read whole; false, with the problem, when one cannot be read.
bool streamToSend(bool reset, std::string& stream, std::string& problem) {
  if (reset) {
    stream = kPrinterReset;
    return true;
  }
  std::string files[3];
  const char* names[3] = {"VELDRANE/DATA/COPIES.TXT", "VELDRANE/DATA/PCLPRINT.TXT", "VELDRANE/DATA/PCLVERSE.TXT"};
  for (int i = 0; i < 3; ++i) {
    if (!readWhole(hostPath(names[i]), files[i], problem, names[i])) return false;
  }
  stream = runStream(files[0], files[1], files[2]);
  return true;
}

}  // namespace

int sendCommandMain(int argc, char** argv) {
  int first = 1;
  const bool reset = argc > 1 && std::string_view(argv[1]) == "--reset";
  if (reset) ++first;
  Sender sender(reset);
  struct stat st {};
  if (::stat("VELDRANE/DATA", &st) != 0 || !S_ISDIR(st.st_mode)) {
    char cwd[4096];
    const std::string here = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
    return sender.fail("no VELDRANE/DATA directory in " + here +
                       "; run the sender from the installation's drive root (LOADPCL.BAT does).");
  }
  {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) setDriveRoot(cwd);
  }
  ::unlink(kErrorFile);
  sender.errorFileReady_ = true;
  const char* me = reset ? "CLEARPRT.BAT" : "LOADPCL.BAT";
  if (argc - first != 1) return sender.fail(std::string("usage: ") + me + " PORT   (PORT = printer port number, 1 to 9)", 2);
  const std::string portText = argv[first];
  if (portText.size() != 1 || portText[0] < '1' || portText[0] > '9')
    return sender.fail("the printer port must be a number from 1 to 9, not '" + portText + "'.", 2);
  const int port = portText[0] - '0';

  std::string problem;
  const std::optional<PrinterTarget> target = targetOfPort(port, problem);
  if (!target) return sender.fail(problem);

  // Every file must be there before anything goes out.
  std::string stream;
  if (!streamToSend(reset, stream, problem)) return sender.fail(problem);

  SendOptions options;
  options.stallSeconds = envSeconds("LOADPCL_TIMEOUT", 120);
  options.confirmSeconds = envSeconds("LOADPCL_CONFIRM", 20);
  options.stop = &gStop;
  options.jobName = "TALVORIN-" + std::to_string(::getpid()) + "-" + std::to_string(std::time(nullptr));
  options.progress = [&](std::size_t taken, std::size_t) { sender.status("taken " + std::to_string(taken) + "\n"); };
  const bool wrap = target->pjl && (target->kind == PrinterTargetKind::Device || target->kind == PrinterTargetKind::Socket);
  if (wrap) stream = pjlWrapped(stream, options.jobName);

  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  sigemptyset(&stop.sa_mask);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &stop, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  sender.status("total " + std::to_string(stream.size()) + "\n");
  const SendReport report = sendToTarget(*target, port, stream, options);
  if (report.outcome != SendOutcome::Sent) return sender.fail(report.message, 1, &report);
  std::string done = "sent to " + report.where + ".";
  if (report.sheetsReported >= 0) {
    done += " The printer reports " + std::to_string(report.sheetsReported) + " pages printed.";
  } else if (report.confirmationAsked) {
    done += " The printer did not confirm the job's end.";
  }
  sender.say(done);
  if (!report.message.empty()) sender.say(report.message);
  sender.status(finalStatus(report));
  return 0;
}

}  // namespace talvorin
