# The real program and data tool run on a pseudo-terminal, beside the demo installation code.
target_link_libraries(${bench_target} PRIVATE talvorin_veldata SQLite::SQLite3)
target_compile_definitions(${bench_target} PRIVATE TALVORIN_PROGRAM="$<TARGET_FILE:talvorin>"
                                                   TALVORIN_VELDATA="$<TARGET_FILE:veldata>")
add_dependencies(${bench_target} talvorin veldata)
