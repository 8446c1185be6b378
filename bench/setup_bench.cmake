target_link_libraries(${bench_target} PRIVATE talvorin_setup talvorin_platform_files SQLite::SQLite3)
