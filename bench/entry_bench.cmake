target_link_libraries(${bench_target} PRIVATE talvorin_entry SQLite::SQLite3)
