target_link_libraries(${bench_target} PRIVATE talvorin_startup talvorin_platform_files SQLite::SQLite3)
