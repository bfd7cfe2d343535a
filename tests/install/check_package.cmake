# Packs the built project in BUILD_DIR with `cpack -G DEB` (CPACK) into
# WORK_DIR and checks the package: its control fields (name, VERSION, the
# host's architecture, section, maintainer, the libraries it depends on),
# and, unpacked with `dpkg -x` into a fresh root, the program and manual page
# it installs, the program turning LISTING into EXPECTED.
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
if(NOT EXISTS "${root}/usr/share/man/man1/tolvek.1")
  message(FATAL_ERROR "the package holds no usr/share/man/man1/tolvek.1")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}"
                        "-DTOLVEK=${root}/usr/bin/tolvek"
                        "-DLISTING=${LISTING}"
                        "-DEXPECTED=${EXPECTED}"
                        "-DWORK_DIR=${WORK_DIR}/run"
                        -P "${RUN_E2E}"
                COMMAND_ERROR_IS_FATAL ANY)
