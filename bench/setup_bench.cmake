target_link_libraries(${bench_target} PRIVATE talvorin_setup SQLite::SQLite3)
