# Installs the npm packages of SOURCE_DIR/package.json, pinned by its
# package-lock.json, into NPM_DIR with `npm ci`; does nothing when that lock
# file is installed there already. Used for the page (web/) and its tests.
file(MAKE_DIRECTORY "${NPM_DIR}")
set(installed "${NPM_DIR}/node_modules/.installed-package-lock.json")
if(EXISTS "${installed}")
  file(SHA256 "${installed}" installed_hash)
  file(SHA256 "${SOURCE_DIR}/package-lock.json" wanted_hash)
  if(installed_hash STREQUAL wanted_hash)
    return()
  endif()
endif()
foreach(file package.json package-lock.json)
  configure_file("${SOURCE_DIR}/${file}" "${NPM_DIR}/${file}" COPYONLY)
endforeach()
execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
                WORKING_DIRECTORY "${NPM_DIR}" COMMAND_ERROR_IS_FATAL ANY)
configure_file("${SOURCE_DIR}/package-lock.json" "${installed}" COPYONLY)
