# TessaloomPackaging.cmake - Debian packages from the build tree:
#
#   cpack -G DEB
#
# makes one package per install component:
#   libtessaloom0      (library)      the shared library and its SONAME link
#   libtessaloom-dev   (development)  headers, .pc, CMake package, the unversioned link
#   tessaloom-tools    (tools)        the programs, their man pages, the
#                                     thumbnailer and desktop entries
#   python3-tessaloom  (python)       the Python package tessaloom, when built
# Dependencies on other packages are computed from the binaries by
# dpkg-shlibdeps (dpkg-dev); the packages among themselves depend on the same
# version. Included from the top level after every install rule, only when
# Tessaloom is the top-level project: in a host's build, packaging is the host's.
set(CPACK_PACKAGE_NAME tessaloom)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tessaloom developers <tessaloom-devel@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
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

# Descriptions: CPack puts the project's description in front as the summary.
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "The shared library. It reads OBJ models, their MTL material
libraries and one diffuse texture, and draws them with fixed-function OpenGL,
through C functions or C++ classes.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libtessaloom0)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# A shlibs file for the package that holds the shared library, so that
# packages built against it depend on it, and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Development files: the headers (included as
<tessaloom/NAME.h>), the pkg-config file and the CMake package
(find_package(Tessaloom)).")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtessaloom-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# What the public headers need: Boost's headers and Boost.Filesystem.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "libboost-dev (>= ${Boost_MAJOR_VERSION}.${Boost_MINOR_VERSION}), libboost-filesystem-dev (>= ${Boost_MAJOR_VERSION}.${Boost_MINOR_VERSION})")

set(CPACK_DEBIAN_TOOLS_DESCRIPTION "The programs: tessaloom-view shows a model in a window or
renders it to a PNG file without a display; tessaloom-thumbnailer makes desktop
thumbnails of OBJ files.")
set(CPACK_COMPONENT_TOOLS_DEPENDS library)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME tessaloom-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION graphics)

set(CPACK_DEBIAN_PYTHON_DESCRIPTION "The Python package tessaloom: meshes as NumPy arrays, pictures
as NumPy images rendered headless, and a batch renderer on Dask
(python3 -m tessaloom.batch).")
set(CPACK_COMPONENT_PYTHON_DEPENDS library)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-tessaloom)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The module is built for one Python version; NumPy is loaded at run time.
if(TARGET tessaloom_python)
  math(EXPR _pythonNextMinor "${Python_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}), python3 (<< ${Python_VERSION_MAJOR}.${_pythonNextMinor}), python3-numpy")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-distributed")
endif()

include(CPack)
