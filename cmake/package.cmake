# What an installed copy holds, its manual pages, and the Debian package (scripts/package).
#
# The programs go to /usr/bin; the installation kit, the font width tables and the demo data to
# /usr/share/talvorin (veldata carries its own copy of them, so these are for reading and
# editing); the README and the notes to /usr/share/doc/talvorin.

install(DIRECTORY ${PROJECT_SOURCE_DIR}/install/kit ${PROJECT_SOURCE_DIR}/install/fonts
                  ${PROJECT_SOURCE_DIR}/install/demo
        DESTINATION ${CMAKE_INSTALL_DATADIR}/talvorin
        USE_SOURCE_PERMISSIONS)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/fields.md
              ${PROJECT_SOURCE_DIR}/docs/preview.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The manual pages are made from each program's own --help and --version (help2man), with the
# sections of docs/man/NAME.h2m added, so they never drift from what the programs say.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(TALVORIN_MAN_DIR ${CMAKE_BINARY_DIR}/man)
  set(manPages "")
  foreach(program talvorin veldrane veldata)
    set(helpOption --help)
    if(program STREQUAL "veldata")
      set(helpOption --help-all)
    endif()
    set(page ${TALVORIN_MAN_DIR}/${program}.1)
    add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TALVORIN_MAN_DIR}
      COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --help-option=${helpOption}
              --include=${PROJECT_SOURCE_DIR}/docs/man/${program}.h2m
              --output=${page} $<TARGET_FILE:${program}>
      DEPENDS ${program} ${PROJECT_SOURCE_DIR}/docs/man/${program}.h2m
      COMMENT "Writing the manual page of ${program}"
      VERBATIM)
    list(APPEND manPages ${page})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${manPages})
  install(FILES ${manPages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no manual pages (scripts/deps installs it)")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvorin)
set(CPACK_PACKAGE_VENDOR "Talvorin")
set(CPACK_PACKAGE_CONTACT "Talvorin developers <talvorin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Prints prayer cards, folders and verse sheets for a funeral home on a PCL 5 laser printer,\n\
from a full-screen, keyboard-driven 25 x 80 text-mode program (talvorin), with a records\n\
program (veldrane) and a data tool (veldata) that creates, imports, exports, checks and\n\
previews an installation.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The database client and the print service's library are loaded when first used, so no program
# names them for the dependencies found from the binaries: they are named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpq5, libcups2")
# Fonts for the width tables (Fill widths from a font file) and the preview's PNG and PDF.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-urw-base35, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "postgresql-client, cups")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
