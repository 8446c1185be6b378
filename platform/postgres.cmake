# talvorin_platform_postgres: the record files on a PostgreSQL server (libpq), chosen by
# \VELDRANE\DATABASE.CFG. It and the file runtime use each other (the backend factory picks
# it; it uses the column helpers): CMake links the two static libraries as a cycle.
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
add_library(talvorin_platform_postgres STATIC
  database_config.cpp postgres_connection.cpp postgres_backend.cpp)
target_link_libraries(talvorin_platform_postgres PUBLIC talvorin_platform_base talvorin_platform_files PkgConfig::LIBPQ)
