# Reads the symbols of the program's built static libraries (nm) and fails when a library uses a
# symbol that a library of a layer it may not use defines (or a library of its own layer that the
# table of that layer's libraries does not give it), naming both, and when a library outside the
# file environment's layers calls a function of <cstdio> that opens, renames or removes files,
# naming the object file; prints the symbol graph.
# This catches what no include check sees: a declaration written by hand, or a header reached
# by a path the check does not know.
#   cmake -DNM=<nm> -DLIBRARIES=<layer>=<library file>|... -DWORK_DIR=<dir>
#         [-DPLANT_USES=<library>=<library of its layer it may use>] -P check_symbols.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

find_program(AWK NAMES awk mawk gawk REQUIRED)
find_program(CXXFILT NAMES c++filt)

# Which layers each layer may use, as the awk program reads it: "layer:used,used/...".
set(allowed "")
foreach(layer IN LISTS TALVORIN_LAYERS)
  talvorin_layer_closure(${layer} below)
  list(JOIN below "," below)
  string(APPEND allowed "${layer}:${below}/")
endforeach()

# Which libraries of its own layer a library may use, for those the table names:
# "libuser.a:libused.a,libused.a/...". PLANT_USES adds one entry (a planted library's).
set(library_uses "")
get_cmake_property(variables VARIABLES)
foreach(variable IN LISTS variables)
  if(variable MATCHES "^TALVORIN_LIBRARY_USES_(.+)$")
    set(uses "")
    foreach(used IN LISTS ${variable})
      list(APPEND uses lib${used}.a)
    endforeach()
    list(JOIN uses "," uses)
    string(APPEND library_uses "lib${CMAKE_MATCH_1}.a:${uses}/")
  endif()
endforeach()
if(DEFINED PLANT_USES)
  string(REPLACE "=" ";" plant "${PLANT_USES}")
  list(GET plant 0 user)
  list(GET plant 1 used)
  string(APPEND library_uses "lib${user}.a:lib${used}.a/")
endif()
list(JOIN TALVORIN_FILE_CALLS "," file_calls)
list(JOIN TALVORIN_FILE_CALL_LAYERS "," file_call_layers)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
string(REPLACE "|" ";" libraries "${LIBRARIES}")
set(listings "")
foreach(entry IN LISTS libraries)
  string(FIND "${entry}" "=" eq)
  string(SUBSTRING "${entry}" 0 ${eq} layer)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${entry}" ${from} -1 library)
  if(NOT layer IN_LIST TALVORIN_LAYERS)
    message(FATAL_ERROR "${library}: '${layer}' is not a layer of cmake/layers.cmake")
  endif()
  if(NOT EXISTS ${library})
    message(FATAL_ERROR "${library} is not built; build the program before this check")
  endif()
  get_filename_component(name ${library} NAME)
  # The listing's name carries the layer and the library to the awk program.
  set(listing ${WORK_DIR}/${layer}@${name}.nm)
  execute_process(COMMAND ${NM} -P -g ${library} OUTPUT_FILE ${listing} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${library}")
  endif()
  list(APPEND listings ${listing})
endforeach()

set(pipeline COMMAND ${AWK} -v "allowed=${allowed}" -v "libraryUses=${library_uses}"
             -v "fileCalls=${file_calls}" -v "fileCallLayers=${file_call_layers}" -f ${CMAKE_CURRENT_LIST_DIR}/check_symbols.awk ${listings})
if(CXXFILT)
  list(APPEND pipeline COMMAND ${CXXFILT})
endif()
execute_process(${pipeline} OUTPUT_VARIABLE report RESULTS_VARIABLE results)
foreach(rc IN LISTS results)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "The symbol listings could not be read (${results}).")
  endif()
endforeach()
string(REGEX REPLACE "\n$" "" report "${report}")
message("${report}")
if(report MATCHES "uses a symbol of|opens, renames or removes files with")
  message(FATAL_ERROR "Libraries use symbols they may not use (above); the tables are in cmake/layers.cmake.")
endif()
message("Every library uses only symbols of its own layer and the layers below it, and opens files\n"
        "with <cstdio> only in the file environment.")
