// The fonts screen: the FONTS records in number order, and the edit screen of one font: its
// number, name, the printer command that selects it (with each ESC shown as <ESC>) and its 92
// character widths in dots, which F6 fills from an AFM, TrueType or OpenType file. F7 picks one
// of the printer's resident faces: it writes the select command and fills the widths from the
// file that carries that face's widths (or, for a face without one here, the nearest face, and
// says the widths are an estimate).

#include <string>

#include "base/text.hpp"
#include "entry/field_access.hpp"
#include "entry/font_widths.hpp"
#include "entry/record_screen.hpp"
#include "entry/screens.hpp"
#include "entry/session.hpp"
#include "printer/pcl_faces.hpp"
#include "shell/records.hpp"

namespace talvorin {
namespace {

using namespace entry;

constexpr std::string_view kEscMark = "<ESC>";

// The reverse of takeSelect. The blanks that pad the 25 bytes are trimmed first, so blanks at the
// end of a command are not shown.
std::string selectShown(const FonRecord& f) {
  std::string raw;
  for (std::size_t i = 1; i <= 25; ++i) raw += static_cast<char>(f.Select[i]);
  raw = std::string(trimRight(raw));
  std::string out;
  for (const char c : raw) {
    if (c == '\x1B') {
      out += kEscMark;
    } else {
      out += c;
    }
  }
  return out;
}

// Returns an error text, or an empty string once the command is stored. The bytes are built aside,
// so a command that is too long leaves the record as it was. "<esc>E" becomes two bytes, ESC and
// E.
std::string takeSelect(FonRecord& f, std::string_view typed) {
  typed = trimRight(typed);
  std::string bytes;
  for (std::size_t i = 0; i < typed.size();) {
    // The mark is matched in any case. Anything short of the whole mark, such as "<ES", is taken
    // letter by letter as typed.
    if (typed.size() - i >= kEscMark.size()) {
      std::string word(typed.substr(i, kEscMark.size()));
      for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      if (word == kEscMark) {
        bytes += '\x1B';
        i += kEscMark.size();
        continue;
      }
    }
    bytes += typed[i++];
  }
  // Checked after the marks are turned into bytes, since the typed text may be much longer than 25
  // characters and still fit.
  if (bytes.size() > 25) {
    return "Too long: at most 25 characters (each <ESC> counts as one); this is " + std::to_string(bytes.size());
  }
  // Blanks overwrite the rest of the field, so no tail of a longer earlier command is left behind.
  for (std::size_t i = 1; i <= 25; ++i) f.Select[i] = i <= bytes.size() ? static_cast<std::uint8_t>(bytes[i - 1]) : 32;
  return {};
}

// Asks for the font file and the point size to measure at; false when the operator backs out.
bool askFontFile(std::string& path, Decimal2& points) {
  // Both are static so that the next call offers the last file and size again; 12 points is just
  // the first offer.
  static Text<60> file;
  static Decimal2 size = Decimal2::fromInt(12);
  Window w(9, 76, 8, 3, kPopupAttr);
  popupFrame(w, 9, 76, "FILL WIDTHS FROM A FONT FILE");
  w.text(3, 3, "Font file:");
  w.text(4, 3, "Points:");
  w.text(6, 3, "An AFM, TrueType (.ttf) or OpenType (.otf) file. [ESC] Back");
  // A field ahead of the two entries: the loop below takes arriving here as backing out.
  const int start = w.step(1, 1);
  const int fileField = w.entry(3, 14, file.ref(), kEditAttr, kEditAttr);
  const int sizeField = w.entry(4, 14, 7, size, kEditAttr, kEditAttr);
  ScopedScreen shown(w);
  AlertKey(key::CtrlEsc);
  DisplayFields();
  SelectField(fileField);
  for (;;) {
    if (AcceptField() == Accepted::Alert) return false;
    if (CurrentField() == start) return false;
    // Accepting the file name just goes round the loop again. The points field is what completes
    // the dialog, and path and points are not written before that.
    if (CurrentField() == sizeField) {
      path = file.str();
      points = size;
      return true;
    }
  }
}

// The face a select command names and whether its widths are exact, for row 2.
std::string faceShown(const FonRecord& f) {
  std::string raw;
  for (std::size_t i = 1; i <= 25; ++i) raw += static_cast<char>(f.Select[i]);
  const auto typeface = selectTypeface(raw);
  if (!typeface) return {};
  const ResidentFace* face = faceOfTypeface(*typeface);
  if (face == nullptr) return "typeface " + std::to_string(*typeface);
  return std::string(face->name) + (face->estimate ? ": widths are an estimate" : ": widths exact");
}

// The base name of a font file ("LiberationSerif-Bold.ttf").
std::string baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Asks for a resident face, its style, the point size and the symbol set; false when the
// operator backs out.
bool askResidentFace(FaceRequest& request) {
  Decimal2 size = Decimal2::fromInt(12);
  Text<4> symbolSet("10U");
  const auto faces = residentFaces();
  std::vector<std::string> items;
  for (const ResidentFace& f : faces) {
    items.push_back(padded(f.name, 17) + rightAligned(f.typeface, 6) +
                    (f.estimate ? "  widths estimated" : "                 "));
  }
  const int face = askChoice("PRINTER FACE",
                             {"A face the printer holds, by its typeface number.",
                              "\"widths estimated\": no font file here has its widths."},
                             items);
  if (face == 0) return false;
  request.face = &faces[static_cast<std::size_t>(face - 1)];
  const int style = askChoice("STYLE", {std::string(request.face->name)},
                              {"Regular", "Bold", "Italic", "Bold Italic"});
  if (style == 0) return false;
  request.style = static_cast<FaceStyle>(style - 1);

  Window w(9, 60, 8, 10, kPopupAttr);
  popupFrame(w, 9, 60, "SIZE AND SYMBOL SET");
  w.text(3, 3, "Points:");
  w.text(4, 3, "Symbol set:");
  w.text(6, 3, "10U is PC-8, the code page of the texts. [ESC] Back");
  const int start = w.step(1, 1);
  const int sizeField = w.entry(3, 16, 7, size, kEditAttr, kEditAttr);
  const int setField = w.entry(4, 16, symbolSet.ref(), kEditAttr, kEditAttr);
  ScopedScreen shown(w);
  AlertKey(key::CtrlEsc);
  DisplayFields();
  SelectField(sizeField);
  for (;;) {
    if (AcceptField() == Accepted::Alert) return false;
    if (CurrentField() == start) return false;
    if (CurrentField() == setField) break;
  }
  request.pointHundredths = size.hundredths();
  request.symbolSet = std::string(symbolSet.trimmed());
  return true;
}

// Writes the select command of a resident face into the font and fills its widths.
bool fillFromResidentFace(FonRecord& font) {
  FaceRequest request;
  if (!askResidentFace(request)) return false;
  const BuiltSelect select = buildSelect(request);
  if (!select.error.empty()) {
    showMessage(select.error, true);
    return false;
  }
  const std::string file(request.face->files[static_cast<int>(request.style)]);
  const Decimal2 points = Decimal2::fromHundredths(request.pointHundredths);
  const MeasuredWidths m = measureFontFile(file, points);
  if (!m.error.empty()) {
    showMessage(m.error + " (Debian packages fonts-liberation, fonts-urw-base35)", true);
    return false;
  }
  for (std::size_t i = 1; i <= 25; ++i)
    font.Select[i] = i <= select.command.size() ? static_cast<std::uint8_t>(select.command[i - 1]) : 32;
  font.Width = m.widths;
  static const char* const kStyleNames[] = {"", " Bold", " Italic", " Bold Italic"};
  if (font.Text03.trimmed().empty()) {
    font.Text03 = std::string(request.face->name) + kStyleNames[static_cast<int>(request.style)] + " " +
                  points.format().substr(0, points.format().find(".00")) + " pt";
  }
  if (request.face->estimate) {
    showMessage(std::string(request.face->name) + ": widths estimated from " + baseName(file) + ". [F2] saves them");
  } else {
    showMessage("Widths from " + baseName(file) + " at " + points.format() + " pt: [F2] saves them");
  }
  return true;
}

const FormSpec& fontForm();

FormSpec fontSpec() {
  FormSpec s;
  s.file = &FONTS;
  s.size = sizeof(FonRecord);
  s.title = "FONTS";
  s.keys = "[ESC]Back [F2]Save [F6]Widths From A Font File [F7]Printer Face [UP]Prev";
  FormField number{"Number", 2, "Number", 1, 1, 3, 10, 6};
  number.take = [](void* rec, std::string_view typed) {
    auto& font = *static_cast<FonRecord*>(rec);
    const std::int16_t before = font.Number;
    const std::string err = setField(kFonLayout, rec, "Number", 1, typed);
    if (!err.empty() || font.Number < kFirstFont || font.Number > kLastFont) {
      font.Number = before;
      return "Font numbers go from " + std::to_string(kFirstFont) + " to " + std::to_string(kLastFont) +
             ": a card text's font field names no other";
    }
    return std::string();
  };
  s.fields.push_back(number);
  s.fields.push_back({"Name", 2, "Text03", 1, 1, 4, 10, 25});
  FormField select{"Select", 2, "Select", 1, 1, 5, 10, 70};
  select.show = [](const void* rec) { return selectShown(*static_cast<const FonRecord*>(rec)); };
  select.take = [](void* rec, std::string_view typed) { return takeSelect(*static_cast<FonRecord*>(rec), typed); };
  s.fields.push_back(select);
  s.labels.push_back({1, 6, 10, "(the printer command that selects the font; type <ESC> for each ESC)"});
  s.labels.push_back({1, 7, 2, "Widths in dots (300 to the inch) of the characters of each slot:"});
  for (int slot = 1; slot <= 92; ++slot) {
    const int r = (slot - 1) / 8, c = (slot - 1) % 8;
    s.fields.push_back({slotLabel(slot), 2 + c * 10, "Width", static_cast<std::size_t>(slot), 1, 8 + r, 5 + c * 10, 5});
  }
  s.uniqueKey = "font number";
  s.describe = [](const void* rec) { return "font " + std::to_string(static_cast<const FonRecord*>(rec)->Number); };
  s.info = [](const void* rec) {
    const auto& f = *static_cast<const FonRecord*>(rec);
    const std::string face = faceShown(f);
    return "Font " + std::to_string(f.Number) + ": " + std::string(f.Text03.trimmed()) + (face.empty() ? "" : " - " + face);
  };
  s.check = [](const void* edited) {
    const auto& f = *static_cast<const FonRecord*>(edited);
    if (f.Number < kFirstFont || f.Number > kLastFont) {
      return "The number must be " + std::to_string(kFirstFont) + " to " + std::to_string(kLastFont) +
             ": the card texts and verses name fonts by number";
    }
    return std::string();
  };
  s.extraKeys = {key::F6, key::F7};
  s.onKey = [](int k, void* edited, int) {
    if (k == key::F7) return fillFromResidentFace(*static_cast<FonRecord*>(edited));
    if (k != key::F6) return false;
    std::string path;
    Decimal2 points;
    if (!askFontFile(path, points)) return false;
    const MeasuredWidths m = measureFontFile(path, points);
    if (!m.error.empty()) {
      showMessage(m.error, true);
      return false;
    }
    static_cast<FonRecord*>(edited)->Width = m.widths;
    showMessage("The widths of " + path + " at " + points.format() + " pt are filled in: [F2] saves them");
    return true;
  };
  return s;
}

// Built on the first call and kept, so the reference stays valid for later calls. The functions in
// it capture nothing and get their record as an argument.
const FormSpec& fontForm() {
  static const FormSpec desc = fontSpec();
  return desc;
}

ListSpec fontList() {
  ListSpec desc;
  desc.file = &FONTS;
  desc.title = "FONTS";
  desc.heading = "  Number  Name                       Select command";
  desc.keys = "[ESC]Back [ENTER]Edit [INS]New [F2]Copy [DEL]Delete [F3]Search";
  desc.rowText = [] { return "  " + rightAligned(FON.Number, 6) + "  " + padded(FON.Text03.view(), 25) + "  " + selectShown(FON); };
  desc.words = [] { return std::to_string(FON.Number) + " " + std::string(FON.Text03.view()); };
  desc.actionKeys = {key::F2, key::F3, key::F7};
  return desc;
}

}  // namespace

void FONT_RECORDS() {
  RecordList list(fontList());
  FonRecord blank;
  const std::function<std::string(const FonRecord&)> what = [](const FonRecord& r) {
    return "font " + std::to_string(r.Number) + " " + quoted(r.Text03.view());
  };
  recordScreen(list, fontForm(), FONTS, FON, blank, what);
  // The session's fit check holds its own copy of the fonts. Without this reload it would go on
  // measuring lines with the widths from before the edits.
  sessionFit().loadFonts();
}

}  // namespace talvorin
