target_link_libraries(${bench_target} PRIVATE talvorin_veldata SQLite::SQLite3)
