target_link_libraries(${bench_target} PRIVATE talvorin_test_stand_in SQLite::SQLite3)
