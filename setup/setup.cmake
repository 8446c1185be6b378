# The record pickers, the alignment window and the set-up screen.
add_library(talvorin_setup STATIC pickers.cpp load_vars.cpp)
target_link_libraries(talvorin_setup PUBLIC talvorin_shell talvorin_platform)
