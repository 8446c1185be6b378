/*
 * Shows a pop-up window that edits the two run shifts in GLO directly, and words the notice shown
 * while they differ from a form's own. The window's fields are created first, then a loop handles
 * each completed field until the end step or an exit key returns. The form's stored shifts are
 * only compared against, never written.
 */
#include "setup/load_vars.hpp"

#include <string>

#include "screen/keys.hpp"
#include "screen/screen.hpp"
#include "shell/globals.hpp"

namespace talvorin {
namespace {

constexpr Attr kWindowAttr = 0x4F;     // bright white on red
constexpr Attr kTitleAttr = 0x0E;      // yellow on black
constexpr Attr kFieldAttr = 0x0F;      // bright white on black
constexpr Attr kEditAttr = 0x70;       // black on light grey
constexpr Attr kEmphasisAttr = 0x4E;   // yellow on red
constexpr Attr kShadowAttr = 0x08;     // dark grey on black

// "+0.20", "-0.10".
std::string signedShift(Decimal2 d) { return d.hundredths() < 0 ? d.format() : "+" + d.format(); }

}  // namespace

std::string temporaryAlignmentText(Decimal2 formRight, Decimal2 formDown) {
  if (GLO.RightShift == formRight && GLO.DownShift == formDown) return {};
  return "Temporary Alignment " + signedShift(GLO.RightShift) + " / " + signedShift(GLO.DownShift);
}

void LOAD_VARS() {
  Window w(11, 51, 4, 30, kWindowAttr);
  w.frame(1, 1, 10, 49, kWindowAttr, Frame::Double);
  w.text(1, 16, "\xB5 PRINTER ALIGNMENT \xC6");
  w.colour(1, 17, 1, 19, kTitleAttr);
  w.text(3, 4, "Right Shift");
  w.text(3, 22, "\xC4\xC4\x10");
  w.text(3, 28, "Down Shift");
  w.text(3, 46, "\xB3");
  w.text(4, 46, "\x1F");
  w.text(5, 6, "Make any");
  w.text(5, 15, "TEMPORARY", kEmphasisAttr);
  w.text(5, 25, "alignment adjustments");
  w.text(6, 6, "here, use [-] for opposite direction(s).");
  w.text(7, 6, "Right: 10=1\"");
  w.text(7, 37, "Down: 6=1\"");
  w.text(9, 4, "[ESC] Exit");
  // The frame covers 10 by 49 of the 11 by 51 window; the spare row and columns hold the shadow.
  w.fill(2, 50, 9, 2, 0xB0, kShadowAttr);
  w.fill(11, 3, 1, 49, 0xB0, kShadowAttr);
  w.paint(1, 50, 1, 2, kShadowAttr);
  w.paint(11, 1, 1, 2, kShadowAttr);
  // Fields are visited in creation order, so this step must precede both entries.
  const int startStep = w.step(9, 14);
  w.entry(3, 16, 6, GLO.RightShift, kFieldAttr, kEditAttr);
  w.entry(3, 39, 6, GLO.DownShift, kFieldAttr, kEditAttr);
  const int continuePrompt = w.pause(9, 31, "[ENTER] Continue", kWindowAttr);
  const int endStep = w.step(9, 47);

  ScopedScreen shown(w);
  HideCursor();
  DisplayFields();
  AlertKey(key::CtrlEsc);
  AlertKey(key::CtrlEnter);
  for (;;) {
    if (AcceptField() == Accepted::Alert) {
      if (KeyCode() == key::CtrlEsc) return;
      if (KeyCode() == key::CtrlEnter) {
        // Take what is typed, then complete every step from here on, which ends the window.
        UpdateFields();
        SelectCurrentField();
        SelectRemainingFields();
      }
      continue;
    }
    const int field = CurrentField();
    const int k = KeyCode();
    if (field == startStep) {
      if (k == key::Escape) return;
    } else if (field == continuePrompt) {
      // Ctrl+Enter and no key pass like Enter, because SelectRemainingFields must get through this
      // prompt to reach the end step.
      if (k != key::Enter && k != key::CtrlEnter && k != key::None) {
        PlayTone();
        SelectField(continuePrompt);
      }
    } else if (field == endStep) {
      GLO.Action = 0;
      return;
    }
  }
}

}  // namespace talvorin
