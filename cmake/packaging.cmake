# Binary packages of what `cmake --install` puts in place, made by CPack:
# `cpack -G DEB` in the build folder gives tolvek_<version>_<arch>.deb, and
# `cpack -G TGZ` a plain archive. The version is the one of the project()
# line, as everywhere else.

set(TOLVEK_PACKAGE_MAINTAINER "tolvek developers <tolvek@localhost>"
    CACHE STRING "Maintainer named in the binary packages, as Name <address>")

set(CPACK_PACKAGE_NAME tolvek)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${TOLVEK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert BBS file listings to CSV")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "tolvek reads a bulletin-board file listing (FILES.BBS and similar,\n"
       "in code page 437) on standard input and writes one CSV line per\n"
       "listed file on standard output: the name, the description with its\n"
       "continuation lines joined, and a category chosen by the keywords of\n"
       "an optional keyword file.")
set(CPACK_STRIP_FILES ON)

find_program(TOLVEK_DPKG dpkg)
find_program(TOLVEK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TOLVEK_DPKG)
  set(CPACK_GENERATOR DEB)
elseif(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_DEBIAN_PACKAGE_NAME tolvek)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLVEK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(TOLVEK_DPKG)
  execute_process(COMMAND "${TOLVEK_DPKG}" --print-architecture
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
# Depends: worked out from the libraries the binary links against.
if(TOLVEK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
