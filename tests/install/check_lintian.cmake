# Runs lintian on the .deb that install.deb left in PACKAGE_DIR and fails on
# any error or warning it reports (informational tags are shown, not fatal).
# The user's lintian configuration is not read, so that every host judges
# the same. Prints "SKIPPED:" and passes without lintian, or when install.deb
# made no package (a host without dpkg).
find_program(lintian lintian)
if(NOT lintian)
  message("SKIPPED: lintian is not installed")
  return()
endif()
file(GLOB packages "${PACKAGE_DIR}/*.deb")
if(packages STREQUAL "")
  message("SKIPPED: no .deb in ${PACKAGE_DIR}")
  return()
endif()

execute_process(COMMAND "${lintian}" --no-cfg --allow-root
                        --fail-on error,warning ${packages}
                OUTPUT_VARIABLE report
                ERROR_VARIABLE errors
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lintian failed (${status}):\n${report}${errors}")
endif()
message("${report}")
