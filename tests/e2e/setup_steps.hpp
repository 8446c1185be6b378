// The set-up screen's steps taken through tmux: a form, the verse the list opens on, the first
// person and a page count, as most end-to-end print runs begin.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.hpp"

namespace talvorin::e2e {

// Picks the form `formDowns` rows below the first, the verse the list opens on and the first
// person, and types `pages` into the Pages step (without completing it). Use it inside
// ASSERT_NO_FATAL_FAILURE.
inline void chooseFirstPicks(Session& s, const std::string& pages, int formDowns = 0) {
  ASSERT_TRUE(s.waitForText("PRINT ON WHICH FORM?")) << s.lastScreen();
  for (int i = 0; i < formDowns; ++i) s.key("Down");
  s.key("Enter");
  ASSERT_TRUE(s.waitForText("USE WHICH VERSE?")) << s.lastScreen();
  s.key("Enter");
  ASSERT_TRUE(s.waitForText("PRINT WHICH NAME?")) << s.lastScreen();
  s.key("Enter");
  ASSERT_TRUE(s.waitFor([](const std::string& t) { return t.find("PRINT WHICH NAME?") == std::string::npos; }))
      << s.lastScreen();
  s.type(pages);
}

}  // namespace talvorin::e2e
