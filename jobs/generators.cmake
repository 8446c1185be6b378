add_library(talvorin_jobs INTERFACE)
