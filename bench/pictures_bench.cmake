target_link_libraries(${bench_target} PRIVATE talvorin_jobs)
target_compile_definitions(${bench_target} PRIVATE TALVORIN_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
