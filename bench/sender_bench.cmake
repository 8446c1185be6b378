target_link_libraries(${bench_target} PRIVATE talvorin_printer)
target_compile_definitions(${bench_target} PRIVATE TALVORIN_SENDER="$<TARGET_FILE:talvorin-send>"
  TALVORIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(${bench_target} talvorin-send)
