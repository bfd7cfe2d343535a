# Configures and builds the browser page with emscripten in BUILD_DIR, from
# the project in SOURCE_DIR, as the README's command does.
execute_process(COMMAND "${EMCMAKE}" "${CMAKE_COMMAND}" -S "${SOURCE_DIR}"
                        -B "${BUILD_DIR}" -DCMAKE_BUILD_TYPE=Release
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --parallel 4
                COMMAND_ERROR_IS_FATAL ANY)
