add_library(talvorin_setup INTERFACE)
