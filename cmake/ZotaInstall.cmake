# Install rules: the three libraries with their SONAME links, the public
# headers, pkg-config files and a CMake package (find_package(zota21) gives
# zota21::zota21, zota21::zutl21 and zota21::zdat21).
#
#   cmake --install build --prefix /opt/zota21
#   cmake --install build --prefix /opt/zota21 --component exercisers   # the programs, optional
#
# Tests, benchmarks and the static testing library are not installed.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZOTA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zota21
    CACHE STRING "Where the CMake package files go, relative to the prefix")
set(ZOTA_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    CACHE STRING "Where the pkg-config files go, relative to the prefix")

# The companion libraries find the runtime beside themselves wherever the
# tree is installed.
set_target_properties(zutl21 zdat21 PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS zota21 zutl21 zdat21
  EXPORT zota21Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)

install(FILES ${ZOTA_ROOT}/include/zota.h ${ZOTA_ROOT}/include/zutl.h ${ZOTA_ROOT}/include/zdat.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(DIRECTORY ${ZOTA_ROOT}/include/zota ${ZOTA_ROOT}/include/zutl ${ZOTA_ROOT}/include/zdat
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
  FILES_MATCHING PATTERN "*.h")

# CMake package. Threads comes back through find_dependency in the config
# file; libdl is linked by name.
install(EXPORT zota21Targets
  NAMESPACE zota21::
  DESTINATION ${ZOTA_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(${ZOTA_ROOT}/cmake/zota21Config.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/zota21Config.cmake
  INSTALL_DESTINATION ${ZOTA_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/zota21ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/zota21Config.cmake
              ${CMAKE_BINARY_DIR}/cmake/zota21ConfigVersion.cmake
  DESTINATION ${ZOTA_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config files. The prefix is found from the file's own place, so the
# tree can be installed with any --prefix (or DESTDIR) and moved afterwards.
if(IS_ABSOLUTE "${ZOTA_INSTALL_PKGCONFIGDIR}")
  set(ZOTA_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH ZOTA_PC_UP "/prefix/${ZOTA_INSTALL_PKGCONFIGDIR}" "/prefix")
  string(REGEX REPLACE "/$" "" ZOTA_PC_UP "${ZOTA_PC_UP}")
  set(ZOTA_PC_PREFIX "\${pcfiledir}/${ZOTA_PC_UP}")
endif()
foreach(dirvar LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dirvar}}")
    set(ZOTA_PC_${dirvar} "${CMAKE_INSTALL_${dirvar}}")
  else()
    set(ZOTA_PC_${dirvar} "\${prefix}/${CMAKE_INSTALL_${dirvar}}")
  endif()
endforeach()
set(ZOTA_PC_DL_LIBS "")
foreach(lib IN LISTS CMAKE_DL_LIBS)
  string(APPEND ZOTA_PC_DL_LIBS " -l${lib}")
endforeach()
foreach(pc zota21 zutl21 zdat21)
  configure_file(${ZOTA_ROOT}/cmake/${pc}.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc
    DESTINATION ${ZOTA_INSTALL_PKGCONFIGDIR} COMPONENT development)
endforeach()

# The exerciser programs, on request only; they find the libraries in the
# tree's library folder.
get_property(ZOTA_PROGRAMS GLOBAL PROPERTY ZOTA_EXERCISER_PROGRAMS)
if(ZOTA_PROGRAMS)
  file(RELATIVE_PATH ZOTA_BIN_TO_LIB "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(${ZOTA_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN/${ZOTA_BIN_TO_LIB}")
  install(TARGETS ${ZOTA_PROGRAMS}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT exercisers EXCLUDE_FROM_ALL)
endif()
