// The settings screen (record 1 of SYSTEM) and the titles screen (TITLES in title order).

#include <string>

#include "base/file_error.hpp"
#include "entry/record_screen.hpp"
#include "entry/screens.hpp"
#include "printer/printer_map.hpp"
#include "shell/records.hpp"

namespace talvorin {
namespace {

using namespace entry;

// A Y or N setting: y and n are taken too.
std::function<std::string(void*, std::string_view)> yesNo(Text<1> SysRecord::*member) {
  // Builds the `take` function of one flag. The captured member pointer says which field to set,
  // so one body serves all four flags. A refused text comes back as a message and leaves the
  // record as it was; an empty string means the value was stored.
  return [member](void* rec, std::string_view typed) {
    const std::string_view t = trimLeft(trimRight(typed));
    if (t.size() != 1 || (t[0] != 'Y' && t[0] != 'N' && t[0] != 'y' && t[0] != 'n')) {
      return std::string("Type Y (yes) or N (no)");
    }
    // Clearing bit 0x20 turns y (0x79) into Y (0x59) and leaves capitals alone. That holds only
    // because the test above lets nothing but these four letters through.
    static_cast<SysRecord*>(rec)->*member = std::string(1, static_cast<char>(t[0] & ~0x20));
    return std::string();
  };
}

// Says in words where a port's output goes. The checks run from the general to the particular:
// port out of range, no map, a map with a problem, port not in the map. Only after them is
// `target` known to hold something to read.
std::string portTarget(int port) {
  if (port < 1 || port > kPrinterPorts) return "LPT" + std::to_string(port) + " is not a printer port";
  const PrinterMap map = loadPrinterMap();
  const std::string lpt = "LPT" + std::to_string(port);
  if (!map.present) return lpt + ": no printer map (PRINTERS.CFG): the usual printer devices are tried";
  if (!map.problem.empty()) return lpt + ": the printer map is not used: " + map.problem;
  const auto& target = map.port(port);
  if (!target) return lpt + " is not in the printer map: nothing is printed there";
  switch (target->kind) {
    case PrinterTargetKind::Device: return lpt + " prints to the device " + target->value;
    case PrinterTargetKind::Cups: return lpt + " prints to the CUPS queue " + target->value;
    case PrinterTargetKind::Socket:
      return lpt + " prints to the network printer " + target->value + " port " + std::to_string(target->port);
    case PrinterTargetKind::Spool: return lpt + " saves each job in " + target->value;
    case PrinterTargetKind::Offline: return lpt + " is offline in the printer map";
  }
  return lpt;
}

// The port's place in the fields of settingsSpec, counted from 0: the funeral home is 0 and the
// four flags are 1 to 4. A field added or removed before the port must change this number too, or
// the live line takes another field's text for a port.
constexpr int kPortField = 5;

FormSpec settingsSpec() {
  FormSpec s;
  s.file = &SYSTEM;
  s.size = sizeof(SysRecord);
  s.title = "SETTINGS";
  s.keys = "[ESC]Back [F2]Save [UP]Prev";
  s.fields.push_back({"Funeral home", 2, "Text01", 1, 1, 4, 22, 30});
  struct Flag {
    const char* label;
    const char* name;
    Text<1> SysRecord::*member;
    const char* says;
  };
  const Flag flags[] = {
      {"Sound", "Sound", &SysRecord::Sound, "Y: the tone signals of a print run"},
      {"Colour display", "Color", &SysRecord::Color, "Y: colour, N: monochrome (read when a program starts)"},
      {"Page rule", "PageRule", &SysRecord::PageRule, "Y: a rule across each page of card texts"},
      {"Verse border", "VerseBorder", &SysRecord::VerseBorder, "Y: a border round the verse of the lower-card form"},
  };
  int row = 6;
  for (const Flag& f : flags) {
    FormField field{f.label, 2, f.name, 1, 1, row, 22, 1};
    field.take = yesNo(f.member);
    s.fields.push_back(field);
    s.labels.push_back({1, row, 25, f.says});
    ++row;
  }
  FormField port{"Printer port LPT", 2, "PrinterPort", 1, 1, 11, 22, 1};
  port.take = [](void* rec, std::string_view typed) {
    const std::string_view t = trimLeft(trimRight(typed));
    if (t.size() != 1 || t[0] < '1' || t[0] > '9') return std::string("The printer port is LPT1 to LPT9: type 1 to 9");
    static_cast<SysRecord*>(rec)->PrinterPort = static_cast<std::int16_t>(t[0] - '0');
    return std::string();
  };
  s.fields.push_back(port);
  // The unit the records program measures lines in (Flag08, which the print program does not
  // read): blank, as in files made before, is inches.
  FormField unit{"Measure in", 2, "Flag08", 1, 1, 12, 22, 1};
  unit.show = [](const void* rec) {
    const SysRecord& sys = *static_cast<const SysRecord*>(rec);
    return sys.Flag08 == "M" ? std::string("M") : std::string("I");
  };
  unit.take = [](void* rec, std::string_view typed) {
    const std::string_view t = trimLeft(trimRight(typed));
    if (t.size() != 1 || (t[0] != 'I' && t[0] != 'M' && t[0] != 'i' && t[0] != 'm')) {
      return std::string("Type I (inches) or M (millimetres)");
    }
    static_cast<SysRecord*>(rec)->Flag08 = std::string(1, static_cast<char>(t[0] & ~0x20));
    return std::string();
  };
  s.fields.push_back(unit);
  s.labels.push_back({1, 12, 25, "I: inches, M: millimetres, for the fit line"});
  s.labels.push_back({1, 13, 2, "Which printer a port stands for is written in \\VELDRANE\\PRINTERS.CFG."});
  s.describe = [](const void*) { return std::string("the settings"); };
  s.info = [](const void* rec) {
    const auto& sys = *static_cast<const SysRecord*>(rec);
    return "Last printed: " + (sys.LastName.blank() ? std::string("nobody yet") : quoted(sys.LastName.view())) +
           ", verse " + (sys.LastVerse.blank() ? std::string("none") : quoted(sys.LastVerse.view()));
  };
  s.live = [](const void* edited, int field, std::string_view typed) {
    if (field == kPortField) {
      const std::string_view t = trimLeft(trimRight(typed));
      return portTarget(t.size() == 1 ? t[0] - '0' : 0);
    }
    return portTarget(static_cast<const SysRecord*>(edited)->PrinterPort);
  };
  return s;
}

// Built on the first call and then kept, so the reference stays valid for later calls.
const FormSpec& settingsForm() {
  static const FormSpec desc = settingsSpec();
  return desc;
}

FormSpec titleSpec() {
  FormSpec s;
  s.file = &TITLES;
  s.size = sizeof(TitRecord);
  s.title = "TITLES";
  s.keys = "[ESC]Back [F2]Save";
  s.fields.push_back({"Title", 2, "Title", 1, 1, 4, 9, 50});
  s.uniqueKey = "title";
  s.describe = [](const void* rec) { return "the title " + quoted(static_cast<const TitRecord*>(rec)->Title.view()); };
  // Returns the objection as text, or an empty string when the title is filled in.
  s.check = [](const void* rec) {
    return static_cast<const TitRecord*>(rec)->Title.blank() ? std::string("The title is empty") : std::string();
  };
  return s;
}

const FormSpec& titleForm() {
  static const FormSpec desc = titleSpec();
  return desc;
}

ListSpec titleList() {
  ListSpec desc;
  desc.file = &TITLES;
  desc.title = "TITLES";
  desc.heading = "  Title";
  desc.keys = "[ESC]Back [ENTER]Edit [INS]New [F2]Copy [DEL]Delete [F3]Search";
  desc.rowText = [] { return "  " + std::string(TIT.Title.view()); };
  desc.words = [] { return std::string(TIT.Title.view()); };
  desc.actionKeys = {key::F2, key::F3, key::F7};
  return desc;
}

}  // namespace

void SETTINGS() {
  SysRecord original;
  // Stays 0 when record 1 can't be read, which makes the edit screen treat the settings as a new
  // record.
  std::int32_t recno = 0;
  SYSTEM.GetByNumber(1);
  if (LastErrorCode() == FileError::None) {
    original = SYS;
    recno = 1;
  } else {
    original.Sound = original.Color = original.PageRule = original.VerseBorder = "N";
    // Overrides the N that the chained assignment has just given Color: the defaults are colour
    // on, the other flags off and port 1.
    original.Color = "Y";
    original.PrinterPort = 1;
  }
  // The screen changes `edited`, while `original` keeps the record as it was read, for comparison
  // when saving.
  SysRecord edited = original;
  editRecord(settingsForm(), &edited, &original, recno);
}

void TITLE_RECORDS() {
  RecordList list(titleList());
  const std::function<std::string(const TitRecord&)> what = [](const TitRecord& r) {
    return "the title " + quoted(r.Title.view());
  };
  // TIT must be the buffer of TITLES, since recordScreen reads a record through the file and then
  // copies it from there. The empty TitRecord is the starting point of a new title.
  recordScreen(list, titleForm(), TITLES, TIT, TitRecord{}, what);
}

}  // namespace talvorin
