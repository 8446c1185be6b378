target_link_libraries(${name} PRIVATE talvorin_setup)
