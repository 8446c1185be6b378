target_link_libraries(${bench_target} PRIVATE talvorin_preview talvorin_printrun talvorin_veldata)
target_compile_definitions(${bench_target} PRIVATE TALVORIN_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
