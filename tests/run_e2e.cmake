# Runs TOLVEK with LISTING on standard input in an empty WORK_DIR, holding
# only KEYWORD_FILE as tolvek.key when one is given, with PATH leading
# nowhere else, and fails unless its output equals EXPECTED byte for byte,
# it exits with status 0 and it writes nothing to standard error.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
if(KEYWORD_FILE)
  configure_file("${KEYWORD_FILE}" "${WORK_DIR}/tolvek.key" COPYONLY)
endif()
set(ENV{PATH} "${WORK_DIR}")
execute_process(COMMAND "${TOLVEK}"
                WORKING_DIRECTORY "${WORK_DIR}"
                INPUT_FILE "${LISTING}"
                OUTPUT_FILE "${WORK_DIR}/out.csv"
                ERROR_VARIABLE errors
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}")
endif()
if(NOT errors STREQUAL "")
  message(FATAL_ERROR "wrote to standard error: ${errors}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                        "${WORK_DIR}/out.csv" "${EXPECTED}"
                RESULT_VARIABLE different)
if(different)
  message(FATAL_ERROR "output differs from ${EXPECTED}; see ${WORK_DIR}/out.csv")
endif()
