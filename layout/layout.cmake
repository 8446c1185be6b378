# talvorin_layout: LAYOUT (text placement in printer dots) and DOCCVT (job file rewrite).
# place_text.cpp holds the pure arithmetic, which needs neither files nor screen.
add_library(talvorin_layout STATIC place_text.cpp layout.cpp doccvt.cpp)
target_link_libraries(talvorin_layout PUBLIC talvorin_shell talvorin_platform_files talvorin_platform_screen)
