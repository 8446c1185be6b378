#include "printer/sender.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "base/outside_text.hpp"
#include "base/paths.hpp"
#include "printer/send_steps.hpp"

namespace talvorin {

using send_steps::Clock;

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

using send_steps::number;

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


namespace send_steps {

std::size_t number(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

std::string lpt(int port) { return "LPT" + std::to_string(port); }

std::string tookOf(std::size_t taken, std::size_t total) {
  return "took " + groupedBytes(taken) + " of " + groupedBytes(total) + " bytes";
}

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

}  // namespace send_steps

SendReport sendToTarget(const PrinterTarget& target, int port, std::string_view stream, const SendOptions& options) {
  using namespace send_steps;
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
