#pragma once
// The look the record screens share with the set-up screen: a full screen of bright white on
// blue, a title on row 1, a message row (24) and a key line (25) of bright white on red with the
// key words in yellow, pop-up windows of bright white on red with a double frame and a shadow.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/screen.hpp"

namespace talvorin::entry {

inline constexpr Attr kScreenAttr = 0x1F;    // bright white on blue
inline constexpr Attr kKeyLineAttr = 0x4F;   // bright white on red
inline constexpr Attr kKeyWordAttr = 0x4E;   // yellow on red
inline constexpr Attr kLabelAttr = 0x1B;     // bright cyan on blue
inline constexpr Attr kMessageAttr = 0x1E;   // yellow on blue
inline constexpr Attr kFieldAttr = 0x71;     // blue on light grey
inline constexpr Attr kEditAttr = 0x70;      // black on light grey
inline constexpr Attr kListAttr = 0x0F;      // bright white on black
inline constexpr Attr kBarAttr = 0x70;       // black on light grey
inline constexpr Attr kPopupAttr = 0x4F;     // bright white on red
inline constexpr Attr kTitleAttr = 0x0E;     // yellow on black
inline constexpr Attr kShadowAttr = 0x08;    // dark grey on black
inline constexpr Attr kWarnAttr = 0x1C;      // bright red on blue

inline constexpr int kMessageRow = 24;

// A full-screen window: blue, `title` on row 1, `keys` on row 25. In `keys` each "[KEY]" is
// shown in bright white and the word after it in yellow, on red.
void fullScreen(Window& w, std::string_view title, std::string_view keys);

// The message row of the full screen below the pop-ups: shown until the next message. With
// `beep` the standard beep sounds (a refusal).
void showMessage(std::string_view text, bool beep = false);
void clearMessage();

// Decorates a pop-up window of rows x cols (its shadow included): a double frame, the title
// between two half-frame tees in yellow on black, and the shadow, as the print program's windows.
void popupFrame(Window& w, int rows, int cols, std::string_view title);

// A pop-up over the screen with `lines` of text and a menu of `items`; the operator picks one
// with the arrows and Enter. Returns the item (1..n), or 0 for Esc (and Ctrl+Esc).
int askChoice(std::string_view title, const std::vector<std::string>& lines,
              const std::vector<std::string>& items, int initial = 1);

// Asks for the words of a search; nullopt when the operator backs out with Esc.
// One line typed into `value` in a window of at least `leastCols` columns, centred, with hints
// under it: the text, or nullopt when the operator backs out (Esc, Ctrl+Esc, or back before
// the field). The field shows `fieldCols` columns of the value (all of it when 0), the text
// scrolling sideways as it is typed, so a long value still leaves the window inside the screen.
std::optional<std::string> askTypedLine(std::string_view title, std::string_view label,
                                        const std::vector<std::string_view>& hints, TextRef value, int leastCols = 56,
                                        int fieldCols = 0);

std::optional<std::string> askSearch();

// A short answer typed in a small window (the line to go to): nullopt when the operator backs out.
std::optional<std::string> askShort(std::string_view title, std::string_view label, std::string_view hint);

// A text cut or blank-filled to `width`.
std::string padded(std::string_view s, std::size_t width);

// A text that fits in `width` columns: as it is, or cut after its last whole word that leaves
// room for "..." (never in the middle of a word).
std::string shortened(std::string_view s, std::size_t width);

// A text that fits in `width` columns: as it is, or its start and its end with "..." between
// them, so that the end of a long file name (where names of one batch differ, and the
// extension) stays visible.
std::string shortenedInside(std::string_view s, std::size_t width);

// A record text typed or stored in CP437, as the message row shows it in quotes.
std::string quoted(std::string_view cp437);

// "The euro sign": a character named in words, at the start of a sentence.
std::string sentenceName(char32_t c);

// What the printable forms put in place of typographic characters, for the message row:
// "Changed for printing: the en dash to -, the ellipsis to ...", as many as fit.
std::string replacementNote(const std::vector<char32_t>& replaced);

}  // namespace talvorin::entry
