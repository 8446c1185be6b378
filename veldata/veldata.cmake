# The data tool `veldata`: its commands live in talvorin_veldata so tests can call them.

# The kit, the demo data and the font tables are built into the tool.
set(VELDATA_INSTALL_DIR ${PROJECT_SOURCE_DIR}/install)
file(GLOB_RECURSE veldata_embedded RELATIVE ${VELDATA_INSTALL_DIR} CONFIGURE_DEPENDS
     ${VELDATA_INSTALL_DIR}/kit/* ${VELDATA_INSTALL_DIR}/demo/* ${VELDATA_INSTALL_DIR}/fonts/*.json)
list(SORT veldata_embedded)
set(veldata_embedded_deps "")
foreach(rel IN LISTS veldata_embedded)
  list(APPEND veldata_embedded_deps ${VELDATA_INSTALL_DIR}/${rel})
endforeach()
string(REPLACE ";" "|" veldata_embedded_arg "${veldata_embedded}")
set(veldata_embedded_cpp ${CMAKE_CURRENT_BINARY_DIR}/embedded_files_data.cpp)
add_custom_command(
  OUTPUT ${veldata_embedded_cpp}
  COMMAND ${CMAKE_COMMAND} -DBASE=${VELDATA_INSTALL_DIR} "-DFILES=${veldata_embedded_arg}"
          -DOUTPUT=${veldata_embedded_cpp} -P ${CMAKE_CURRENT_SOURCE_DIR}/embed_files.cmake
  DEPENDS ${veldata_embedded_deps} ${CMAKE_CURRENT_SOURCE_DIR}/embed_files.cmake
  COMMENT "Embedding the installation kit and demo data"
  VERBATIM)

add_library(talvorin_veldata STATIC
  embedded_files.cpp ${veldata_embedded_cpp}
  record_codec.cpp data_store.cpp installation.cpp transfer.cpp check.cpp data_commands.cpp)
target_include_directories(talvorin_veldata PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(talvorin_veldata PUBLIC
  talvorin_shell talvorin_platform_files talvorin_platform_printer
  nlohmann_json::nlohmann_json CLI11::CLI11
  talvorin_preview talvorin_migrate)

add_executable(veldata main.cpp)
target_link_libraries(veldata PRIVATE talvorin_veldata)
set_target_properties(veldata PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/veldata)
