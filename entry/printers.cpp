// The Printers screen of the records program: what each port LPT1..LPT9 prints to, with the
// printer's status as it is now, chosen from the printers this computer offers (its devices,
// the CUPS queues, a network printer, a spool folder) and written into the printer map with the
// map's comments kept; and a test sheet for a port.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "entry/look.hpp"
#include "entry/screens.hpp"
#include "printer/printer_map.hpp"
#include "printer/printer_setup.hpp"
#include "printer/printer_status.hpp"
#include "printer/sender.hpp"
#include "screen/keys.hpp"
#include "screen/screen.hpp"

namespace talvorin {

namespace {

using namespace entry;

constexpr int kFirstRow = 5;  // LPT1's row
constexpr Attr kHeadAttr = 0x30;

// One line of text typed in a pop-up, starting from `initial`; nullopt for Esc.
std::optional<std::string> askLine(std::string_view title, std::string_view label, std::string_view initial) {
  static Text<48> value;
  value = initial;
  return askTypedLine(title, label, {"[ENTER] Take it  [ESC] Back"}, value.ref(), 64);
}

// Picks one of `options`, or types another value; nullopt for Esc.
std::optional<std::string> pickOrType(std::string_view title, const std::string& question,
                                      const std::vector<std::string>& options, std::string_view typeLabel,
                                      std::string_view typeInitial) {
  std::vector<std::string> items = options;
  items.push_back("Another one: type it");
  const int picked = askChoice(title, {question}, items);
  if (picked == 0) return std::nullopt;
  if (picked <= static_cast<int>(options.size())) return options[static_cast<std::size_t>(picked - 1)];
  return askLine(title, typeLabel, typeInitial);
}

std::string portName(int port) { return "LPT" + std::to_string(port); }

class PrintersScreen {
 public:
  void run();

 private:
  void readMap();
  void showRows();
  void showStatus();
  void showDetail();
  void change(int port);
  void remove(int port);
  void testSheet(int port);
  void save(int port, const std::optional<PrinterTarget>& target);
  std::optional<PrinterTarget> chooseTarget(int port);

