# talvorin_jobs: the job file writer and the nine page and verse job generators.
add_library(talvorin_jobs STATIC job_writer.cpp job_run.cpp page_jobs.cpp verse_jobs.cpp)
target_link_libraries(talvorin_jobs PUBLIC talvorin_layout)
