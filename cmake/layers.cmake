# The layers of the program, lowest first, and the folders each one's code may use directly.
# A folder may also use everything below the folders it names. The build gives each library an
# include path holding only its own folder and the folders below it, and the include check
# (cmake/check_includes.cmake, a test) reads this same table.
set(TALVORIN_LAYERS base screen terminal records photos textfiles printer pcl shell layout jobs preview setup printrun
    entry veldata app)
set(TALVORIN_USES_base "")
set(TALVORIN_USES_screen base)
set(TALVORIN_USES_terminal screen)
set(TALVORIN_USES_records base)
set(TALVORIN_USES_photos records)
set(TALVORIN_USES_textfiles base)
set(TALVORIN_USES_printer base)
set(TALVORIN_USES_pcl base)
set(TALVORIN_USES_shell records screen)
set(TALVORIN_USES_layout shell textfiles)
set(TALVORIN_USES_jobs layout printer pcl photos)
set(TALVORIN_USES_setup jobs printer)
set(TALVORIN_USES_printrun setup preview)
set(TALVORIN_USES_preview jobs)
set(TALVORIN_USES_entry setup preview)
set(TALVORIN_USES_veldata printrun)
set(TALVORIN_USES_app veldata entry terminal)

# The folders a layer may use: those it names and, in turn, everything they may use.
function(talvorin_layer_closure layer out)
  set(result "")
  set(todo ${TALVORIN_USES_${layer}})
  while(todo)
    list(POP_FRONT todo next)
    if(NOT next IN_LIST result)
      list(APPEND result ${next})
      list(APPEND todo ${TALVORIN_USES_${next}})
    endif()
  endwhile()
  list(SORT result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Headers of other projects' libraries, and the layers that may include them, so that the
# procedures above never touch curses, SQLite or the like directly.
# Each entry: a regular expression matched against the name in #include <...> (or the macro of
# an #include MACRO), "=", the layers.
set(TALVORIN_SYSTEM_HEADERS
  "^(sqlite3\\.h|SQLiteCpp/)=records"
  "^libpq-fe\\.h=records"
  "^(jpeglib\\.h|jerror\\.h|lcms2\\.h)=photos"
  "^png\\.h=photos preview"
  "^(curses\\.h|ncurses|term\\.h)=terminal"
  "^cups/=printer"
  "^(cairo|ft2build\\.h|freetype|FT_[A-Z0-9_]+_H$)=preview entry"
  "^(nlohmann/|rapidjson/|CLI/)=veldata")

# The headers of the operating system (every <....h> that is not a library's above, <sys/...>,
# <linux/...>) and of the C++ library's file access: each layer may include exactly those listed
# for it, and a layer not listed none, so that files, processes, devices and the network are
# reached only where the table says.
set(TALVORIN_FILE_HEADERS filesystem fstream)
set(TALVORIN_OS_HEADERS_base dirent.h fcntl.h signal.h sys/stat.h unistd.h)
set(TALVORIN_OS_HEADERS_screen fcntl.h fstream poll.h signal.h sys/stat.h sys/wait.h unistd.h)
set(TALVORIN_OS_HEADERS_terminal fcntl.h langinfo.h linux/kd.h poll.h sys/ioctl.h termios.h unistd.h)
set(TALVORIN_OS_HEADERS_records dlfcn.h fcntl.h filesystem fstream poll.h signal.h sys/file.h sys/stat.h sys/statvfs.h sys/types.h unistd.h)
set(TALVORIN_OS_HEADERS_textfiles errno.h fcntl.h sys/file.h sys/stat.h unistd.h)
set(TALVORIN_OS_HEADERS_printer dirent.h dlfcn.h fcntl.h fstream linux/lp.h linux/sockios.h netdb.h poll.h sys/ioctl.h sys/socket.h sys/stat.h
    unistd.h signal.h)
set(TALVORIN_OS_HEADERS_preview filesystem fstream)
set(TALVORIN_OS_HEADERS_photos sys/stat.h)
set(TALVORIN_OS_HEADERS_printrun filesystem fstream)
set(TALVORIN_OS_HEADERS_entry fstream)
set(TALVORIN_OS_HEADERS_veldata fcntl.h filesystem fstream signal.h stdlib.h sys/file.h unistd.h)
set(TALVORIN_OS_HEADERS_app fcntl.h filesystem unistd.h)

# Inside a layer of several libraries, which others of its layer each library may use: link_check
# and symbol_check refuse the rest. A library not listed may use every library of its layer.
# records/: the store seam, then the SQLite and the PostgreSQL store (neither knows the other),
# then the store factory and the record-file runtime above both.
set(TALVORIN_LIBRARY_USES_talvorin_records_store "")
set(TALVORIN_LIBRARY_USES_talvorin_records_sqlite talvorin_records_store)
set(TALVORIN_LIBRARY_USES_talvorin_records_postgres talvorin_records_store)
set(TALVORIN_LIBRARY_USES_talvorin_records talvorin_records_store talvorin_records_sqlite talvorin_records_postgres)

# The functions of <cstdio> that open, rename or remove files, and the layers whose libraries may
# call them: the file environment itself (base/env.cpp, base/new_file.cpp). Every other layer
# reads, writes, renames and removes through base/env.hpp, where a test's environment sees it
# (or through <filesystem> where TALVORIN_OS_HEADERS_<layer> allows it); symbol_check refuses a
# call of these. The rest of <cstdio> (snprintf and the like) stays free.
set(TALVORIN_FILE_CALLS fopen fopen64 freopen freopen64 remove rename tmpfile tmpfile64)
set(TALVORIN_FILE_CALL_LAYERS base)
