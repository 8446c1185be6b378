#include "entry/session.hpp"

#include "base/file_error.hpp"
#include "base/program_state.hpp"
#include "entry/look.hpp"
#include "entry/record_list.hpp"
#include "jobs/form_types.hpp"
#include "screen/keys.hpp"
#include "shell/records.hpp"

namespace talvorin::entry {

FitCheck& sessionFit() {
  static FitCheck fit;
  return fit;
}

namespace {
// A new session judges against no form and has read no fonts.
const ProgramStateReset kReset(60, +[] { sessionFit() = FitCheck(); });
}  // namespace

std::string fitCheckLine(bool listMarks) {
  const FitCheck& fit = sessionFit();
  if (!fit.hasForm()) {
    return listMarks ? "Fit check: no form chosen ([F4] chooses one; ! marks lines that run over)"
                     : "Fit check: no form chosen ([F4] chooses one)";
  }
  // Row 2 holds 78 characters: a long form name is shortened, never what follows it.
  const std::string type = " (type " + std::string(1, fit.formType()) + ")";
  const std::string marks = listMarks ? "; ! = a line runs over" : "";
  constexpr std::size_t kRow = 78;
  const std::string head = "Fit check on ";
  return head + shortened(fit.formName(), kRow - head.size() - type.size() - marks.size()) + type + marks;
}

std::string fontSaying(int number) {
  // Font 0 is looked up as 1, so the name found is that of the font which really prints.
  const std::string name = sessionFit().fontName(number == 0 ? 1 : number);
  if (number == 0) {
    // A line of font 0 is printed with font 1.
    return name.empty() ? "Font 0 prints as font 1, which FONTS does not hold."
                        : "Font 0 prints as font 1: " + name + ".";
  }
  if (name.empty()) return "No font " + std::to_string(number) + " in FONTS.";
  return "Font " + std::to_string(number) + ": " + name + ".";
}

std::string liveLine(const std::string& font, const std::string& fit) {
  constexpr std::size_t kRoom = 79;  // the live row after its leading blank
  if (font.empty()) return fit;
  if (fit.empty()) return shortened(font, kRoom);
  if (font.size() + 2 + fit.size() <= kRoom) return font + "  " + fit;
  // The fit text stays whole and the font text gives way: beside a fit of 50 characters the font
  // gets 79 - 50 - 2 = 27. The comparison comes first because the unsigned subtraction would wrap
  // round for a fit of 78 or more.
  return shortened(font, kRoom > fit.size() + 2 ? kRoom - fit.size() - 2 : 0) + "  " + fit;
}

bool chooseFitForm() {
  ListSpec desc;
  desc.file = &FORMS;
  desc.title = "FORM FOR THE FIT CHECK";
  desc.heading = "Form Description                                Type  Prints";
  desc.keys = "[ESC]Back  [ENTER]Judge the lines on this form";
  desc.rowText = [] {
    const FormKind& kind = formKindOf(FOR.Type.view()[0]);
    // What the type prints in the room the row leaves (the whole text is on the forms screen).
    return padded(FOR.Name.view(), 46) + "  " + std::string(FOR.Type.view()) + "     " + shortened(kind.prints, 24);
  };
  desc.words = [] { return std::string(FOR.Name.view()); };
  RecordList list(std::move(desc));
  const ListChoice c = list.run();
  if (c.kind != ListChoice::Edit) return false;
  FORMS.GetByNumber(c.recno);
  // A record that can't be read ends the choice here, before the session's fit check is touched,
  // so the form chosen earlier stays in force.
  if (LastErrorCode() != FileError::None) return false;
  sessionFit().loadFonts();
  sessionFit().setForm(FOR.Name.str(), FOR.Type.view()[0], FOR.RightShift, FOR.DownShift);
  return true;
}

int pickFont(int current) {
  ListSpec desc;
  desc.file = &FONTS;
  desc.title = "PICK A FONT";
  desc.heading = "Number  Name";
  desc.keys = "[ESC]Back  [ENTER]Use this font";
  desc.rowText = [] {
    std::string n = std::to_string(FON.Number);
    if (n.size() < 6) n.insert(0, 6 - n.size(), ' ');
    return n + "  " + FON.Text03.str();
  };
  desc.words = [] { return std::string(FON.Text03.view()); };
  // Only the fonts a line's font field can name.
  desc.listed = [] { return FON.Number >= kFirstFont && FON.Number <= kLastFont; };
  RecordList list(std::move(desc));
  std::int32_t at = 0;
  // Finds the record of the current font so that the list opens on it. With no current font, or
  // one FONTS does not hold, `at` stays 0 and the list is asked for no particular record.
  if (current > 0) {
    FONTS.ClearRecord();
    FON.Number = static_cast<std::int16_t>(current);
    FONTS.GetByKey();
    if (LastErrorCode() == FileError::None) at = FONTS.RecordNumber();
  }
  const ListChoice c = list.run(at);
  // Ins and Del end the list too, as New and Delete; here they count as no pick, just as Esc does.
  if (c.kind != ListChoice::Edit) return -1;
  FONTS.GetByNumber(c.recno);
  if (LastErrorCode() != FileError::None) return -1;
  return FON.Number;
}

}  // namespace talvorin::entry
