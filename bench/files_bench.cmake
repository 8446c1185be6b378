target_link_libraries(${name} PRIVATE talvorin_shell SQLite::SQLite3)
