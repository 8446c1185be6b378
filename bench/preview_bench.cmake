target_link_libraries(${bench_target} PRIVATE talvorin_preview talvorin_printrun talvorin_veldata SQLite::SQLite3)
# The peak memory of `veldata preview` is that of the tool run as a program of its own.
target_compile_definitions(${bench_target} PRIVATE TALVORIN_VELDATA="$<TARGET_FILE:veldata>")
add_dependencies(${bench_target} veldata)
target_compile_definitions(${bench_target} PRIVATE TALVORIN_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
