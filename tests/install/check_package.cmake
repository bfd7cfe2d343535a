# Packs the built project in BUILD_DIR with `cpack -G DEB` (CPACK) into
# WORK_DIR and checks the packages tolvek, libtolvek0 and libtolvek-dev:
# their control fields (name, VERSION, the host's architecture, section,
# maintainer, the libraries they depend on), and, unpacked with `dpkg -x`
# into fresh roots, what they install: the program, turning LISTING into
# EXPECTED; the manual page, compressed; the shared library, and the files
# to build with it in LIBDIR; in each package's doc folder the copyright
# file, holding LICENSE, and the compressed changelog, whose newest entry is
# for VERSION. All three are left unpacked in WORK_DIR/root.
# Prints "SKIPPED:" and passes on a host without dpkg.
find_program(dpkg dpkg)
find_program(dpkg_deb dpkg-deb)
if(NOT dpkg OR NOT dpkg_deb)
  message("SKIPPED: dpkg and dpkg-deb are needed to build and unpack a .deb")
  return()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CPACK}" -G DEB -B "${WORK_DIR}/package"
                WORKING_DIRECTORY "${BUILD_DIR}"
                OUTPUT_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${dpkg}" --print-architecture
                OUTPUT_VARIABLE architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(package "${WORK_DIR}/package/tolvek_${VERSION}_${architecture}.deb")
if(NOT EXISTS "${package}")
  file(GLOB made "${WORK_DIR}/package/*.deb")
  message(FATAL_ERROR "no ${package}; cpack made '${made}'")
endif()

function(expect_field field pattern)
  if(ARGC GREATER 2)
    set(package "${ARGV2}")
  endif()
  execute_process(COMMAND "${dpkg_deb}" --field "${package}" ${field}
                  OUTPUT_VARIABLE value
                  OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  if(NOT value MATCHES "${pattern}")
    message(FATAL_ERROR "${field}: '${value}' does not match '${pattern}'")
  endif()
endfunction()
string(REPLACE "." "\\." version_pattern "${VERSION}")
expect_field(Package "^tolvek$")
expect_field(Version "^${version_pattern}$")
expect_field(Architecture "^${architecture}$")
expect_field(Section "^utils$")
expect_field(Maintainer "^[^<>]+ <[^<>@ ]+@[^<> ]+>$")
expect_field(Description "^[a-z][^\n]+\n .+")
find_program(shlibdeps dpkg-shlibdeps)
if(shlibdeps)
  expect_field(Depends "(^|, )libc6 ")
endif()

set(root "${WORK_DIR}/root")
execute_process(COMMAND "${dpkg}" -x "${package}" "${root}"
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${root}"
     "${root}/*")
list(SORT installed)
set(wanted usr/bin/tolvek usr/bin/tolvek-dask usr/share/doc/tolvek/changelog.gz
    usr/share/doc/tolvek/copyright usr/share/man/man1/tolvek-dask.1.gz
    usr/share/man/man1/tolvek.1.gz)
if(NOT installed STREQUAL "${wanted}")
  message(FATAL_ERROR "the package holds '${installed}', not '${wanted}'")
endif()
# tolvek-dask needs Dask only where it is used: the package suggests it.
execute_process(COMMAND "${dpkg}" -f "${package}" Suggests
                OUTPUT_VARIABLE suggests
                OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT suggests STREQUAL "python3-distributed")
  message(FATAL_ERROR "the package suggests '${suggests}', not "
                      "python3-distributed")
endif()

# The licence, word for word, in the copyright file's indented form.
file(READ "${LICENSE}" license)
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REGEX REPLACE "\n(.)" "\n \\1" license "${license}")
file(READ "${root}/usr/share/doc/tolvek/copyright" copyright)
string(FIND "${copyright}" "\nLicense: Expat\n ${license}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the copyright file does not hold LICENSE:\n${copyright}")
endif()