  Window w_{kScreenAttr};
  int list_ = 0;
  std::string text_;  // the map as stored
  PrinterMap map_;
  std::chrono::steady_clock::time_point lastStatus_{};
};

void PrintersScreen::readMap() {
  std::string problem;
  text_ = readPrinterMapText(problem).value_or(std::string());
  map_ = text_.empty() ? PrinterMap{} : parsePrinterMap(text_);
  if (!problem.empty()) showMessage(problem, true);
  else if (!map_.problem.empty()) showMessage(shortened(map_.problem + "; fix that line or set the port again", 78), true);
}

void PrintersScreen::showRows() {
  for (int port = 1; port <= kPrinterPorts; ++port) {
    const auto& target = map_.usable() || map_.present ? map_.port(port) : std::optional<PrinterTarget>{};
    const std::string what = target ? printerTargetText(*target) : "(not in the map: nothing is sent)";
    ShowText(kFirstRow + port - 1, 3, padded(portName(port) + "  " + shortened(what, 44), 51));
  }
  showStatus();
}

void PrintersScreen::showStatus() {
  lastStatus_ = std::chrono::steady_clock::now();
  for (int port = 1; port <= kPrinterPorts; ++port) {
    std::string status;
    const auto& target = map_.port(port);
    if (!target) {
      status = "-";
    } else if (target->kind == PrinterTargetKind::Offline) {
      status = "Offline";
    } else {
      const PrinterStatus s = queryPrinterStatus(port);
      status = s.ready() ? "Ready" : "Not ready (see below)";
    }
    ShowText(kFirstRow + port - 1, 55, padded(status, 24));
  }
  showDetail();
}

// Why the port under the bar is not ready, in full, on the two rows below the list.
void PrintersScreen::showDetail() {
  const int port = std::clamp(ListRow(list_), 1, kPrinterPorts);
  std::string detail;
  const auto& target = map_.port(port);
  if (target && target->kind != PrinterTargetKind::Offline) {
    const PrinterStatus s = queryPrinterStatus(port);
    if (!s.ready()) detail = portName(port) + ": " + (s.problem.empty() ? "not ready" : s.problem);
  }
  std::string first = detail, second;
  if (detail.size() > 76) {
    const std::size_t cut = detail.rfind(' ', 76);
    const std::size_t at = cut == std::string::npos || cut == 0 ? 76 : cut;
    first = detail.substr(0, at);
    second = shortened(std::string_view(detail).substr(at + (at == cut ? 1 : 0)), 76);
  }
  ShowText(14, 3, padded(first, 76));
  ShowText(15, 3, padded(second, 76));
}

std::optional<PrinterTarget> PrintersScreen::chooseTarget(int port) {
  const std::string title = portName(port);
  const auto& old = map_.port(port);
  const std::vector<std::string> kinds = {"A printer on this computer (USB or parallel)", "A CUPS print queue",
                                          "A network printer (its host name or address)",
                                          "A spool folder (each job kept as a file)", "Offline (nothing is sent)"};
  int initial = 1;
  if (old) initial = 1 + static_cast<int>(old->kind);
  const int kind = askChoice(title, {"What does " + title + " print to?"}, kinds, initial);
  if (kind == 0) return std::nullopt;
  PrinterTarget target;
  target.kind = static_cast<PrinterTargetKind>(kind - 1);
  const bool sameKind = old && old->kind == target.kind;
  switch (target.kind) {
    case PrinterTargetKind::Device: {
      const auto path = pickOrType(title, "Which device?", printerDevices(), "Device:",
                                   sameKind ? old->value : "/dev/usb/lp0");
      if (!path) return std::nullopt;
      target.value = *path;
      break;
    }
    case PrinterTargetKind::Cups: {
      const std::vector<std::string> queues = cupsQueues();
      if (queues.empty()) showMessage("The CUPS server lists no print queue: type the queue's name, or add the printer to CUPS first");
      const auto queue = pickOrType(title, "Which print queue?", queues, "Queue:", sameKind ? old->value : "");
      if (!queue) return std::nullopt;
      target.value = *queue;
      break;
    }
    case PrinterTargetKind::Socket: {
      const auto host = askLine(title, "Host name or address:", sameKind ? old->value : "");
      if (!host) return std::nullopt;
      const auto portText =
          askLine(title, "Port (9100 for most printers):", std::to_string(sameKind ? old->port : kRawPrintPort));
      if (!portText) return std::nullopt;
      target.value = *host;
      try {
        target.port = std::stoi(*portText);
      } catch (const std::exception&) {
        target.port = -1;
      }
      break;
    }
    case PrinterTargetKind::Spool: {
      const auto dir = askLine(title, "Folder:", sameKind ? old->value : "\\VELDRANE\\SPOOL\\");
      if (!dir) return std::nullopt;
      target.value = *dir;
      break;
    }
    case PrinterTargetKind::Offline: break;
  }
  if (target.kind == PrinterTargetKind::Device || target.kind == PrinterTargetKind::Socket) {
    const int pjl = askChoice(title,
                              {"Ask the printer to report the sheets it printed (PJL)?",
                               "Most network and USB laser printers can; the print log then holds its count."},
                              {"Yes", "No"}, sameKind && !old->pjl ? 2 : 1);
    if (pjl == 0) return std::nullopt;
    target.pjl = pjl == 1;
    target.noStatus = sameKind && old->noStatus;
  }
  return target;
}

void PrintersScreen::save(int port, const std::optional<PrinterTarget>& target) {
  const std::string text = printerMapWithPort(text_, port, target);
  const PrinterMap checked = parsePrinterMap(text);
  if (!checked.problem.empty()) {
    showMessage(shortened("Not saved: " + checked.problem, 78), true);
    return;
  }
  const std::string problem = writePrinterMap(text);
  if (!problem.empty()) {
    showMessage(shortened(problem, 78), true);
    return;
  }
  readMap();
  showRows();
  showMessage(target ? portName(port) + " now prints to " + shortened(printerTargetText(*target), 40)
                     : portName(port) + " is no longer in the printer map");
}

void PrintersScreen::change(int port) {
  if (const auto target = chooseTarget(port)) save(port, target);
}

void PrintersScreen::remove(int port) {
  if (!map_.port(port)) return;
  const int answer = askChoice(portName(port), {"Take " + portName(port) + " out of the printer map?"},
                               {"Keep it", "Take it out"});
  if (answer == 2) save(port, std::nullopt);
}

void PrintersScreen::testSheet(int port) {
  const auto& target = map_.port(port);
  if (!target) {
    showMessage(portName(port) + " is not in the printer map: [ENTER] sets it up first", true);
    return;
  }
  showMessage("Sending a test sheet to " + portName(port) + "...");
  ShowNow();
  const std::time_t now = std::time(nullptr);
  char when[32] = "";
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", std::localtime(&now));
  SendOptions options;
  options.stallSeconds = 15;
  options.confirmSeconds = 5;
  options.jobName = "TESTSHEET";
  std::string sheet = printerTestSheet(port, *target, when);
  if (target->pjl) sheet = pjlWrapped(sheet, options.jobName);
  const SendReport report = sendToTarget(*target, port, sheet, options);
  if (report.outcome == SendOutcome::Sent) {
    showMessage(shortened("Test sheet sent to " + report.where, 78));
  } else {
    showMessage(shortened("Test sheet not printed: " + report.message, 78), true);
  }
  showStatus();
}

void PrintersScreen::run() {
  fullScreen(w_, "PRINTERS", "[ENTER]Change  [F5]Test Sheet  [DEL]Take Out  [ESC]Back");
  w_.paint(3, 1, 1, 80, kHeadAttr);
  w_.text(3, 3, padded("Port  Prints to", 52) + "Status", kHeadAttr);
  w_.text(16, 3, "Each port's printer is kept in VELDRANE\\PRINTERS.CFG, with its comments;", kMessageAttr);
  w_.text(17, 3, "the print program sends to the port the settings name (LPT1 unless changed).", kMessageAttr);
  w_.text(19, 3, "A spool folder keeps each job as a file: a way to try the program out.", kMessageAttr);
  const int start = w_.step(1, 1);
  list_ = w_.list(kFirstRow, 2, kPrinterPorts, 78, kScreenAttr, kBarAttr);
  ScopedScreen shown(w_);
  HideCursor();
  AlertKey(key::CtrlEsc);
  readMap();
  showRows();
  RegisterIdle(
      [this] {
        if (std::chrono::steady_clock::now() - lastStatus_ >= std::chrono::seconds(2)) showStatus();
        else showDetail();
      },
      0.33);
  for (;;) {
    SelectField(list_);
    if (AcceptField() == Accepted::Alert) return;
    if (CurrentField() == start) return;
    if (CurrentField() != list_) continue;
    const int port = ListRow(list_);
    const int k = KeyCode();
    if (k == key::Escape) return;
    if (k == key::Enter) change(port);
    else if (k == key::F5) testSheet(port);
    else if (k == key::Del) remove(port);
    else if (k == key::Up && port == 1) continue;
    else if (k == key::Down && port == kPrinterPorts) continue;
  }
}

}  // namespace

void PRINTERS() {
  PrintersScreen screen;
  screen.run();
}

}  // namespace talvorin
