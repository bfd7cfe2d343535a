# Checks the manual page PAGE (of version VERSION) with one TOOL:
#   mandoc  its lint mode must find nothing at all;
#   groff   formatting with every warning on must warn of nothing;
#   man     `man -l` must render it, warning of nothing, with the version in
#           its footer and every section a reader looks for.
# Prints "SKIPPED:" and passes when TOOL is not installed.
find_program(tool_path ${TOOL})
if(NOT tool_path)
  message("SKIPPED: ${TOOL} is not installed")
  return()
endif()

if(TOOL STREQUAL "mandoc")
  set(command "${tool_path}" -T lint "${PAGE}")
elseif(TOOL STREQUAL "groff")
  set(command "${tool_path}" -ww -z -man "${PAGE}")
elseif(TOOL STREQUAL "man")
  set(ENV{MANWIDTH} 80)
  set(command "${tool_path}" --warnings -l "${PAGE}")
else()
  message(FATAL_ERROR "unknown TOOL '${TOOL}'")
endif()
execute_process(COMMAND ${command}
                OUTPUT_VARIABLE output
                ERROR_VARIABLE errors
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "${TOOL} failed (${status}):\n${errors}${output}")
endif()

if(TOOL STREQUAL "man")
  foreach(heading IN ITEMS "NAME" "SYNOPSIS" "DESCRIPTION" "LISTING FORMATS"
                           "OUTPUT" "KEYWORD FILE" "FILES" "ENVIRONMENT"
                           "EXIT STATUS" "EXAMPLES" "SEE ALSO")
    string(FIND "${output}" "\n${heading}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "no section ${heading} in:\n${output}")
    endif()
  endforeach()
  string(FIND "${output}" "\ntolvek ${VERSION} " at)
  if(at EQUAL -1)
    message(FATAL_ERROR "footer without 'tolvek ${VERSION}':\n${output}")
  endif()
elseif(NOT output STREQUAL "")
  message(FATAL_ERROR "${TOOL} reports:\n${output}")
endif()
