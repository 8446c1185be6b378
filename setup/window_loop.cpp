#include "setup/window_loop.hpp"

#include "screen/keys.hpp"
#include "screen/screen.hpp"
#include "shell/globals.hpp"

namespace talvorin {

void runWindowLoop(int first, int last, const std::function<void(int field, int key)>& onField,
                   const std::function<void()>& beforeEach) {
  for (;;) {
    if (beforeEach) beforeEach();
    ClearAlerts();
    AlertKey(key::CtrlEnter);
    AlertKey(key::CtrlEsc);
    AcceptField();
    const int k = KeyCode();
    if (k == key::CtrlEsc) return;
    if (k == key::CtrlEnter) {
      UpdateFields();
      SelectCurrentField();
      SelectRemainingFields();
      continue;
    }
    const int field = CurrentField();
    if (field == first) {
      if (k == key::Escape) return;
    } else if (field == last) {
      GLO.Action = 0;
      return;
    } else {
      onField(field, k);
    }
  }
}

}  // namespace talvorin
