#pragma once
// How the 16-colour text attributes of the screen model are shown on the terminal at hand: a
// pure function of what curses reports (colours, colour pairs), so it is tested without a tty.

#include <vector>

namespace talvorin {

struct ColourPlan {
  struct Pair {
    short number;
    int foreground;  // 0..15; bright colours only on terminals of 16 colours
    int background;  // 0..7
  };
  struct Cell {
    short pair = 0;
    bool bold = false;
    bool reverse = false;
    bool underline = false;
  };
  enum class Kind { Monochrome, Eight, Sixteen };

  Kind kind = Kind::Monochrome;
  std::vector<Pair> pairs;  // to set with init_pair; numbers 1 to the terminal's pairs - 1

  // The curses presentation of one attribute byte (blink is the caller's).
  Cell cellFor(int attr) const;
};

// colours: the terminal has colours and they were started; colourCount and pairCount: what
// curses reports (COLORS, COLOR_PAIRS). Eight colours need 64 pairs, sixteen more than 128.
ColourPlan planColours(bool colours, int colourCount, int pairCount);

}  // namespace talvorin
