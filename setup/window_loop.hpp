#pragma once
// The loop of a small window of the set-up screen (the printer problem window, the reprint
// question): its fields are accepted in turn until it closes. Ctrl+Esc closes it at once;
// Ctrl+Enter takes what is typed and completes every field from the current one on; Escape on
// its first step closes it; reaching its last step closes it with GLO.Action = 0. Every other
// field is handed, with the key that left it, to `onField`.

#include <functional>

namespace talvorin {

// `beforeEach`, when given, runs before each field is accepted (a field shown, not entered).
void runWindowLoop(int first, int last, const std::function<void(int field, int key)>& onField,
                   const std::function<void()>& beforeEach = {});

}  // namespace talvorin
