# Configures and builds the project in SOURCE_DIR afresh in BUILD_DIR, the
# way a user does before installing it: a Release build without the tests,
# made with GENERATOR (and MAKE_PROGRAM) and the compiler CXX_COMPILER, with
# the Python module when PYTHON is ON. The
# cache of an earlier run is dropped, so every default is today's.
execute_process(COMMAND "${CMAKE_COMMAND}" --fresh -S "${SOURCE_DIR}" -B "${BUILD_DIR}"
                        -G "${GENERATOR}"
                        "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
                        "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
                        -DCMAKE_BUILD_TYPE=Release
                        -DTOLVEK_BUILD_TESTS=OFF
                        "-DTOLVEK_PYTHON=${PYTHON}"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}"
                        --config Release --parallel
                COMMAND_ERROR_IS_FATAL ANY)
