# SPDX-License-Identifier: MIT
# TessaloomPackaging.cmake - Debian packages from the build tree:
#
#   cpack -G DEB        (scripts/package: a Release build for /usr, then this)
#
# makes one package per install component:
#   libtessaloom0      (library)      the shared library and its SONAME link
#   libtessaloom-dev   (development)  headers, .pc, CMake package, the unversioned link
#   tessaloom-tools    (tools)        the programs, their man pages, the
#                                     thumbnailer and desktop entries
#   python3-tessaloom  (python)       the Python package tessaloom, when built
# Dependencies on other packages are computed from the binaries by
# dpkg-shlibdeps (dpkg-dev); the packages among themselves depend on the same
# version. Every package carries the copyright file and the changelog in
# /usr/share/doc/<package>/, and its binaries stripped (CPack strips them as
# it installs, so a RelWithDebInfo tree packs the same as a Release one).
# Included from the top level after every install rule, only when Tessaloom
# is the top-level project: in a host's build, packaging is the host's.
set(CPACK_PACKAGE_NAME tessaloom)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tessaloom developers <maintainers@tessaloom.org>")
set(CPACK_PACKAGE_VENDOR "The Tessaloom developers")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL library development tools)
if(TARGET tessaloom_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs need libtessaloom.so.0, which is in another package of this
# build: dpkg-shlibdeps finds it here, and the tools package depends on the
# library package by component instead.
get_target_property(_libraryDir tessaloom LIBRARY_OUTPUT_DIRECTORY)
if(NOT _libraryDir)
  get_target_property(_libraryDir tessaloom BINARY_DIR)
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${_libraryDir})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# Each package's description starts with its own summary line (an empty
# project summary keeps CPack from putting the same one in front of all).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "shared library that loads and draws Wavefront OBJ models
The Tessaloom shared library reads OBJ models, their MTL material libraries
and one diffuse texture per material, keeps the mesh in memory and draws it
with fixed-function OpenGL, through C functions or C++ classes.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libtessaloom0)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# A shlibs file for the package that holds the shared library, so that
# packages built against it depend on it. While the version is 0.x an ABI
# may change with any release, so the dependency names the exact version.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
# GL, GLU, SDL, SDL_image and the decoders' libpng, libjpeg and giflib are
# opened when the library first draws or decodes a texture (dlopen), so
# dpkg-shlibdeps does not see them: a host that only loads models runs
# without them, one that draws needs them all.
# The library recommends them, as Debian's libraries do for what they open
# at run time; the packages that draw depend on them.
set(TESSALOOM_DEBIAN_DRAWING_DEPENDS
  "libopengl0 (>= 1.6.0) | libgl1, libglu1-mesa | libglu1, libsdl1.2debian (>= 1.2.15+dfsg2), libsdl-image1.2 (>= 1.2.12), libpng16-16 (>= 1.6.2-1), libjpeg62-turbo (>= 1.3.1), libgif7 (>= 5.1)")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_RECOMMENDS "${TESSALOOM_DEBIAN_DRAWING_DEPENDS}")

set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "development files for the Tessaloom OBJ model library
The headers (included as <tessaloom/NAME.h>), the pkg-config file, the CMake
package (find_package(Tessaloom)) and the link for building programs against
libtessaloom, which reads Wavefront OBJ models and draws them with OpenGL.")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtessaloom-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# What the public headers need: Boost's headers and Boost.Filesystem.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "libboost-dev (>= ${Boost_MAJOR_VERSION}.${Boost_MINOR_VERSION}), libboost-filesystem-dev (>= ${Boost_MAJOR_VERSION}.${Boost_MINOR_VERSION})")

set(CPACK_DEBIAN_TOOLS_DESCRIPTION "viewer and desktop thumbnailer for Wavefront OBJ models
tessaloom-view shows an OBJ model with its materials and textures in a
window, or renders it to a PNG file without a display; tessaloom-thumbnailer
makes the thumbnails a file manager shows for OBJ files. With their man
pages, shell completions, desktop entry, icon and AppStream metadata.")
set(CPACK_COMPONENT_TOOLS_DEPENDS library)
# The programs open EGL for their headless context as the library opens GL,
# and the window opens Xlib and GLX beside SDL (programs/WindowFunctions.h).
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libegl1, libx11-6, libglx0, ${TESSALOOM_DEBIAN_DRAWING_DEPENDS}")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME tessaloom-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION graphics)

# tessaloom_package_docs(COMPONENT PACKAGE): the copyright file and the
# changelog (compressed, without a time stamp, as Debian's tools leave it)
# that every package carries in /usr/share/doc/PACKAGE/.
set(_changelogGz ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${_changelogGz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/packaging/changelog ${_changelogGz}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(tessaloom_package_changelog ALL DEPENDS ${_changelogGz})
function(tessaloom_package_docs component package)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${_changelogGz}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()
tessaloom_package_docs(library ${CPACK_DEBIAN_LIBRARY_PACKAGE_NAME})
tessaloom_package_docs(development ${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME})
tessaloom_package_docs(tools ${CPACK_DEBIAN_TOOLS_PACKAGE_NAME})

# CPack (3.25) writes maintainer scripts calling ldconfig for a package with
# a shared library and has no Multi-Arch field: a script run after the
# packages are made replaces those scripts by an ldconfig trigger and marks
# the library package Multi-Arch: same (its files are all under the
# multi-arch library directory).
set(CPACK_TESSALOOM_SHARED_LIBRARY_PACKAGES ${CPACK_DEBIAN_LIBRARY_PACKAGE_NAME})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/TessaloomDebianFixup.cmake)

set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Python package for loading and rendering Wavefront OBJ models
The Python package tessaloom: OBJ models loaded into NumPy arrays, pictures
rendered headless into NumPy images as tessaloom-view draws them, and a batch
renderer for whole directories on a Dask cluster (python3 -m tessaloom.batch).")
set(CPACK_COMPONENT_PYTHON_DEPENDS library)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-tessaloom)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The module is built for one Python version; NumPy is loaded at run time.
if(TARGET tessaloom_python)
  math(EXPR _pythonNextMinor "${Python_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}), python3 (<< ${Python_VERSION_MAJOR}.${_pythonNextMinor}), python3-numpy, libegl1, ${TESSALOOM_DEBIAN_DRAWING_DEPENDS}")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-distributed")
  # Compiled on installation, as Debian's Python packages are (py3compile).
  configure_file(${PROJECT_SOURCE_DIR}/packaging/python3-tessaloom.postinst
                 ${PROJECT_BINARY_DIR}/packaging/python/postinst COPYONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/python3-tessaloom.prerm
                 ${PROJECT_BINARY_DIR}/packaging/python/prerm COPYONLY)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
      "${PROJECT_BINARY_DIR}/packaging/python/postinst;${PROJECT_BINARY_DIR}/packaging/python/prerm")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
  tessaloom_package_docs(python ${CPACK_DEBIAN_PYTHON_PACKAGE_NAME})
endif()

include(CPack)
