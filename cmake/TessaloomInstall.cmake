# TessaloomInstall.cmake - what `cmake --install` puts where (GNUInstallDirs):
# the shared library with its SONAME links, the public headers under
# include/tessaloom/, an exported target set with the namespace Tessaloom::,
# the package config and version files for find_package(Tessaloom), and a
# pkg-config file. Included from src/CMakeLists.txt after the library target.
include(CMakePackageConfigHelpers)

set(TESSALOOM_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tessaloom)

install(TARGETS tessaloom EXPORT TessaloomTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessaloom COMPONENT development
)
install(EXPORT TessaloomTargets
  NAMESPACE Tessaloom::
  FILE TessaloomTargets.cmake
  DESTINATION ${TESSALOOM_INSTALL_CMAKEDIR}
  COMPONENT development
)

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/TessaloomConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TessaloomConfig.cmake
  INSTALL_DESTINATION ${TESSALOOM_INSTALL_CMAKEDIR}
)
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/TessaloomConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion
)
install(FILES
  ${PROJECT_BINARY_DIR}/TessaloomConfig.cmake
  ${PROJECT_BINARY_DIR}/TessaloomConfigVersion.cmake
  DESTINATION ${TESSALOOM_INSTALL_CMAKEDIR}
  COMPONENT development
)

# The .pc file names its directories relative to ${prefix}. The prefix is
# the one given at install time (cmake --install --prefix), not necessarily
# the configured one, so the file is finished by the install step itself.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TESSALOOM_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(TESSALOOM_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(TESSALOOM_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(TESSALOOM_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(TESSALOOM_PC_PREFIX "@TESSALOOM_PC_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tessaloom.pc.in ${PROJECT_BINARY_DIR}/tessaloom.pc.in @ONLY)
install(CODE "
  set(TESSALOOM_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/tessaloom.pc.in\" \"${PROJECT_BINARY_DIR}/install/tessaloom.pc\" @ONLY)
  " COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/install/tessaloom.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development
)