# Both compressed files must unpack, the changelog to an entry for VERSION.
execute_process(COMMAND gzip -t "${root}/usr/share/man/man1/tolvek.1.gz"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND gzip -dc "${root}/usr/share/doc/tolvek/changelog.gz"
                OUTPUT_VARIABLE changelog
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT changelog MATCHES "^tolvek \\(${version_pattern}\\) ")
  string(REGEX MATCH "^[^\n]*" newest "${changelog}")
  message(FATAL_ERROR "the changelog's newest entry '${newest}' is not for "
                      "${VERSION}: add one to cmake/debian/changelog")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}"
                        "-DTOLVEK=${root}/usr/bin/tolvek"
                        "-DLISTING=${LISTING}"
                        "-DEXPECTED=${EXPECTED}"
                        "-DWORK_DIR=${WORK_DIR}/run"
                        -P "${RUN_E2E}"
                COMMAND_ERROR_IS_FATAL ANY)

# The library packages: the shared library alone, found through the
# ldconfig trigger, and what programs are built with, depending on exactly
# this version of it.
string(REGEX MATCH "^[0-9]+" soversion "${VERSION}")
set(library_package
    "${WORK_DIR}/package/libtolvek${soversion}_${VERSION}_${architecture}.deb")
set(development_package
    "${WORK_DIR}/package/libtolvek-dev_${VERSION}_${architecture}.deb")
foreach(made IN ITEMS library_package development_package)
  if(NOT EXISTS "${${made}}")
    message(FATAL_ERROR "no ${${made}}")
  endif()
endforeach()
expect_field(Package "^libtolvek${soversion}$" "${library_package}")
expect_field(Section "^libs$" "${library_package}")
expect_field(Version "^${version_pattern}$" "${library_package}")
expect_field(Package "^libtolvek-dev$" "${development_package}")
expect_field(Section "^libdevel$" "${development_package}")
expect_field(Depends "^libtolvek${soversion} \\(= ${version_pattern}\\)$"
             "${development_package}")
if(shlibdeps)
  expect_field(Depends "(^|, )libstdc\\+\\+6 " "${library_package}")
endif()
execute_process(COMMAND "${dpkg_deb}" --ctrl-tarfile "${library_package}"
                COMMAND tar -xOf - ./triggers ./shlibs
                OUTPUT_VARIABLE control
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT control MATCHES "(^|\n)activate-noawait ldconfig\n"
   OR NOT control MATCHES "(^|\n)libtolvek ${soversion} libtolvek${soversion} ")
  message(FATAL_ERROR "libtolvek${soversion}: triggers and shlibs are "
                      "'${control}'")
endif()

set(library_files "usr/${LIBDIR}/libtolvek.so.${soversion}"
    "usr/${LIBDIR}/libtolvek.so.${VERSION}")
set(development_files
    usr/include/tolvek/tolvek.h "usr/${LIBDIR}/libtolvek.a"
    "usr/${LIBDIR}/libtolvek.so"
    "usr/${LIBDIR}/cmake/tolvek/tolvekConfig.cmake"
    "usr/${LIBDIR}/cmake/tolvek/tolvekConfigVersion.cmake"
    "usr/${LIBDIR}/cmake/tolvek/tolvekTargets-release.cmake"
    "usr/${LIBDIR}/cmake/tolvek/tolvekTargets.cmake"
    "usr/${LIBDIR}/pkgconfig/tolvek.pc")
foreach(kind IN ITEMS library development)
  set(package "${${kind}_package}")
  get_filename_component(name "${package}" NAME)
  string(REGEX REPLACE "_.*" "" name "${name}")
  set(part_root "${WORK_DIR}/${name}")
  execute_process(COMMAND "${dpkg}" -x "${package}" "${part_root}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${part_root}"
       "${part_root}/*")
  set(wanted ${${kind}_files} "usr/share/doc/${name}/changelog.gz"
      "usr/share/doc/${name}/copyright")
  list(SORT installed)
  list(SORT wanted)
  if(NOT installed STREQUAL "${wanted}")
    message(FATAL_ERROR "${name} holds '${installed}', not '${wanted}'")
  endif()
  file(READ "${part_root}/usr/share/doc/${name}/copyright" copyright)
  string(FIND "${copyright}" "\nLicense: Expat\n ${license}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: the copyright file does not hold LICENSE")
  endif()
  execute_process(COMMAND "${dpkg}" -x "${package}" "${root}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
