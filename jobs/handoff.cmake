# talvorin_handoff: PRNTCOPY, above the generators and the printer windows it shows.
add_library(talvorin_handoff STATIC handoff.cpp)
target_link_libraries(talvorin_handoff PUBLIC talvorin_jobs talvorin_setup_printer talvorin_layout)
