// Windows on the virtual display: drawing, stacking and restoring, text output, colours.

#include <gtest/gtest.h>

#include "screen/headless.hpp"
#include "screen/screen.hpp"

namespace talvorin {
namespace {

// The first n lines of a dump, each with its line feed.
std::string firstLines(const std::string& dump, int n) {
  // The index just after the last line feed found, so the cut keeps that line feed. For "ab\ncd\n"
  // and n = 1 it ends at 3 and the result is "ab\n". n must not exceed the number of lines in the
  // dump, which is 25.
  std::size_t end = 0;
  for (int i = 0; i < n && end != std::string::npos; ++i) end = dump.find('\n', end) + 1;
  return dump.substr(0, end);
}

class WindowTest : public ::testing::Test {
 protected:
  HeadlessBackend& screen = InstallHeadless();
};

TEST_F(WindowTest, PopUpDrawsFrameTextsAndPaintInOrder) {
  Window w(5, 12, 3, 4, 0x4F);
  // The parts are drawn in the order given, later ones over earlier ones: the title replaces part
  // of the top border. Window position (1, 3) is screen position (3, 6), since 3 + 1 - 1 = 3 and 4
  // + 3 - 1 = 6.
  w.frame(1, 1, 5, 12, 0x4E).text(1, 3, " Hi ", Attr{0x0E}).paint(3, 2, 1, 10, 0x70).text(3, 3, "abc");
  OpenScreen(w);
  // The length counts cells, not bytes; a box-drawing character is one cell although it takes
  // several bytes in the returned string.
  EXPECT_EQ(screen.text(3, 4, 12), "╔═ Hi ═════╗");
  EXPECT_EQ(screen.text(4, 4, 12), "║          ║");
  EXPECT_EQ(screen.text(5, 4, 12), "║ abc      ║");
  EXPECT_EQ(screen.text(7, 4, 12), "╚══════════╝");
  EXPECT_EQ(screen.attr(3, 4), 0x4E);   // frame
  EXPECT_EQ(screen.attr(3, 6), 0x0E);   // title
  EXPECT_EQ(screen.attr(4, 5), 0x4F);   // window colour
  EXPECT_EQ(screen.attr(5, 6), 0x70);   // text without colour keeps the paint beneath
  EXPECT_EQ(screen.attr(2, 4), 0x07);   // outside: untouched
  EXPECT_EQ(screen.text(2, 4, 3), "   ");
}

TEST_F(WindowTest, PopUpWithDividerArrowsAndShadowOverABackdrop) {
  Window back(0x1F);
  back.fill(1, 1, 25, 80, '.', 0x1F);
  OpenScreen(back);
  // The frame takes 12 of the 14 columns and 6 of the 7 rows, which leaves room for the shadow.
  // The corners that the shadow does not fill are still window cells, so they show as blanks and
  // hide the dots.
  Window w(7, 14, 2, 3, 0x4F);
  w.frame(1, 1, 6, 12, 0x4F)
      .text(1, 3, "\xB5 T \xC6", Attr{0x0E})
      .text(3, 12, "\x1E")
      .text(4, 12, "\x1F")
      .text(5, 1, "\xC7" + std::string(10, '\xC4') + "\xB6")
      .fill(2, 13, 5, 2, 0xB0, 0x08)
      .fill(7, 3, 1, 12, 0xB0, 0x08);
  OpenScreen(w);
  ShowText(3, 2, "row one");
  EXPECT_EQ(firstLines(screen.dump(true), 9),
            "................................................................................\n"
            "..╔═╡ T ╞════╗  ................................................................\n"
            "..║          ║░░................................................................\n"
            "..║row one   ▲░░................................................................\n"
            "..║          ▼░░................................................................\n"
            "..╟──────────╢░░................................................................\n"
            "..╚══════════╝░░................................................................\n"
            "..  ░░░░░░░░░░░░................................................................\n"
            "................................................................................\n");
  EXPECT_EQ(screen.attr(3, 14), 0x4F);
  // Window column 13 is screen column 3 + 13 - 1 = 15, the first shadow column; column 14 just
  // before it is still the frame.
  EXPECT_EQ(screen.attr(3, 15), 0x08);
  EXPECT_EQ(screen.attr(2, 5), 0x0E);
}

TEST_F(WindowTest, ClosingRestoresWhatEachWindowCoveredInStackOrder) {
  Window back(0x1F);
  back.text(5, 5, "BACKDROP");
  OpenScreen(back);
  const std::string before = screen.dump();

  Window a(3, 6, 4, 3, 0x4F);
  a.text(2, 2, "AAAA");
  Window b(3, 6, 5, 6, 0x2F);
  b.text(2, 2, "BBBB");
  OpenScreen(a);
  const std::string withA = screen.dump();
  OpenScreen(b);
  // Window b starts at column 6, so its blanks hide the last two of the four A's in columns 4 to
  // 7. They must come back when b closes.
  EXPECT_EQ(screen.text(5, 3, 8), " AA     ");
  EXPECT_EQ(screen.text(6, 3, 8), "    BBBB");
  CloseScreen();
  EXPECT_EQ(screen.dump(), withA);
  CloseScreen();
  EXPECT_EQ(screen.dump(), before);
  EXPECT_EQ(screen.attr(5, 5), 0x1F);
}

TEST_F(WindowTest, WindowPartlyOffTheDisplayIsClippedAndRestored) {
  // Reaches to row 26 and column 84 on a display of 25 by 80, so six columns and three rows are
  // visible and the bottom border is not among them.
  Window w(4, 10, 23, 75, 0x4F);
  w.frame(1, 1, 4, 10, 0x4F);
  OpenScreen(w);
  EXPECT_EQ(screen.text(23, 75, 6), "╔═════");
  EXPECT_EQ(screen.text(25, 75, 6), "║     ");
  CloseScreen();
  // The trimmed dump leaves out trailing blanks, so an empty display is nothing but 25 line feeds.
  EXPECT_EQ(screen.dump(true), std::string(25, '\n'));
}

TEST_F(WindowTest, ShowTextIsWindowRelativeAndCutAtTheWindowEdge) {
  Window w(3, 10, 2, 71, 0x1F);
  OpenScreen(w);
  // Column 8 of the window is screen column 78, which leaves three cells; the last two letters are
  // dropped, not wrapped.
  ShowText(2, 8, "XYZWV");
  EXPECT_EQ(screen.text(3, 78, 3), "XYZ");
  SetTextColors(14, 4);
  ShowText(1, 1, "c");
  EXPECT_EQ(screen.attr(2, 71), 0x4E);
  // Without arguments the text colours return to the window's own, here 0x1F.
  SetTextColors();
  ShowText(1, 2, "d");
  EXPECT_EQ(screen.attr(2, 72), 0x1F);
}

TEST_F(WindowTest, ControlBytesAndHighBytesAreCellsNotTerminalOutput) {
  Window w(0x07);
  OpenScreen(w);
  // Each of the 7 bytes fills one cell. Sent raw, the first four would be a terminal sequence that
  // clears the screen.
  ShowText(1, 1, std::string("\x1b[2J\x07\xc9\xcd", 7));
  EXPECT_EQ(screen.ch(1, 1), 0x1B);
  EXPECT_EQ(screen.ch(1, 5), 0x07);
  EXPECT_EQ(screen.text(1, 1, 7), "←[2J•╔═");
}

TEST_F(WindowTest, ClearAreaAndScrollAreaUseTheTextColours) {
  Window w(0x1F);
  OpenScreen(w);
  for (int r = 1; r <= 4; ++r) ShowText(r, 1, std::string(1, static_cast<char>('0' + r)) + "row");
  SetTextColors(0, 7);
  // A positive count moves the lines up and fills the freed rows in the text colours; a negative
  // one moves them down. The later -2 puts "2row" on row 3 and "3row" on row 4, and "4row" is
  // lost.
  ScrollArea(1, 1, 4, 4, 1);
  EXPECT_EQ(screen.text(1, 1, 4), "2row");
  EXPECT_EQ(screen.text(3, 1, 4), "4row");
  EXPECT_EQ(screen.text(4, 1, 4), "    ");
  EXPECT_EQ(screen.attr(4, 1), 0x70);
  ScrollArea(1, 1, 4, 4, -2);
  EXPECT_EQ(screen.text(1, 1, 4), "    ");
  EXPECT_EQ(screen.text(3, 1, 4), "2row");
  EXPECT_EQ(screen.text(4, 1, 4), "3row");
  ShowText(10, 1, "gone");
  // Clears one row by two columns from column 2, so just the middle letters go.
  ClearArea(10, 2, 1, 2);
  EXPECT_EQ(screen.text(10, 1, 4), "g  e");
  ClearArea();
  EXPECT_EQ(screen.dump(true), std::string(25, '\n'));
  EXPECT_EQ(screen.attr(25, 80), 0x70);
}

TEST_F(WindowTest, ColourMapTranslatesShownColoursOnly) {
  Window w(0x9F);  // blinking bright white on blue
  OpenScreen(w);
  // Foreground colours look up entries 0 to 15, background colours the entries from 16 on. For
  // 0x9F, foreground 15 reads entry 15 and background 1 reads entry 17, while the blink bit 0x80
  // passes through unmapped.
  std::array<std::uint8_t, 32> mono{};
  for (int i = 0; i < 16; ++i) mono[static_cast<std::size_t>(i)] = 7;
  mono[15] = 0x1F;  // only the low 4 bits count
  for (int i = 16; i < 32; ++i) mono[static_cast<std::size_t>(i)] = 0;
  mono[17] = 0xF8;  // only the low 3 bits count
  SetColorMap(mono);
  EXPECT_EQ(screen.attr(1, 1), 0x80 | (0 << 4) | 15);
  // The map is applied on the way to the display and the stored attribute stays as it was, which
  // is why dropping the map restores the colours without a redraw.
  EXPECT_EQ(screen.modelAttr(1, 1), 0x9F);
  SetColorMap();
  EXPECT_EQ(screen.attr(1, 1), 0x9F);
}

TEST_F(WindowTest, MonochromeTableNeverHidesTextInItsBackground) {
  // Black, white or bright white for each colour, as the settings' monochrome display uses.
  std::array<std::uint8_t, 32> mono{};
  for (int i = 0; i < 32; ++i) {
    const int low = i & 15;
    mono[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i & 16) + (low <= 6 ? 0 : low <= 14 ? 7 : 15));
  }
  const std::pair<Attr, Attr> cases[] = {
      {0x30, 0x70},  // a list heading, black on cyan: black on black without the mend
      {0x4E, 0x07},  // yellow on red
      {0x1F, 0x0F},  // bright white on blue
      {0x71, 0x70},  // blue on light grey
      {0x00, 0x00},  // blanks on black stay as they are
      {0xB4, 0xF0},  // blinking red on cyan: black on black, so blinking black on light grey
  };
  for (const auto& [model, shown] : cases) {
    Window w(model);
    OpenScreen(w);
    SetColorMap(mono);
    EXPECT_EQ(screen.attr(1, 1), shown) << "attribute " << int{model};
    SetColorMap();
    CloseScreen();
  }
}

TEST_F(WindowTest, OnlyChangedCellsArePresented) {
  Window w(0x1F);
  OpenScreen(w);
  screen.press('x');
  ReadKey();
  const std::size_t first = screen.cellsPresented();
  // Opening already sent every cell, so the key wait that followed added none.
  EXPECT_EQ(first, static_cast<std::size_t>(kScreenCells));
  ShowText(1, 1, "abc");
  screen.press('y');
  ReadKey();
  EXPECT_EQ(screen.cellsPresented() - first, 3u);
}

}  // namespace
}  // namespace talvorin

