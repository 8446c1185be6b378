# TALVORIN, G_OPENFILES, G_OPENFILES2, the stand-in main screen, and the program executable.
add_library(talvorin_startup STATIC talvorin.cpp stand_in.cpp)
target_link_libraries(talvorin_startup PUBLIC talvorin_shell talvorin_platform_screen)

add_executable(talvorin main.cpp)
# The set-up screen (talvorin_setup) is the program's main screen.
target_link_libraries(talvorin PRIVATE talvorin_startup talvorin_setup talvorin_platform_terminal)
set_target_properties(talvorin PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/shell)
