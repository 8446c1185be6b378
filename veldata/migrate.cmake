add_library(talvorin_migrate STATIC migrate_commands.cpp)
target_include_directories(talvorin_migrate PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(talvorin_migrate PUBLIC CLI11::CLI11)
