# talvorin_setup_reprint: REPRINT and COPIES, above the hand-off that a reprint runs.
add_library(talvorin_setup_reprint STATIC reprint.cpp)
target_link_libraries(talvorin_setup_reprint PUBLIC talvorin_handoff talvorin_shell talvorin_platform_screen)
