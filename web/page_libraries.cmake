# Installs the page's npm dependencies, pinned by web/package-lock.json, into
# NPM_DIR with `npm ci`, and writes the one file the page loads from them into
# PAGE_DIR: fflate.js, fflate's browser build with its licence on top.
include("${CMAKE_CURRENT_LIST_DIR}/npm_ci.cmake")
set(fflate "${NPM_DIR}/node_modules/fflate")
file(READ "${fflate}/LICENSE" licence)
file(READ "${fflate}/package.json" manifest)
string(JSON version GET "${manifest}" version)
file(READ "${fflate}/umd/index.js" code)
file(WRITE "${PAGE_DIR}/fflate.js"
     "/*! fflate ${version} (https://github.com/101arrowz/fflate)\n${licence}*/\n${code}")
