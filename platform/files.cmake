# talvorin_platform_files: record files over SQLite, text-line files, the report writer, paths.
add_library(talvorin_platform_files STATIC
  file_error.cpp
  paths.cpp
  record_backend.cpp
  sqlite_backend.cpp
  record_file.cpp
  text_file.cpp
  report.cpp)
target_link_libraries(talvorin_platform_files
  PUBLIC talvorin_platform_base talvorin_platform_postgres
  PRIVATE SQLiteCpp SQLite::SQLite3)
