# The library libtolvek: the core behind the C API of include/tolvek/tolvek.h,
# shared (libtolvek.so.0) and static (libtolvek.a), with the CMake package
# tolvek::tolvek (and tolvek::tolvek_static) and tolvek.pc for pkg-config.
#
# Both are made from one set of objects, compiled position-independent with
# every symbol hidden but the tolvek_* functions, so that the shared library
# exports the C API alone and binds its own calls within itself.
include(CMakePackageConfigHelpers)

add_library(tolvek_library_objects OBJECT ${TOLVEK_CORE_SOURCES}
            src/api/c_api.cc)
# The library is linked by other programs, with other compilers: its
# objects hold machine code, never link-time bytecode.
set_target_properties(tolvek_library_objects PROPERTIES
                      POSITION_INDEPENDENT_CODE ON
                      CXX_VISIBILITY_PRESET hidden
                      VISIBILITY_INLINES_HIDDEN ON
                      INTERPROCEDURAL_OPTIMIZATION OFF
                      INTERPROCEDURAL_OPTIMIZATION_RELEASE OFF)
target_include_directories(tolvek_library_objects
                           PRIVATE src ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(tolvek_library_objects PRIVATE
                           TOLVEK_VERSION="${PROJECT_VERSION}")

set(tolvek_public_include
    "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>"
    "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")

add_library(tolvek_shared SHARED $<TARGET_OBJECTS:tolvek_library_objects>)
set_target_properties(tolvek_shared PROPERTIES
                      INTERPROCEDURAL_OPTIMIZATION OFF
                      INTERPROCEDURAL_OPTIMIZATION_RELEASE OFF
                      OUTPUT_NAME tolvek
                      EXPORT_NAME tolvek
                      VERSION ${PROJECT_VERSION}
                      SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(tolvek_shared INTERFACE ${tolvek_public_include})
target_link_options(tolvek_shared PRIVATE -Wl,--no-undefined -Wl,-z,defs)

add_library(tolvek_static STATIC $<TARGET_OBJECTS:tolvek_library_objects>)
set_target_properties(tolvek_static PROPERTIES
                      INTERPROCEDURAL_OPTIMIZATION OFF
                      INTERPROCEDURAL_OPTIMIZATION_RELEASE OFF
                      OUTPUT_NAME tolvek
                      EXPORT_NAME tolvek_static)
target_include_directories(tolvek_static INTERFACE ${tolvek_public_include})
# A C program linking the archive needs the C++ runtime the core is built on.
target_link_libraries(tolvek_static INTERFACE stdc++ m)

add_library(tolvek::tolvek ALIAS tolvek_shared)
add_library(tolvek::tolvek_static ALIAS tolvek_static)

# The shared library goes into the component `library` (the package
# libtolvek0), everything a program is built with into `development`
# (libtolvek-dev).
set(tolvek_cmake_dir "${CMAKE_INSTALL_LIBDIR}/cmake/tolvek")
install(TARGETS tolvek_shared tolvek_static EXPORT tolvekTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
                COMPONENT library NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES include/tolvek/tolvek.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tolvek COMPONENT development)
install(EXPORT tolvekTargets NAMESPACE tolvek::
        DESTINATION ${tolvek_cmake_dir} COMPONENT development)
configure_package_config_file(
  cmake/tolvekConfig.cmake.in "${PROJECT_BINARY_DIR}/cmake/tolvekConfig.cmake"
  INSTALL_DESTINATION ${tolvek_cmake_dir})
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/cmake/tolvekConfigVersion.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/cmake/tolvekConfig.cmake"
              "${PROJECT_BINARY_DIR}/cmake/tolvekConfigVersion.cmake"
        DESTINATION ${tolvek_cmake_dir} COMPONENT development)

# pkg-config: the include and library folders as installed, relative to the
# prefix so that the file stays right under any --prefix given at install.
file(RELATIVE_PATH tolvek_pc_to_prefix
     "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" tolvek_pc_to_prefix "${tolvek_pc_to_prefix}")
configure_file(cmake/tolvek.pc.in "${PROJECT_BINARY_DIR}/cmake/tolvek.pc"
               @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/cmake/tolvek.pc"
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
