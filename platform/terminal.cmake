# The curses terminal backend of the screen runtime and the decoding of terminal key input.
add_library(talvorin_platform_terminal STATIC key_decoder.cpp terminal.cpp)
target_link_libraries(talvorin_platform_terminal PUBLIC talvorin_platform_screen talvorin_platform_base
  PkgConfig::NCURSESW)
