# SPDX-License-Identifier: MIT
# TessaloomInstall.cmake - what `cmake --install` puts where (GNUInstallDirs):
# the shared library with its SONAME links, the public headers under
# include/tessaloom/, an exported target set with the namespace Tessaloom::,
# the package config and version files for find_package(Tessaloom), and a
# pkg-config file. Included from src/CMakeLists.txt after the library target.
include(CMakePackageConfigHelpers)

set(TESSALOOM_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tessaloom)

install(TARGETS tessaloom EXPORT TessaloomTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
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
# What the public headers need, and nothing else: Boost's headers (shared_ptr,
# filesystem path) and Boost.Filesystem itself, because a host that calls a
# member of CObjMeshParser::m_branchPath links against it. No public header
# needs GL; the library opens GL, GLU, SDL and SDL_image itself on first use
# (runtime_libraries names them: what a host that draws needs installed, not
# linked). Debian's
# Boost has no .pc file, so its directories are named where they are not the
# compiler's own.
set(TESSALOOM_PC_DEPENDENCY_CFLAGS "")
get_target_property(_boostIncludes Boost::headers INTERFACE_INCLUDE_DIRECTORIES)
foreach(_dir IN LISTS _boostIncludes)
  if(_dir AND NOT _dir IN_LIST CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    string(APPEND TESSALOOM_PC_DEPENDENCY_CFLAGS " -I${_dir}")
  endif()
endforeach()
set(TESSALOOM_PC_DEPENDENCY_LIBS "")
foreach(_property IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_RELWITHDEBINFO IMPORTED_LOCATION_NOCONFIG IMPORTED_LOCATION)
  get_target_property(_boostFilesystem Boost::filesystem ${_property})
  if(_boostFilesystem)
    get_filename_component(_dir "${_boostFilesystem}" DIRECTORY)
    if(NOT _dir IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
      string(APPEND TESSALOOM_PC_DEPENDENCY_LIBS " -L${_dir}")
    endif()
    break()
  endif()
endforeach()
string(APPEND TESSALOOM_PC_DEPENDENCY_LIBS " -lboost_filesystem")
string(REPLACE ";" " " TESSALOOM_PC_RUNTIME_LIBRARIES "${TESSALOOM_RUNTIME_LIBRARIES}")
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
