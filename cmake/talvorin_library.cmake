include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

# Gives a library of a layer its include path: a directory in the build tree that links to the
# layer's own folder and the folders below it, and nothing else, so a header of a higher layer
# cannot be included.
function(talvorin_layer_includes target layer)
  if(NOT DEFINED TALVORIN_USES_${layer})
    message(FATAL_ERROR "${target}: '${layer}' is not a layer of cmake/layers.cmake")
  endif()
  talvorin_layer_closure(${layer} below)
  set(root ${PROJECT_BINARY_DIR}/include/${layer})
  file(MAKE_DIRECTORY ${root})
  foreach(dir ${layer} ${below})
    if(NOT IS_SYMLINK ${root}/${dir})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${dir} ${root}/${dir} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# talvorin_library(NAME LAYER layer SOURCES ... [PUBLIC ...] [PRIVATE ...]): a static library of
# one layer. PUBLIC names the libraries its headers use, PRIVATE those only its sources use.
function(talvorin_library name)
  cmake_parse_arguments(LIB "" "LAYER" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${LIB_SOURCES})
  talvorin_layer_includes(${name} ${LIB_LAYER})
  target_link_libraries(${name} PUBLIC ${LIB_PUBLIC} PRIVATE ${LIB_PRIVATE})
  # The symbol check (cmake/check_symbols.cmake) reads every library with its layer.
  set_property(GLOBAL APPEND PROPERTY TALVORIN_LIBRARIES "${LIB_LAYER}=${name}")
endfunction()
