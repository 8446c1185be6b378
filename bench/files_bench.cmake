target_link_libraries(${name} PRIVATE talvorin_shell talvorin_platform_files SQLite::SQLite3)
