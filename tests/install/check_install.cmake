# Installs the built project in BUILD_DIR into an empty PREFIX with
# `cmake --install` and checks what lands there: exactly the program and its
# manual page, and (but on Windows) the library with its header, CMake
# package and pkg-config file, in LIBDIR, and the Python module when PYTHON
# is ON, where Debian's python3 finds it; the page showing VERSION, and the
# installed program and module turning LISTING into EXPECTED.
file(REMOVE_RECURSE "${PREFIX}")
string(REGEX MATCH "^[0-9]+" VERSION_MAJOR "${VERSION}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}"
                        --prefix "${PREFIX}" --config Release
                OUTPUT_QUIET
                COMMAND_ERROR_IS_FATAL ANY)

set(program "bin/tolvek${EXECUTABLE_SUFFIX}")
set(page "share/man/man1/tolvek.1")
set(wanted "${program}" "${page}")
if(NOT EXECUTABLE_SUFFIX)
  list(APPEND wanted bin/tolvek-dask share/man/man1/tolvek-dask.1
       include/tolvek/tolvek.h ${LIBDIR}/libtolvek.a ${LIBDIR}/libtolvek.so
       ${LIBDIR}/libtolvek.so.${VERSION_MAJOR}
       ${LIBDIR}/libtolvek.so.${VERSION}
       ${LIBDIR}/cmake/tolvek/tolvekConfig.cmake
       ${LIBDIR}/cmake/tolvek/tolvekConfigVersion.cmake
       ${LIBDIR}/cmake/tolvek/tolvekTargets.cmake
       ${LIBDIR}/cmake/tolvek/tolvekTargets-release.cmake
       ${LIBDIR}/pkgconfig/tolvek.pc)
endif()
if(PYTHON)
  # Where Debian's python3 looks for the modules of this prefix.
  execute_process(COMMAND "${PYTHON_EXECUTABLE}" -c
                          "import site, sys; print(';'.join(site.getsitepackages([sys.argv[1]])))"
                          "${PREFIX}"
                  OUTPUT_VARIABLE site_folders
                  OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB module RELATIVE "${PREFIX}" "${PREFIX}/lib/*/*/tolvek/_tolvek*")
  get_filename_component(module_folder "${PREFIX}/${module}" DIRECTORY)
  get_filename_component(module_folder "${module_folder}" DIRECTORY)
  list(FIND site_folders "${module_folder}" at)
  if(NOT module OR at EQUAL -1)
    message(FATAL_ERROR "the Python module '${module}' is in none of "
                        "'${site_folders}'")
  endif()
  list(APPEND wanted "${module}")
  string(REGEX REPLACE "_tolvek[^/]*$" "__init__.py" init "${module}")
  list(APPEND wanted "${init}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env
                          "PYTHONPATH=${module_folder}"
                          "${PYTHON_EXECUTABLE}" -c
                          "import sys, tolvek; sys.stdout.buffer.write(tolvek.convert_csv(open(sys.argv[1], 'rb').read()))"
                          "${LISTING}"
                  OUTPUT_VARIABLE converted
                  COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${EXPECTED}" expected_csv)
  if(NOT converted STREQUAL expected_csv)
    message(FATAL_ERROR "the installed Python module converts "
                        "${LISTING} to '${converted}'")
  endif()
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
