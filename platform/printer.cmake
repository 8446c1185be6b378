# The printer map and the printer status (device status registers, print queues through libcups).
find_library(TALVORIN_CUPS_LIBRARY cups REQUIRED)
find_path(TALVORIN_CUPS_INCLUDE cups/cups.h REQUIRED)
find_package(Threads REQUIRED)
add_library(talvorin_platform_printer STATIC printer_map.cpp printer_status.cpp)
target_include_directories(talvorin_platform_printer PRIVATE ${TALVORIN_CUPS_INCLUDE})
target_link_libraries(talvorin_platform_printer
  PUBLIC talvorin_platform_base talvorin_platform_files
  PRIVATE ${TALVORIN_CUPS_LIBRARY} Threads::Threads)
