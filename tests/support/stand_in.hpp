// A stand-in main screen for tests of start-up: the six data files with their record counts.
#pragma once

namespace talvorin {

// The six data files with their record counts; Esc leaves. Start-up hands over to it in tests
// that read start-up back whatever the program's own main screen.
void STAND_IN();

}  // namespace talvorin
