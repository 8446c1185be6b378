add_library(talvorin_preview STATIC preview_commands.cpp)
target_include_directories(talvorin_preview PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(talvorin_preview PUBLIC CLI11::CLI11)
