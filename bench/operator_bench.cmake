# The real programs and data tool run on a pseudo-terminal, beside the demo installation code
# and the bare curses repaint of the same screen size.
target_link_libraries(${bench_target} PRIVATE talvorin_veldata SQLite::SQLite3)
target_compile_definitions(${bench_target} PRIVATE TALVORIN_PROGRAM="$<TARGET_FILE:talvorin>"
                                                   TALVORIN_RECORDS="$<TARGET_FILE:veldrane>"
                                                   TALVORIN_VELDATA="$<TARGET_FILE:veldata>"
                                                   TALVORIN_CURSES_FLOOR="$<TARGET_FILE:curses_repaint>")
add_dependencies(${bench_target} talvorin veldrane veldata curses_repaint)
