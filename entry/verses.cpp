// The verses screen: the VERSES records in code order, and the edit screen of one verse with its
// code, font, kind and 17 lines, each judged live against the verse layouts of the chosen form.

#include <cstring>
#include <string>

#include "base/paths.hpp"
#include "entry/field_access.hpp"
#include "entry/look.hpp"
#include "entry/record_screen.hpp"
#include "entry/screens.hpp"
#include "preview/tool_error.hpp"
#include "preview/verse_chart.hpp"
#include "screen/keys.hpp"
#include "screen/screen.hpp"
#include "shell/records.hpp"

namespace talvorin {
namespace {

using namespace entry;

// Declared ahead because the live check built in verseSpec looks its field up in the finished
// form.
const FormSpec& verseForm();

FormSpec verseSpec() {
  FormSpec s;
  s.file = &VERSES;
  s.size = sizeof(McdRecord);
  s.title = "VERSES";
  s.keys = "[ESC]Back [F2]Save [F3]Font List [F4]Fit Form [UP]Prev";
  s.fields.push_back({"Code", 2, "Code", 1, 1, 3, 7, 8});
  s.fields.push_back({"Font", 17, "Font", 1, 1, 3, 22, 5, true, 28, 24});
  s.fields.push_back({"Kind", 54, "Kind", 1, 1, 3, 59, 1});
  s.labels.push_back({1, 3, 61, "S single, M multi-up"});
  for (std::size_t k = 1; k <= 17; ++k) {
    s.fields.push_back({std::to_string(k), 2, "Line", k, 1, static_cast<int>(3 + k), 6, 65});
  }
  s.fontName = [](int n) { return sessionFit().fontName(n); };
  s.sharedKey = "verse code";
  s.describe = [](const void* rec) { return "the verse " + quoted(static_cast<const McdRecord*>(rec)->Code.view()); };
  s.info = [](const void*) {
    return fitCheckLine(false);
  };
  s.fields[2].take = [](void* rec, std::string_view typed) {
    const std::string_view k = trimLeft(trimRight(typed));
    if (k != "S" && k != "M" && k != "s" && k != "m") {
      return std::string("The kind is S (a single verse) or M (multi-up: may not fit on a prayer card)");
    }
    static_cast<McdRecord*>(rec)->Kind = std::string(1, static_cast<char>(k[0] & ~0x20));
    return std::string();
  };
  s.live = [](const void* edited, int field, std::string_view typed) {
    McdRecord rec;
    std::memcpy(static_cast<void*>(&rec), edited, sizeof rec);
    const FormField& f = verseForm().fields[static_cast<std::size_t>(field)];
    if (f.name != "Kind") setField(kMcdLayout, &rec, f.name, f.element, typed);
    const std::string font = f.font ? fontSaying(rec.Font) : std::string();
    if (f.name != "Line") return font;
    const FitCheck& fit = sessionFit();
    if (!fit.hasForm()) return liveLine(font, "No fit check: [F4] chooses a form");
    return liveLine(font, FitCheck::describe(fit.verseLine(rec, static_cast<int>(f.element)), fit.unit()));
  };
  s.check = [](const void* edited) {
    if (static_cast<const McdRecord*>(edited)->Code.blank()) return std::string("The code is empty: the set-up screen picks a verse by its code");
    return std::string();
  };
  s.extraKeys = {key::F3, key::F4};
  s.onKey = [](int k, void* edited, int) {
    if (k == key::F4) return chooseFitForm();
    if (k == key::F3) {
      auto& mcd = *static_cast<McdRecord*>(edited);
      const int picked = pickFont(mcd.Font);
      if (picked < 0) return false;
      mcd.Font = static_cast<std::int16_t>(picked);
      return true;
    }
    return false;
  };
  return s;
}

// Built once, on first use. The handlers may call this only when they run later; a call while
// verseSpec is still building would re-enter the initialisation of the static.
const FormSpec& verseForm() {
  static const FormSpec desc = verseSpec();
  return desc;
}

ListSpec verseList() {
  ListSpec desc;
  desc.file = &VERSES;
  desc.title = "VERSES";
  desc.heading = "  Code      Kind  Font  Line 2 (as the set-up screen shows it)";
  desc.keys = "[ESC]Back [ENTER]Edit [INS]New [F2]Copy [DEL]Delete [F3]Find [F4]Form [F5]Chart";
  desc.rowText = [] {
    const bool over = sessionFit().verseRunsOver(MCD);
    return std::string(over ? "!" : " ") + " " + padded(MCD.Code.view(), 8) + "   " + std::string(MCD.Kind.view()) +
           "    " + rightAligned(MCD.Font, 4) + "  " + std::string(trimLeft(MCD.Line[2].view()));
  };
  desc.words = [] {
    std::string w(MCD.Code.view());
    for (std::size_t k = 1; k <= 17; ++k) {
      w += ' ';
      w += MCD.Line[k].view();
    }
    return w;
  };
  desc.info = [] {
    return fitCheckLine(true);
  };
  desc.actionKeys = {key::F2, key::F3, key::F4, key::F5, key::F7};
  return desc;
}

// F5 on the list: the verse chart of every verse, for a family to choose from, written where the
// data tool's verse-chart writes it.
void writeChart(int k, std::int32_t) {
  if (k != key::F5) return;
  showMessage("Writing the verse chart...");
  ShowNow();
  try {
    const std::string& root = driveRoot();
    const std::size_t n = preview::writeVerseChart(root, root + "/VELDRANE/PREVIEW/VERSES.PDF");
    showMessage("Verse chart of " + std::to_string(n) + (n == 1 ? " verse" : " verses") +
                " written: open or print VELDRANE\\PREVIEW\\VERSES.PDF");
  } catch (const ToolError& e) {
    showMessage(shortened(std::string("No verse chart: ") + e.what(), 78), true);
  }
}

}  // namespace

void VERSE_TEXTS() {
  sessionFit().loadFonts();
  RecordList list(verseList());
  McdRecord blank;
  blank.Font = 1;
  blank.Kind = "S";
  const std::function<std::string(const McdRecord&)> what = [](const McdRecord& r) {
    return "the verse " + quoted(r.Code.view());
  };
  recordScreen(list, verseForm(), VERSES, MCD, blank, what, writeChart);
}

}  // namespace talvorin
