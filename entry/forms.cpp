// The forms screen: the FORMS records in name order, and the edit screen of one form: its name,
// its type letter with what each letter prints, and its alignment entered in inches or
// millimetres (stored in tenths and sixths of an inch), with the dots it moves the lines by. When
// the print program's temporary alignment for this form differs from the stored one, F6 takes it
// into the form.

#include <string>

#include "entry/record_screen.hpp"
#include "entry/screens.hpp"
#include "entry/shift_units.hpp"
#include "jobs/form_types.hpp"
#include "jobs/picture_boxes.hpp"
#include "entry/look.hpp"
#include "screen/keys.hpp"
#include "screen/screen.hpp"
#include "setup/load_vars.hpp"
#include "shell/globals.hpp"
#include "shell/records.hpp"

namespace talvorin {
namespace {

using namespace entry;

// The print program's temporary alignment, when it is for this form and differs from the
// form's stored one.
bool temporaryAlignmentFor(const ForRecord& form) {
  // The blank test keeps a new form without a name from matching a blank GLO.FormName. A
  // difference in one of the two shifts is enough.
  return !form.Name.blank() && GLO.FormName == form.Name &&
         (GLO.RightShift != form.RightShift || GLO.DownShift != form.DownShift);
}

// Judges by the first letter of the typed text and gives nothing for a blank entry.
std::string typeMeaning(std::string_view typed) {
  const std::string_view t = trimLeft(trimRight(typed));
  if (t.empty()) return {};
  const FormKind& kind = formKindOf(t[0]);
  // The lead-in is 44 characters, so 35 more make 79 and the line stays within the 80 columns of
  // the screen.
  if (fallsToEightUp(t[0])) {
    return std::string(1, t[0]) + " has no layout of its own and prints as C: " + shortened(kind.prints, 35);
  }
  return shortened(kind.prints, 78);
}

// The fields: the name, the type letter and the two shifts, typed in inches or millimetres.
void addFormFields(FormSpec& s, MeasureUnit unit) {
  s.fields.push_back({"Name", 2, "Name", 1, 1, 4, 15, 46});
  s.fields.push_back({"Type letter", 2, "Type", 1, 1, 6, 15, 1});
  s.fields[1].take = [](void* rec, std::string_view typed) {
    const std::string_view t = trimLeft(trimRight(typed));
    if (t.size() != 1 || !((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z'))) {
      return std::string("The type is one letter: A, B, C, D or F (any other letter prints as C)");
    }
    static_cast<ForRecord*>(rec)->Type = std::string(1, static_cast<char>(t[0] & ~0x20));
    return std::string();
  };
  FormField right{"Right shift", 2, "RightShift", 1, 1, 15, 15, 12};
  right.show = [unit](const void* rec) {
    return shiftIn(static_cast<const ForRecord*>(rec)->RightShift, ShiftAxis::Right, unit);
  };
  right.take = [unit](void* rec, std::string_view typed) {
    const ShiftReading r = readShift(typed, ShiftAxis::Right, unit);
    if (r.value) static_cast<ForRecord*>(rec)->RightShift = *r.value;
    return r.error;
  };
  FormField down{"Down shift", 2, "DownShift", 1, 1, 16, 15, 12};
  down.show = [unit](const void* rec) {
    return shiftIn(static_cast<const ForRecord*>(rec)->DownShift, ShiftAxis::Down, unit);
  };
  down.take = [unit](void* rec, std::string_view typed) {
    const ShiftReading r = readShift(typed, ShiftAxis::Down, unit);
    if (r.value) static_cast<ForRecord*>(rec)->DownShift = *r.value;
    return r.error;
  };
  s.fields.push_back(right);
  s.fields.push_back(down);
}

// What each type letter prints, and how the shifts are typed.
void addFormLabels(FormSpec& s, MeasureUnit unit) {
  int row = 7;
  s.labels.push_back({1, row++, 4, "The type letter chooses what the form prints:"});
  for (const FormKind& k : formKinds()) {
    s.labels.push_back({1, row++, 4, std::string(1, k.letter) + "  " + shortened(k.prints, 73)});
  }
  s.labels.push_back({1, row, 4, "any other letter prints as C"});
  s.labels.push_back({1, 18, 2, unit == MeasureUnit::Millimetres
                                    ? "Shifts in millimetres (6, -2.5 mm) or inches (0.25 in): right and down are"
                                    : "Shifts in inches (0.25, -0.1 in) or millimetres (6 mm): right and down are"});
  s.labels.push_back({1, 19, 2, "positive. The form stores them in tenths and sixths of an inch."});
}

// The lines that say what is being typed: the type's meaning, a shift in dots.
void addFormSayings(FormSpec& s, MeasureUnit unit) {
  s.describe = [](const void* rec) { return "the form " + quoted(static_cast<const ForRecord*>(rec)->Name.view()); };
  s.info = [unit](const void* rec) {
    const auto& form = *static_cast<const ForRecord*>(rec);
    if (temporaryAlignmentFor(form)) {
      return temporaryAlignmentText(form.RightShift, form.DownShift) + ": [F6] Save temporary alignment to the form";
    }
    // At most "Right -215.90 mm = -2550 dots; down -279.40 mm = -3300 dots": row 2 holds it.
    return "Right " + shiftDots(form.RightShift, ShiftAxis::Right, unit) + "; down " +
           shiftDots(form.DownShift, ShiftAxis::Down, unit);
  };
  s.live = [unit](const void*, int field, std::string_view typed) {
    switch (field) {
      case 1: return typeMeaning(typed);
      case 2:
      case 3: {
        const ShiftAxis axis = field == 2 ? ShiftAxis::Right : ShiftAxis::Down;
        const ShiftReading r = readShift(typed, axis, unit);
        if (!r.value) return r.error;
        return shiftDots(*r.value, axis, unit);
      }
      default:
        return std::string();
    }
  };
}

// The F10 window: the form's photo box and artwork box, typed as "left top width height in|mm
// fill|fit" and kept in the pictures file under the form's name at once (Enter on the last line);
// Esc leaves them as they were. What became of them, for the message row, and whether that is
// a refusal.
struct Said {
  std::string text;
  bool refused = false;
};
// The artwork box's picture file as typed: it must name a picture this workstation reads, or
// keep the name of the one kept with the box (on a server another workstation's artwork file
// need not be on this one's disk: the picture kept with the box serves while its name stays).
bool takeArtworkFile(std::string_view formName, const FormPictures& was, std::string_view typed, PictureBox& artwork,
                     std::string& error) {
  artwork.file = std::string(typed);
  if (artwork.file.empty()) {
    error = "An artwork box needs its picture file (an 8-bit grey PGM file)";
    return false;
  }
  std::string kept;
  const bool same = was.artwork && was.artwork->file == artwork.file;
  return loadArtwork(artwork.file, error) || (same && formArtwork(formName, *was.artwork, kept));
}

Said editFormPictures(std::string_view formName, char formType, MeasureUnit unit) {
  const BoxUnit boxUnit = unit == MeasureUnit::Millimetres ? BoxUnit::Millimetres : BoxUnit::Inches;
  if (trimRight(formName).empty()) return {"Give the form its name first: the boxes are kept under the form's name", true};
  const PictureBoxTable table = loadPictureBoxes();
  if (!table.problem.empty()) {
    const bool inFile = table.problem.rfind("PICBOXES.TXT", 0) == 0;
    return {table.problem + (inFile ? " Correct the file or remove it" : ""), true};
  }
  const FormPictures was = table.of(formName);
  Text<36> photo, artwork;
  Text<48> artworkFile;
  // The boxes are shown in the unit of the settings; a line left as shown keeps its box as
  // stored, so opening the window and saving changes no box by the rounding of the unit.
  const std::string shownPhoto = was.photo ? boxText(boxInUnit(*was.photo, boxUnit)) : std::string();
  const std::string shownArtwork = was.artwork ? boxText(boxInUnit(*was.artwork, boxUnit)) : std::string();
  photo = shownPhoto;
  if (was.artwork) {
    artwork = shownArtwork;
    artworkFile = was.artwork->file;
  }
  std::string note;
  Window w(14, 76, 6, 3, kPopupAttr);
  popupFrame(w, 14, 76, "PICTURES OF THE FORM");
  w.text(2, 3, "A box: left, top, width, height from the card's top left corner,");
  w.text(3, 3, boxUnit == BoxUnit::Millimetres ? "mm or in, fill (cut to the box) or fit (whole): 6 10 50 64 mm fill"
                                               : "in or mm, fill (cut to the box) or fit (whole): 0.25 0.40 2 2.5 in fill");
  w.text(4, 3, "On a form of several cards it repeats on every card. Blank: no box.");
  w.text(6, 3, "Photo box:");
  w.text(8, 3, "Artwork box:");
  w.text(9, 3, "Artwork file:");
  w.text(12, 3, "[ENTER] on the last line saves the boxes  [ESC] Back");
  const int start = w.step(1, 1);
  const int photoField = w.entry(6, 17, photo.ref(), kEditAttr, kEditAttr);
  const int artworkField = w.entry(8, 17, artwork.ref(), kEditAttr, kEditAttr);
  const int fileField = w.entry(9, 17, artworkFile.ref(), kEditAttr, kEditAttr);
  w.display(10, 3, 70, [&note] { return note; });
  ScopedScreen shown(w);
  AlertKey(key::CtrlEsc);
  DisplayFields();
  SelectField(photoField);
  FormPictures now;
  const auto refuse = [&](std::string why, int field) {
    note = shortened(why, 70);
    PlayTone();
    DisplayFields();
    SelectField(field);
  };
  for (;;) {
    if (AcceptField() == Accepted::Alert) return {};
    const int field = CurrentField();
    if (field == start) return {};
    if (KeyCode() == key::Escape) continue;
    note.clear();
    std::string error;
    if (field == photoField) {
      now.photo.reset();
      if (was.photo && photo.trimmed() == shownPhoto) {
        now.photo = was.photo;
      } else if (!photo.blank() && !(now.photo = readBoxText(photo.view(), error, boxUnit))) {
        refuse(error, photoField);
        continue;
      }
      if (now.photo) {
        if (const std::string why = boxPastCard(formType, *now.photo); !why.empty()) {
          refuse(why, photoField);
          continue;
        }
      }
    } else if (field == artworkField) {
      now.artwork.reset();
      if (was.artwork && artwork.trimmed() == shownArtwork) {
        now.artwork = was.artwork;
      } else if (!artwork.blank() && !(now.artwork = readBoxText(artwork.view(), error, boxUnit))) {
        refuse(error, artworkField);
        continue;
      }
      if (now.artwork) {
        if (const std::string why = boxPastCard(formType, *now.artwork); !why.empty()) {
          refuse(why, artworkField);
          continue;
        }
      }
    } else if (field == fileField) {
      if (now.artwork && !takeArtworkFile(formName, was, artworkFile.trimmed(), *now.artwork, error)) {
        refuse(error, fileField);
        continue;
      }
      if (!saveFormPictures(formName, now, error)) {
        refuse(error, fileField);
        continue;
      }
      return {now.empty() ? "The form has no pictures now" : "The pictures of the form are saved"};
    }
    DisplayFields();
  }
}

// F6 takes the print program's temporary alignment into the form being edited; F10 opens its
// pictures.
void addTemporaryAlignmentKey(FormSpec& s, MeasureUnit unit) {
  s.extraKeys = {key::F6, key::F10};
  s.onKey = [unit](int k, void* edited, int) {
    auto& form = *static_cast<ForRecord*>(edited);
    if (k == key::F10) {
      const Said said =
          editFormPictures(form.Name.view(), form.Type.view().empty() ? ' ' : form.Type.view()[0], unit);
      if (!said.text.empty()) showMessage(said.text, said.refused);
      return false;
    }
    if (k != key::F6) return false;
    if (!temporaryAlignmentFor(form)) {
      showMessage("No temporary alignment differs for this form: set one in Print Cards first", true);
      return false;
    }
    form.RightShift = GLO.RightShift;
    form.DownShift = GLO.DownShift;
    showMessage("The temporary alignment is in the form now: [F2] saves it");
    return true;
  };
}

FormSpec formSpec(MeasureUnit unit) {
  FormSpec s;
  s.file = &FORMS;
  s.size = sizeof(ForRecord);
  s.title = "FORMS";
  s.keys = "[ESC]Back [F2]Save [F6]Save Temporary Alignment [F10]Pictures [UP]Prev";
  s.uniqueKey = "form name";
  addFormFields(s, unit);
  addFormLabels(s, unit);
  addFormSayings(s, unit);
  s.check = [](const void* edited) {
    const auto& form = *static_cast<const ForRecord*>(edited);
    if (form.Name.blank()) return std::string("The name is empty: the set-up screen picks a form by its name");
    if (form.Type.blank()) return std::string("The type letter is empty: A, B, C, D or F");
    return std::string();
  };
  addTemporaryAlignmentKey(s, unit);
  return s;
}

// The edit screen in the settings' unit.
const FormSpec& formForm(MeasureUnit unit) {
  static const FormSpec inches = formSpec(MeasureUnit::Inches);
  static const FormSpec millimetres = formSpec(MeasureUnit::Millimetres);
  return unit == MeasureUnit::Millimetres ? millimetres : inches;
}

ListSpec formList(MeasureUnit unit) {
  ListSpec desc;
  desc.file = &FORMS;
  desc.title = "FORMS";
  desc.heading = "  Form Description                                Type  Right       Down";
  desc.keys = "[ESC]Back [ENTER]Edit [INS]New [F2]Copy [DEL]Delete [F3]Search";
  desc.rowText = [unit] {
    return "  " + padded(FOR.Name.view(), 46) + "   " + std::string(FOR.Type.view()) + "  " +
           padded(shiftIn(FOR.RightShift, ShiftAxis::Right, unit), 12) + shiftIn(FOR.DownShift, ShiftAxis::Down, unit);
  };
  desc.words = [] { return std::string(FOR.Name.view()); };
  desc.actionKeys = {key::F2, key::F3, key::F7};
  return desc;
}

}  // namespace

void FORM_RECORDS() {
  const MeasureUnit unit = measureUnitOfSettings();
  RecordList list(formList(unit));
  ForRecord blank;
  blank.Type = "A";
  const std::function<std::string(const ForRecord&)> what = [](const ForRecord& r) {
    return "the form " + quoted(r.Name.view());
  };
  recordScreen(list, formForm(unit), FORMS, FOR, blank, what);
}

}  // namespace talvorin
