# Installs the built project in BUILD_DIR into an empty PREFIX with
# `cmake --install` and checks what lands there: exactly the program and its
# manual page, the page showing VERSION, and the installed program turning
# LISTING into EXPECTED.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}"
                        --prefix "${PREFIX}" --config Release
                OUTPUT_QUIET
                COMMAND_ERROR_IS_FATAL ANY)

set(program "bin/tolvek${EXECUTABLE_SUFFIX}")
set(page "share/man/man1/tolvek.1")
set(wanted "${program}" "${page}")
if(NOT EXECUTABLE_SUFFIX)
  list(APPEND wanted bin/tolvek-dask share/man/man1/tolvek-dask.1)
endif()
list(SORT wanted)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}"
     "${PREFIX}/*")
list(SORT installed)
if(NOT installed STREQUAL wanted)
  message(FATAL_ERROR "installed '${installed}', not '${wanted}'")
endif()
if(NOT EXECUTABLE_SUFFIX)
  # tolvek-dask runs as installed, as far as its help.
  execute_process(COMMAND "${PREFIX}/bin/tolvek-dask" --help
                  OUTPUT_VARIABLE help
                  COMMAND_ERROR_IS_FATAL ANY)
  if(NOT help MATCHES "^usage: tolvek-dask ")
    message(FATAL_ERROR "tolvek-dask --help gave '${help}'")
  endif()
endif()

file(STRINGS "${PREFIX}/${page}" title REGEX "^\\.TH ")
string(FIND "${title}" "\"tolvek ${VERSION}\"" at)
if(at EQUAL -1 OR title MATCHES "@")
  message(FATAL_ERROR "manual page title '${title}' lacks 'tolvek ${VERSION}'")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}"
                        "-DTOLVEK=${PREFIX}/${program}"
                        "-DLISTING=${LISTING}"
                        "-DEXPECTED=${EXPECTED}"
                        "-DWORK_DIR=${PREFIX}.run"
                        -P "${RUN_E2E}"
                COMMAND_ERROR_IS_FATAL ANY)
