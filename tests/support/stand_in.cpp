// The stand-in main screen of the start-up tests: the six data files with their record counts.

#include <cstdio>
#include <string>

#include "screen/keys.hpp"
#include "screen/screen.hpp"
#include "shell/records.hpp"
#include "shell/talvorin.hpp"
#include "support/stand_in.hpp"

namespace talvorin {

void STAND_IN() {
  constexpr Attr kBack = 0x1F;   // bright white on blue
  constexpr Attr kFrame = 0x1B;  // bright cyan on blue
  Window window(kBack);
  window.frame(1, 1, 25, 80, kFrame).text(3, 34, "T A L V O R I N").text(5, 20, "Data file").text(5, 52, "Records");
  for (int i = 0; i < kDataFileCount; ++i) {
    RecordFile& file = *allDataFiles()[i];
    char count[16];
    std::snprintf(count, sizeof count, "%7d", static_cast<int>(file.RecordCount()));
    window.text(7 + i, 20, file.FileName()).text(7 + i, 52, count);
  }
  window.step(1, 1);
  window.pause(23, 29, "Press Esc to leave", 0x1E);

  ScopedScreen shown(window);
  AlertKey(key::CtrlEsc);
  for (;;) {
    const Accepted how = AcceptField();
    if (how == Accepted::Alert) break;
    if (CurrentField() == 1) {
      if (KeyCode() == key::Escape) break;
      continue;
    }
    // Any other key: keep waiting at the prompt.
    SelectField(2);
  }
  ClearAlerts();
}

}  // namespace talvorin
