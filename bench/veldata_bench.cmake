# The data tool's library for the in-process measures, and the tool itself for those of memory.
target_link_libraries(${bench_target} PRIVATE talvorin_veldata SQLite::SQLite3)
target_compile_definitions(${bench_target} PRIVATE TALVORIN_VELDATA="$<TARGET_FILE:veldata>")
add_dependencies(${bench_target} veldata)
