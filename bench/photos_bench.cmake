# The photo import works on image files made in the benchmark itself.
pkg_check_modules(BENCH_LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(BENCH_LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(BENCH_LCMS2 REQUIRED IMPORTED_TARGET lcms2)
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/image_files.cpp)
target_link_libraries(${name} PRIVATE talvorin_photos PkgConfig::BENCH_LIBJPEG PkgConfig::BENCH_LIBPNG
  PkgConfig::BENCH_LCMS2)
