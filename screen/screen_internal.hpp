#pragma once
// Between the parts of the screen runtime; not for the procedures above it.

namespace talvorin::detail {

// Present the display now (before a child command takes the terminal).
void presentNow();
// Present every cell again (after a child command gave the terminal back).
void repaintAll();

}  // namespace talvorin::detail
