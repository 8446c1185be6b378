# talvorin_platform_screen: the screen model, the backend seam, the headless backend for tests,
# and the operating-system side (clock, memory, child commands).
add_library(talvorin_platform_screen STATIC
  screen.cpp
  screen_command.cpp
  system.cpp
  headless.cpp)
target_link_libraries(talvorin_platform_screen PUBLIC talvorin_platform_base talvorin_platform_files)
