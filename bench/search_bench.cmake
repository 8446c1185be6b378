pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
target_link_libraries(${name} PRIVATE talvorin_entry PkgConfig::LIBPQ SQLite::SQLite3)
target_compile_definitions(${name} PRIVATE TALVORIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
