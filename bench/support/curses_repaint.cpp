// The floor of a whole-screen repaint: the least a curses program can do per key on a terminal
// of 25 x 80. It paints every cell anew (each key shifts the text of every row, so no row is
// the same as before) and refreshes once; the time from the key to its last byte is what any
// full-screen program on curses pays at least. Ends at Esc or Ctrl+C.

#include <curses.h>

#include <string>

int main() {
  initscr();
  raw();
  noecho();
  keypad(stdscr, TRUE);
  curs_set(0);
  const std::string text =
      "In loving memory of a life well lived. The Lord is my shepherd; I shall not want. "
      "He maketh me to lie down in green pastures. ";
  for (int shift = 0;; ++shift) {
    for (int row = 0; row < LINES; ++row) {
      std::string line;
      for (int col = 0; col < COLS; ++col) line += text[static_cast<std::size_t>(row * 7 + col + shift) % text.size()];
      mvaddnstr(row, 0, line.c_str(), COLS);
    }
    refresh();
    const int k = getch();
    if (k == 27 || k == 3 || k == ERR) break;
  }
  endwin();
  return 0;
}
