# The libraries a program loads only when it needs them must not be among those it loads at
# start: the database client and the print service bring a few megabytes of libraries into
# every process that names them, which a program on files of its own never uses.
#
#   cmake -DREADELF=readelf "-DPROGRAMS=path|path" "-DLATER=libpq.so|libcups.so" -P check_loaded_libraries.cmake
string(REPLACE "|" ";" programs "${PROGRAMS}")
string(REPLACE "|" ";" later "${LATER}")
set(failed "")
foreach(program IN LISTS programs)
  execute_process(COMMAND ${READELF} -d ${program} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot read the dynamic section of ${program}")
  endif()
  get_filename_component(name ${program} NAME)
  set(clean TRUE)
  foreach(library IN LISTS later)
    string(REGEX MATCH "\\(NEEDED\\)[^\n]*\\[${library}[^]]*\\]" needed "${dynamic}")
    if(needed)
      string(APPEND failed "${name} loads ${library} at start; it is to be loaded when first used\n")
      set(clean FALSE)
    endif()
  endforeach()
  if(clean)
    message(STATUS "${name}: none of ${LATER} at start")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
