#include "entry/look.hpp"

#include <algorithm>

#include "base/cp437.hpp"
#include "base/fit_message.hpp"
#include "base/text.hpp"
#include "screen/keys.hpp"

namespace talvorin::entry {
// Cuts as well as pads, so the result is exactly width characters long and columns stay aligned.
std::string padded(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, std::min(s.size(), width)));
  out.resize(width, ' ');
  return out;
}

// The result is never longer than width, dots included. "Upper card lines" at width 10 is cut to
// "Upper c", loses the broken word and becomes "Upper...".
std::string shortened(std::string_view s, std::size_t width) {
  s = trimRight(s);
  if (s.size() <= width) return std::string(s);
  // Below 3 there is no room for the dots, and width - 3 would wrap round.
  if (width < 3) return std::string(width, '.');
  std::string_view head = s.substr(0, width - 3);
  // Keep the words that end inside the room; a blank right after the cut ends a word too.
  if (s[width - 3] != ' ') {
    // With no blank in the head the text starts with one long word, which is dropped whole: just
    // the dots are left.
    const std::size_t blank = head.rfind(' ');
    head = blank == std::string_view::npos ? std::string_view() : head.substr(0, blank);
  }
  head = trimRight(head);
  while (!head.empty() && (head.back() == ',' || head.back() == ';' || head.back() == ':')) head.remove_suffix(1);
  return std::string(head) + "...";
}

std::string shortenedInside(std::string_view s, std::size_t width) {
  s = trimRight(s);
  if (s.size() <= width) return std::string(s);
  if (width < 3) return std::string(width, '.');
  // The end gets the larger half: it holds what tells such names apart.
  const std::size_t head = (width - 3) / 2;
  const std::size_t tail = width - 3 - head;
  return std::string(trimRight(s.substr(0, head))) + "..." + std::string(s.substr(s.size() - tail));
}

std::string quoted(std::string_view cp437) { return "\"" + std::string(trimRight(cp437)) + "\""; }

// Splits the key line at the brackets so that keys and words get different colours: "[ESC]Back"
// puts "[ESC]" in column 2 and "Back" in column 7.
void fullScreen(Window& w, std::string_view title, std::string_view keys) {
  w.text(1, 2, title, kScreenAttr);
  w.paint(25, 1, 1, 80, kKeyLineAttr);
  int col = 2;
  std::size_t i = 0;
  while (i < keys.size()) {
    if (keys[i] == '[') {
      const std::size_t close = keys.find(']', i);
      // Without a closing bracket the rest of the line counts as the key, so the loop still moves
      // on and ends.
      const std::size_t n = close == std::string_view::npos ? keys.size() - i : close - i + 1;
      w.text(25, col, keys.substr(i, n), kKeyLineAttr);
      col += static_cast<int>(n);
      i += n;
    } else {
      std::size_t next = keys.find('[', i);
      if (next == std::string_view::npos) next = keys.size();
      w.text(25, col, keys.substr(i, next - i), kKeyWordAttr);
      col += static_cast<int>(next - i);
      i = next;
    }
  }
}

void showMessage(std::string_view text, bool beep) {
  SetTextColors(kMessageAttr & 15, kMessageAttr >> 4);
  ShowText(kMessageRow, 1, padded(" " + fitMessage(std::string(text), 79), 80));
  SetTextColors();
  if (beep) PlayTone();
}

void clearMessage() {
  SetTextColors(kMessageAttr & 15, kMessageAttr >> 4);
  ClearArea(kMessageRow, 1, 1, 80);
  SetTextColors();
}

void popupFrame(Window& w, int rows, int cols, std::string_view title) {
  // rows and cols measure the whole window, shadow included. A window of 9 by 76 has a frame of 8
  // by 74, with the shadow in row 9 and columns 75 and 76.
  const int frameRows = rows - 1, frameCols = cols - 2;
  w.frame(1, 1, frameRows, frameCols, kPopupAttr, Frame::Double);
  // At least 3, because the title's left ornament starts two columns before it.
  const int titleCol = std::max(3, (frameCols - static_cast<int>(title.size())) / 2);
  w.text(1, titleCol - 2, "\xB5 " + std::string(title) + " \xC6");
  w.colour(1, titleCol - 1, 1, static_cast<int>(title.size()) + 2, kTitleAttr);
  w.fill(2, frameCols + 1, frameRows - 1, 2, 0xB0, kShadowAttr);
  w.fill(rows, 3, 1, cols - 2, 0xB0, kShadowAttr);
  // The top right and bottom left corners lie outside the shadow, so they are given its colour but
  // no shade character.
  w.paint(1, frameCols + 1, 1, 2, kShadowAttr);
  w.paint(rows, 1, 1, 2, kShadowAttr);
}

