# Runs the fixture generator GENERATOR with PYTHON into an empty WORK_DIR and
# fails unless it writes exactly the listings and expected outputs committed
# in FIXTURES_DIR (every *.bbs, *.csv and *.key there), byte for byte: a
# fixture edited by hand, a generator changed without rerunning it, or a
# committed pair that the generator no longer makes.
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${PYTHON}" "${GENERATOR}" "${WORK_DIR}"
                COMMAND_ERROR_IS_FATAL ANY)

file(GLOB generated RELATIVE "${WORK_DIR}" "${WORK_DIR}/*")
file(GLOB committed RELATIVE "${FIXTURES_DIR}"
     "${FIXTURES_DIR}/*.bbs" "${FIXTURES_DIR}/*.csv" "${FIXTURES_DIR}/*.key")
list(SORT generated)
list(SORT committed)
set(only_generated ${generated})
list(REMOVE_ITEM only_generated ${committed})
set(only_committed ${committed})
list(REMOVE_ITEM only_committed ${generated})
if(only_generated OR only_committed)
  message(FATAL_ERROR "generated but not committed: '${only_generated}'; "
                      "committed but not generated: '${only_committed}'")
endif()

set(differing "")
foreach(name IN LISTS generated)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
                          "${WORK_DIR}/${name}" "${FIXTURES_DIR}/${name}"
                  RESULT_VARIABLE different)
  if(different)
    list(APPEND differing "${name}")
  endif()
endforeach()
if(differing)
  message(FATAL_ERROR "differ from the generator's output in ${WORK_DIR}: "
                      "${differing}; run python3 ${GENERATOR}")
endif()
