# The record pickers, the alignment window and the set-up screen.
add_library(talvorin_setup STATIC pickers.cpp load_vars.cpp print_menu.cpp)
target_link_libraries(talvorin_setup PUBLIC
  talvorin_setup_reprint talvorin_handoff talvorin_setup_printer talvorin_shell talvorin_platform)
