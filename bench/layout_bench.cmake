target_link_libraries(${bench_target} PRIVATE talvorin_layout talvorin_terminal SQLite::SQLite3)
target_compile_definitions(${bench_target} PRIVATE TALVORIN_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
