// The card texts screen: the OBITDATA records in name order, and the edit screen of one record
// laid out like the card, top to bottom, with each line's font and a live fit line.

#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "base/file_error.hpp"
#include "entry/card_photo.hpp"
#include "jobs/photo_of_record.hpp"
#include "jobs/run_fit.hpp"
#include "photos/person_photo.hpp"
#include "photos/photo_follow.hpp"
#include "base/program_state.hpp"
#include "entry/field_access.hpp"
#include "entry/look.hpp"
#include "entry/record_form.hpp"
#include "entry/record_list.hpp"
#include "entry/record_save.hpp"
#include "entry/record_screen.hpp"
#include "entry/screens.hpp"
#include "entry/session.hpp"
#include "screen/keys.hpp"
#include "setup/print_menu.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"

namespace talvorin {
namespace {

using namespace entry;

constexpr std::string_view kListKeys = "[ESC]Back [ENTER]Edit [INS]New [F2]Copy [DEL]Delete [F3]Find [F4]Form [F5]Print";
constexpr std::string_view kEditKeys = "[ESC]Back [F2]Save [F3]Font List [F4]Fit Form [PGDN][PGUP]Page [UP]Prev";

// One printed line of the card: its label, font field, text field(s) and place in print order.
struct CardRow {
  // A null label is for the body rows; cardSpec then takes the label from bodyLabel.
  const char* label;
  const char* font;
  const char* text;
  const char* text2;  // second part, or nullptr
  // Elements count from 1: a field that isn't an array uses 1, and body line k uses k.
  std::size_t element;
  int line;           // FitCheck card line
};

std::vector<CardRow> cardRows() {
  std::vector<CardRow> rows = {
      {"L1", "Line1Font", "Line1", nullptr, 1, 0},     {"Nam", "NameFont", "Name", nullptr, 1, 1},
      {"L3", "Line3Font", "Line3", nullptr, 1, 2},     {"L4", "Line4Font", "Line4Part1", "Line4Part2", 1, 3},
      {"L5", "Line5Font", "Line5", nullptr, 1, 4},     {"L6", "Line6Font", "Line6Part1", "Line6Part2", 1, 5},
      {"L7", "Line7Font", "Line7", nullptr, 1, 6}};
  for (std::size_t k = 1; k <= 21; ++k) rows.push_back({nullptr, "BodyFont", "Body", nullptr, k, 6 + static_cast<int>(k)});
  return rows;
}

std::string bodyLabel(std::size_t k) { return k == 21 ? "L21" : "B" + std::to_string(k); }

// The field index -> card line of the edit screen.
std::vector<int> fieldLines;

// Declared ahead because the live and onKey callbacks made in cardSpec look up their fields
// through it. They must not run while cardSpec is still building, since the static in cardForm is
// not ready until it returns.
const FormSpec& cardForm();

// The fields, a row per card line as the card prints them: the line's font, then its text in
// one or two parts; the body lines from B11 on the second page.
void addCardFields(FormSpec& s) {
  fieldLines.clear();
  int page = 1, row = 4;
  for (const CardRow& r : cardRows()) {
    if (r.element == 11 && std::string_view(r.text) == "Body") {
      page = 2;
      row = 4;
    }
    const std::string label = r.label ? r.label : bodyLabel(r.element);
    FormField font{label, 2, r.font, r.element, page, row, 6, 3, true, 10, 5};
    // F9 also takes the line as the fit line names it; the foot line, shown as L21, is
    // "Body 21" there and so also "B21", as the body lines above it are numbered.
    std::string fitName = preview::cardLineName(r.line);
    std::erase(fitName, ' ');
    for (char& c : fitName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    font.otherNames.push_back(fitName);
    if (r.element == 21 && std::string_view(r.text) == "Body") font.otherNames.push_back("B21");
    s.fields.push_back(font);
    fieldLines.push_back(r.line);
    const FieldDesc* desc = fieldNamed(kObiLayout, r.text);
    if (r.text2 != nullptr) {
      s.fields.push_back({"", 2, r.text, r.element, page, row, 16, 25});
      fieldLines.push_back(r.line);
      s.fields.push_back({"", 2, r.text2, r.element, page, row, 42, 25});
      fieldLines.push_back(r.line);
    } else {
      s.fields.push_back({"", 2, r.text, r.element, page, row, 16, static_cast<int>(desc->width)});
      fieldLines.push_back(r.line);
    }
    ++row;
  }
  for (int p = 1; p <= 2; ++p) s.labels.push_back({p, 3, 2, "Ln  Font Name  Text (top to bottom as printed)"});
  s.labels.push_back({2, 15, 2, "L21 is the foot line, printed last at the bottom of the card."});
}

// The live line while a field is typed in: the font's name and the line's fit on the form.
std::string cardLiveLine(const void* edited, int field, std::string_view typed) {
  ObiRecord rec;
  std::memcpy(static_cast<void*>(&rec), edited, sizeof rec);
  const FormField& f = cardForm().fields[static_cast<std::size_t>(field)];
  setField(kObiLayout, &rec, f.name, f.element, typed);
  std::string font;
  if (f.font) font = fontSaying(numberIn(fieldText(kObiLayout, &rec, f.name, f.element)));
  const FitCheck& fit = sessionFit();
  if (!fit.hasForm()) return liveLine(font, "No fit check: [F4] chooses a form");
  return liveLine(font, FitCheck::describe(fit.cardLine(rec, fieldLines[static_cast<std::size_t>(field)]), fit.unit()));
}

// F3 picks the font of the line the cursor is on from the font list.
bool pickLineFont(void* edited, int field) {
  const auto& fields = cardForm().fields;
  const FormField& f = fields[static_cast<std::size_t>(field)];
  const FormField* fontField = &f;
  for (int i = field; i >= 0; --i) {
    const FormField& g = fields[static_cast<std::size_t>(i)];
    if (g.font && g.row == f.row && g.page == f.page) {
      fontField = &g;
      break;
    }
  }
  const int current = numberIn(fieldText(kObiLayout, edited, fontField->name, fontField->element));
  const int picked = pickFont(current);
  if (picked < 0) return false;
  return setField(kObiLayout, edited, fontField->name, fontField->element, std::to_string(picked)).empty();
}

// A new record's fonts: those of the last record saved here (each kind of line keeps the font
// it last used), font 1 for every line before the first save.
ObiRecord firstCard() {
  ObiRecord r;
  r.Line1Font = r.NameFont = r.Line3Font = r.Line4Font = r.Line5Font = r.Line6Font = r.Line7Font = 1;
  for (std::size_t k = 1; k <= 21; ++k) r.BodyFont[k] = 1;
  return r;
}

ObiRecord& newCard() {
  static ObiRecord card = firstCard();
  return card;
}

// A new session starts from font 1 again.
const ProgramStateReset kFontsReset(60, +[] { newCard() = firstCard(); });

bool blankText(std::string_view t) { return trimLeft(trimRight(t)).empty(); }

// The foot line (body line 21) is a kind of its own: its font is kept apart from the body's.
constexpr std::size_t kFootLine = 21;

// The body font last used: that of the last body line above the foot line holding text.
auto lastBodyFont(const ObiRecord& r) -> std::remove_cvref_t<decltype(r.BodyFont[1])> {
  for (std::size_t k = kFootLine - 1; k >= 1; --k) {
    if (!blankText(r.Body[k].view())) return r.BodyFont[k];
  }
  return 0;
}

void rememberFonts(const ObiRecord& saved) {
  ObiRecord& n = newCard();
  n.Line1Font = saved.Line1Font;
  n.NameFont = saved.NameFont;
  n.Line3Font = saved.Line3Font;
  n.Line4Font = saved.Line4Font;
  n.Line5Font = saved.Line5Font;
  n.Line6Font = saved.Line6Font;
  n.Line7Font = saved.Line7Font;
  if (const auto body = lastBodyFont(saved); body > 0) {
    for (std::size_t k = 1; k < kFootLine; ++k) n.BodyFont[k] = body;
  }
  n.BodyFont[kFootLine] = saved.BodyFont[kFootLine];
}

// A body line given its first text takes the font of the nearest body line above it that holds
// text, so a card's body keeps one font without the operator setting it on every line. A font
// the operator changed on the line in this edit stays.
bool followKindFont(void* edited, const void* original, int field, std::string_view before) {
  if (!blankText(before)) return false;
  const FormField& f = cardForm().fields[static_cast<std::size_t>(field)];
  if (f.name != "Body" || f.element < 2 || f.element >= kFootLine) return false;
  auto& rec = *static_cast<ObiRecord*>(edited);
  const auto& was = *static_cast<const ObiRecord*>(original);
  const std::size_t k = f.element;
  if (rec.BodyFont[k] != was.BodyFont[k]) return false;
  for (std::size_t above = k - 1; above >= 1; --above) {
    if (blankText(rec.Body[above].view())) continue;
    if (rec.BodyFont[k] == rec.BodyFont[above]) return false;
    rec.BodyFont[k] = rec.BodyFont[above];
    return true;
  }
  return false;
}

// A changed name, or a deletion, takes the person's photo along in the same step as the record
// (photos/photo_follow.hpp): prepared just before the write, settled once it was made or not.
struct NameFollow {
  std::unique_ptr<PhotoStore> store;
  std::optional<PhotoFollow> follow;
};
NameFollow& nameFollow() {
  static NameFollow f;
  return f;
}

std::string prepareNameFollow(const void* before, const void* edited) {
  NameFollow& f = nameFollow();
  f.follow.reset();
  f.store.reset();
  const std::string from = photoName(static_cast<const ObiRecord*>(before)->Name.view());
  const std::string to = edited ? photoName(static_cast<const ObiRecord*>(edited)->Name.view()) : std::string();
  if (from.empty() || from == to) return {};
  try {
    f.store = makePhotoStore();
    f.follow.emplace(*f.store, from, to, personNameInUse);
  } catch (const BackendError& e) {
    f.follow.reset();
    return shortened(std::string(edited ? "Not saved" : "Not deleted") + ": the photo cannot follow: " + e.what(), 78);
  }
  return {};
}

std::string settleNameFollow(bool written) {
  NameFollow& f = nameFollow();
  std::string said;
  try {
    if (f.follow && written) said = f.follow->written();
    if (f.follow && !written) f.follow->notWritten();
  } catch (const BackendError& e) {
    said = std::string("the copy of the photo under the new name stays: ") + e.what();
  }
  f.follow.reset();
  f.store.reset();
  return said;
}

FormSpec cardSpec() {
  FormSpec s;
  s.file = &OBITDATA;
  s.size = sizeof(ObiRecord);
  s.title = "CARD TEXTS";
  s.keys = std::string(kEditKeys);
  s.pages = 2;
  addCardFields(s);
  s.fontName = [](int n) { return sessionFit().fontName(n); };
  s.sharedKey = "name";
  s.describe = [](const void* rec) {
    const auto& obi = *static_cast<const ObiRecord*>(rec);
    return "the card texts of " + quoted(obi.Name.view());
  };
  s.info = [](const void*) { return fitCheckLine(false); };
  s.live = cardLiveLine;
  s.check = [](const void* edited) {
    const auto& obi = *static_cast<const ObiRecord*>(edited);
    if (obi.Name.blank()) return std::string("The name is empty: every card needs the name of the deceased");
    return std::string();
  };
  s.completed = followKindFont;
  s.saved = [](const void* rec) { rememberFonts(*static_cast<const ObiRecord*>(rec)); };
  s.extraKeys = {key::F3, key::F4, key::F6};
  s.onKey = [](int k, void* edited, int field) {
    if (k == key::F4) return chooseFitForm();
    if (k == key::F6) return editPhoto(*static_cast<const ObiRecord*>(edited));
    if (k == key::F3 && field >= 0) return pickLineFont(edited, field);
    return false;
  };
  // The photo line under the card's lines on both pages.
  for (int p = 1; p <= 2; ++p) {
    s.shown.push_back({p, 21, 2, 78, [](const void* edited) { return photoLine(*static_cast<const ObiRecord*>(edited)); }});
  }
  s.start = [](const void* edited) { startPhotoEdit(*static_cast<const ObiRecord*>(edited)); };
  s.pending = photoEditPending;
  s.keepBeside = [](const void* saved) { return savePhotoEdit(*static_cast<const ObiRecord*>(saved)); };
  s.prepareBeside = prepareNameFollow;
  s.settleBeside = settleNameFollow;
  return s;
}

// Built on the first call, which also fills fieldLines; until then that list is empty.
const FormSpec& cardForm() {
  static const FormSpec desc = cardSpec();
  return desc;
}

// The line that tells records of one name apart: the first of line 1, line 3, body 1 and the
// foot line that holds anything; when all four are blank, the first other line of the card
// that does (line 4 to 7, body 2 to 20), so that two such records still read differently.
std::string distinguishing(const ObiRecord& obi) {
  for (std::string_view t : {obi.Line1.trimmed(), obi.Line3.trimmed(), obi.Body[1].trimmed(), obi.Body[21].trimmed()}) {
    if (!trimLeft(t).empty()) return std::string(trimLeft(t));
  }
  for (std::string_view t : {obi.Line4Part1.trimmed(), obi.Line4Part2.trimmed(), obi.Line5.trimmed(),
                             obi.Line6Part1.trimmed(), obi.Line6Part2.trimmed(), obi.Line7.trimmed()}) {
    if (!trimLeft(t).empty()) return std::string(trimLeft(t));
  }
  for (std::size_t k = 2; k <= 20; ++k) {
    const std::string_view t = trimLeft(obi.Body[k].trimmed());
    if (!t.empty()) return std::string(t);
  }
  return {};
}

ListSpec cardList() {
  ListSpec desc;
  desc.file = &OBITDATA;
  desc.title = "CARD TEXTS";
  desc.heading = padded("  Name", 43) + padded("Line 1, 3, body or foot", 29) + "Record";
  desc.keys = std::string(kListKeys);
  desc.rowText = [] {
    // "!" marks a record with a line that runs past its card on the form of the fit check.
    const bool over = sessionFit().cardRunsOver(OBI);
    std::string n = std::to_string(OBITDATA.RecordNumber());
    if (n.size() < 8) n.insert(0, 8 - n.size(), ' ');
    return std::string(over ? "!" : " ") + " " + padded(OBI.Name.view(), 40) + " " +
           padded(distinguishing(OBI), 27) + n;
  };
  desc.words = [] {
    std::string w;
    for (std::string_view t : {OBI.Name.view(), OBI.Line1.view(), OBI.Line3.view(), OBI.Line4Part1.view(),
                               OBI.Line4Part2.view(), OBI.Line5.view(), OBI.Line6Part1.view(),
                               OBI.Line6Part2.view(), OBI.Line7.view()}) {
      w += t;
      w += ' ';
    }
    for (std::size_t k = 1; k <= 21; ++k) {
      w += OBI.Body[k].view();
      w += ' ';
    }
    return w;
  };
  desc.info = [] {
    return fitCheckLine(true);
  };
  desc.actionKeys = {key::F2, key::F3, key::F4, key::F5, key::F7};
  desc.indexedSearch = true;
  return desc;
}

// F5 on the list: the print run set-up with the person under the bar chosen, as the summary
// shows them and the name list opens on them; the operator picks the form and verse as ever.
void printPerson(int k, std::int32_t recno) {
  if (k != key::F5 || recno == 0) return;
  OBITDATA.GetByNumber(recno);
  if (LastErrorCode() != FileError::None) {
    showMessage("That record is gone: another program deleted it", true);
    return;
  }
  GLO.Name = OBI.Name;
  PRINT_MENU();
}

}  // namespace

void CARD_TEXTS() {
  sessionFit().loadFonts();
  RecordList list(cardList());
  const std::function<std::string(const ObiRecord&)> what = [](const ObiRecord& r) {
    return "the card texts of " + quoted(r.Name.view());
  };
  recordScreen(list, cardForm(), OBITDATA, OBI, newCard(), what, printPerson);
}

}  // namespace talvorin
