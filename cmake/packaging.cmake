# Binary packages of what `cmake --install` puts in place, made by CPack:
# `cpack -G DEB` in the build folder gives tolvek_<version>_<arch>.deb, and
# `cpack -G TGZ` a plain archive. The version is the one of the project()
# line, as everywhere else.

# A placeholder at a reserved domain: whoever builds packages for others
# names themselves here.
set(TOLVEK_PACKAGE_MAINTAINER "the tolvek authors <tolvek@example.org>"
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
set(CPACK_PACKAGE_VENDOR "the tolvek authors")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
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
# Depends: worked out from the libraries the binaries link against, and,
# for the program, python3 for tolvek-dask, which needs Dask only where it
# is used.
if(TOLVEK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# What Debian wants beside the program, in the component `debian` that only
# the .deb holds: the manual page compressed with `gzip -9n` in place of the
# plain one (component `manual`, for `cmake --install` and the archives), and
# in /usr/share/doc/tolvek a machine-readable copyright file built from
# LICENSE and the changelog, also compressed.
find_program(TOLVEK_GZIP gzip)
if(TOLVEK_DPKG AND TOLVEK_GZIP AND NOT WIN32)
  set(debian_dir "${PROJECT_BINARY_DIR}/debian")
  set(doc_dir "${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_PACKAGE_NAME}")

  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${PROJECT_SOURCE_DIR}/LICENSE")
  file(READ "${PROJECT_SOURCE_DIR}/LICENSE" license_text)
  string(REGEX REPLACE "\n$" "" license_text "${license_text}")
  string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
  string(REPLACE "\n" "\n " license_text "${license_text}")
  file(WRITE "${debian_dir}/copyright"
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: tolvek\n"
       "\n"
       "Files: *\n"
       "Copyright: 2026 the tolvek authors\n"
       "License: Expat\n"
       " ${license_text}\n")

  add_custom_command(
    OUTPUT "${debian_dir}/tolvek.1.gz" "${debian_dir}/tolvek-dask.1.gz"
           "${debian_dir}/changelog.gz"
    COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_BINARY_DIR}/man/tolvek.1"
            "${PROJECT_BINARY_DIR}/man/tolvek-dask.1"
            "${PROJECT_SOURCE_DIR}/cmake/debian/changelog" "${debian_dir}"
    COMMAND "${TOLVEK_GZIP}" -9nf "${debian_dir}/tolvek.1"
            "${debian_dir}/tolvek-dask.1" "${debian_dir}/changelog"
    DEPENDS "${PROJECT_BINARY_DIR}/man/tolvek.1"
            "${PROJECT_BINARY_DIR}/man/tolvek-dask.1"
            "${PROJECT_SOURCE_DIR}/cmake/debian/changelog"
    COMMENT "Compressing the manual page and changelog for the .deb"
    VERBATIM)
  add_custom_target(tolvek_debian_files ALL
                    DEPENDS "${debian_dir}/tolvek.1.gz"
                            "${debian_dir}/tolvek-dask.1.gz"
                            "${debian_dir}/changelog.gz")
  install(FILES "${debian_dir}/tolvek.1.gz" "${debian_dir}/tolvek-dask.1.gz"
          DESTINATION "${CMAKE_INSTALL_MANDIR}/man1"
          COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES "${debian_dir}/copyright" "${debian_dir}/changelog.gz"
          DESTINATION "${doc_dir}"
          COMPONENT debian EXCLUDE_FROM_ALL)

  # Three packages, each with these two files in its own doc folder: the
  # program (tolvek), the shared library (libtolvek0) and what programs
  # are built with (libtolvek-dev). The plain page and the Python module
  # stay out.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_COMPONENTS_ALL Unspecified debian)
  set(CPACK_COMPONENT_UNSPECIFIED_GROUP bin)
  set(CPACK_COMPONENT_DEBIAN_GROUP bin)
  set(CPACK_DEBIAN_BIN_PACKAGE_NAME tolvek)
  set(CPACK_DEBIAN_BIN_PACKAGE_DEPENDS "python3")
  set(CPACK_DEBIAN_BIN_PACKAGE_SUGGESTS "python3-distributed")
  set(CPACK_DEBIAN_BIN_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  if(TARGET tolvek_shared)
    set(soversion "${PROJECT_VERSION_MAJOR}")
    list(APPEND CPACK_COMPONENTS_ALL library library_debian development
         development_debian)
    set(CPACK_COMPONENT_LIBRARY_GROUP lib)
    set(CPACK_COMPONENT_LIBRARY_DEBIAN_GROUP lib)
    set(CPACK_COMPONENT_DEVELOPMENT_GROUP dev)
    set(CPACK_COMPONENT_DEVELOPMENT_DEBIAN_GROUP dev)
    set(CPACK_DEBIAN_LIB_PACKAGE_NAME "libtolvek${soversion}")
    set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtolvek-dev)
    set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
        "libtolvek${soversion} (= ${PROJECT_VERSION})")
    string(CONCAT CPACK_DEBIAN_LIB_DESCRIPTION
           "The shared library of tolvek: its converter behind a small C\n"
           "API, where one call turns a listing held in memory into the CSV\n"
           "that the program writes for it.")
    string(CONCAT CPACK_DEBIAN_DEV_DESCRIPTION
           "The files to build programs with the tolvek library: the header\n"
           "<tolvek/tolvek.h> of its C API, the static library, the CMake\n"
           "package tolvek for find_package and tolvek.pc for pkg-config.")
    # The library is found through the ldconfig trigger, so its package
    # has no maintainer scripts: naming them keeps CPack from writing ones
    # that call ldconfig.
    file(WRITE "${debian_dir}/library/triggers" "activate-noawait ldconfig\n")
    set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA
        "${debian_dir}/library/triggers"
        "${debian_dir}/library/none/postinst"
        "${debian_dir}/library/none/postrm")
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    foreach(package IN ITEMS library development)
      if(package STREQUAL "library")
        set(name "${CPACK_DEBIAN_LIB_PACKAGE_NAME}")
      else()
        set(name "${CPACK_DEBIAN_DEV_PACKAGE_NAME}")
      endif()
      install(FILES "${debian_dir}/copyright" "${debian_dir}/changelog.gz"
              DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${name}"
              COMPONENT ${package}_debian EXCLUDE_FROM_ALL)
    endforeach()
  endif()
endif()

include(CPack)
