# talvorin_preview: the print preview (PCL interpreter, cairo rendering), the fit check, the
# calibration sheet and the scripted print run of the data tool.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo freetype2)
add_library(talvorin_preview STATIC
  pcl_interpreter.cpp preview_render.cpp preview_forms.cpp preview_job.cpp preview_print.cpp
  preview_calibrate.cpp
  preview_commands.cpp)
target_include_directories(talvorin_preview PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(talvorin_preview
  PUBLIC CLI11::CLI11 talvorin_platform_base talvorin_shell talvorin_layout talvorin_jobs
         talvorin_handoff talvorin_setup_reprint talvorin_setup_printer
  PRIVATE PkgConfig::CAIRO)