namespace {

// The lines of a dialog, each broken at blanks into rows of at most `width` characters; the rows
// a line goes on in keep its indent. A word longer than a row is cut.
std::vector<std::string> wrapped(const std::vector<std::string>& lines, std::size_t width) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    std::string_view rest = trimRight(line);
    const std::size_t indent = std::min(rest.find_first_not_of(' '), rest.size());
    std::string lead;  // the first row starts as given, the rows after it with its indent
    for (;;) {
      if (lead.size() >= width) lead.clear();
      const std::size_t room = width - lead.size();
      if (rest.size() <= room) {
        out.push_back(lead + std::string(rest));
        break;
      }
      std::size_t cut = rest.substr(0, room + 1).rfind(' ');
      if (cut == std::string_view::npos || cut <= (lead.empty() ? indent : 0)) cut = room;
      out.push_back(lead + std::string(trimRight(rest.substr(0, cut))));
      rest = rest.substr(cut);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      if (rest.empty()) break;
      lead.assign(indent, ' ');
    }
  }
  return out;
}

}  // namespace

int askChoice(std::string_view title, const std::vector<std::string>& given,
              const std::vector<std::string>& items, int initial) {
  std::size_t textWidth = title.size() + 6;
  for (const std::string& l : given) textWidth = std::max(textWidth, l.size());
  std::size_t itemWidth = 0;
  for (const std::string& it : items) itemWidth = std::max(itemWidth, it.size() + 2);
  textWidth = std::min<std::size_t>(std::max(textWidth, itemWidth), 72);
  // A sentence longer than the window goes on in the next row instead of being cut.
  const std::vector<std::string> lines = wrapped(given, textWidth);
  const int inner = static_cast<int>(textWidth) + 2;
  const int frameRows = static_cast<int>(lines.size() + items.size()) + 4;
  const int rows = frameRows + 1, cols = inner + 2 + 2;
  const int top = std::max(2, (24 - rows) / 2 + 1);
  const int left = std::max(1, (80 - cols) / 2 + 1);
  Window w(rows, cols, top, left, kPopupAttr);
  popupFrame(w, rows, cols, title);
  int row = 3;
  for (const std::string& l : lines) w.text(row++, 3, padded(l, textWidth));
  const int start = w.step(1, 1);
  const int menu = w.menu(row + 1, 3, static_cast<int>(itemWidth), items, kPopupAttr, kBarAttr);
  ScopedScreen shown(w);
  HideCursor();
  SetMenuChoice(menu, std::clamp(initial, 1, static_cast<int>(items.size())));
  AlertKey(key::CtrlEsc);
  SelectField(menu);
  for (;;) {
    if (AcceptField() == Accepted::Alert) return 0;
    if (CurrentField() == start) return 0;
    if (CurrentField() == menu) {
      if (KeyCode() == key::Escape) return 0;
      return MenuChoice();
    }
  }
}

std::optional<std::string> askTypedLine(std::string_view title, std::string_view label,
                                        const std::vector<std::string_view>& hints, TextRef value, int leastCols,
                                        int fieldCols) {
  // The window holds the label and the whole field inside its border (and its shadow), centred.
  const int fieldShown = fieldCols > 0 ? std::min(fieldCols, static_cast<int>(value.size)) : static_cast<int>(value.size);
  const int cols = std::max(leastCols, static_cast<int>(label.size()) + 4 + fieldShown + 3);
  Window w(7, cols, 9, (80 - cols) / 2 + 1, kPopupAttr);
  popupFrame(w, 7, cols, title);
  w.text(3, 3, label);
  int row = 5;
  for (const std::string_view hint : hints) w.text(row++, 3, shortened(hint, static_cast<std::size_t>(cols - 6)));
  const int start = w.step(1, 1);
  const int entry = w.entry(3, 4 + static_cast<int>(label.size()), fieldShown, value, kEditAttr, kEditAttr);
  ScopedScreen shown(w);
  AlertKey(key::CtrlEsc);
  DisplayFields();
  SelectField(entry);
  for (;;) {
    if (AcceptField() == Accepted::Alert) return std::nullopt;
    if (CurrentField() == start) return std::nullopt;
    if (CurrentField() == entry) {
      if (KeyCode() == key::Escape) return std::nullopt;
      return std::string(value.trimmed());
    }
  }
}

std::optional<std::string> askSearch() {
  static Text<40> words;
  return askTypedLine("SEARCH", "Words:",
                      {"Records holding all these words. [ESC] Back", "A star finds longer words too: lov* finds loving."},
                      words.ref());
}

std::optional<std::string> askShort(std::string_view title, std::string_view label, std::string_view hint) {
  static Text<8> answer;
  answer = "";
  return askTypedLine(title, label, {hint}, answer.ref());
}

std::string sentenceName(char32_t c) {
  std::string name = cp437::characterName(c);
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

std::string replacementNote(const std::vector<char32_t>& replaced) {
  std::string note = "Changed for printing:";
  for (std::size_t i = 0; i < replaced.size(); ++i) {
    const std::string_view form = cp437::printableForm(replaced[i]).value_or("");
    std::string part = " " + cp437::characterName(replaced[i]) + " to " +
                       (form.empty() ? std::string("nothing") : form == " " ? std::string("a space") : std::string(form));
    if (i + 1 < replaced.size()) part += ",";
    const std::string more = " and " + std::to_string(replaced.size() - i) + " more";
    if (note.size() + part.size() > 76 - (i + 1 < replaced.size() ? more.size() : 0)) {
      note += more;
      break;
    }
    note += part;
  }
  return note;
}

}  // namespace talvorin::entry