namespace talvorin {
namespace {

// F1 at any wait opens the program's help over the screen; the key that closes it is the
// help's, and the screen beneath goes on with the next key as if F1 had not been pressed.
TEST_F(WindowTest, HelpKeyOpensTheHelpOverTheScreenAndTakesItsOwnKeys) {
  Text<5> typed;
  Window w(0x1F);
  w.text(2, 2, "Name:");
  const int field = w.entry(2, 8, typed.ref(), 0x1F, 0x70);
  OpenScreen(w);
  int calls = 0;
  SetHelpHandler([&] {
    ++calls;
    ShowHelpWindow("HELP: TEST", {"Enter   take the field"});
  });
  std::string help;
  screen.setWaitHook([&] {
    const std::string now = screen.dump(true);
    if (help.empty() && now.find("HELP: TEST") != std::string::npos) help = now;
  });
  screen.type("ab");
  screen.press({key::F1, 'x'});     // the help, closed with x
  screen.press({key::F1, key::F1});  // F1 in the help closes it too
  screen.type("c");
  screen.press({key::Enter});
  SelectField(field);
  ASSERT_EQ(AcceptField(), Accepted::Field);
  EXPECT_EQ(typed.str(), "abc");  // the keys that closed the help never reached the field
  EXPECT_EQ(KeyCode(), key::Enter);
  EXPECT_EQ(calls, 2);
  EXPECT_NE(help.find("Enter   take the field"), std::string::npos) << help;
  EXPECT_NE(help.find("Any key closes this help"), std::string::npos) << help;
  EXPECT_EQ(screen.dump(true).find("HELP: TEST"), std::string::npos);
  CloseScreen();
  SetHelpHandler(nullptr);
}

TEST_F(WindowTest, WithoutAHelpHandlerF1IsAnOrdinaryKey) {
  Window w(0x1F);
  w.pause(2, 2, "Press a key", 0x1F);
  OpenScreen(w);
  screen.press({key::F1});
  AcceptField();
  EXPECT_EQ(KeyCode(), key::F1);
  CloseScreen();
}

}  // namespace
}  // namespace talvorin
