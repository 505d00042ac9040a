# SPDX-License-Identifier: MIT
# TessaloomExports.cmake - what libtessaloom.so exports: the C functions and
# the classes that the public headers mark TESSALOOM_API, nothing else.
# Hidden visibility alone leaves the std:: and boost:: template code that the
# compiler instantiates for exported types (vectors of SPolygonFace,
# shared_ptr control blocks, Boost.System's categories) exported, and a
# host would bind to our copies of them. A linker version script made from
# the public headers at configure time keeps only our own names; it is made
# again when a public header changes. Included from src/CMakeLists.txt.
set(_classes)
set(_functions)
foreach(_header IN LISTS TESSALOOM_PUBLIC_HEADERS)
  set(_path ${CMAKE_CURRENT_SOURCE_DIR}/${_header})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_path})
  file(STRINGS ${_path} _lines REGEX "TESSALOOM_API")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^[ \t]*(class|struct)[ \t]+TESSALOOM_API[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND _classes ${CMAKE_MATCH_2})
    elseif(_line MATCHES "^TESSALOOM_API[^(]*[^A-Za-z0-9_(]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(")
      list(APPEND _functions ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES _classes)
list(REMOVE_DUPLICATES _functions)
if(NOT _classes OR NOT _functions)
  message(FATAL_ERROR "No TESSALOOM_API class or function found in the public headers")
endif()

# The version script is made at every link of the library from the objects
# themselves (cmake/tessaloom-version-script.sh): it lists the mangled name
# of each defined symbol that is a member of one of these classes (its
# vtable, type information, thunks and the static locals of its inline
# members too), and the C functions. A glob such as "CMesh::*" over
# demangled names would also match std:: template code whose demangled name
# begins with one of our types as its return type
# ("CMeshRenderer::SLineGroup& std::vector<...>::emplace_back(...)", which an
# unoptimised build keeps out of line), so no glob is used.
string(REPLACE ";" " " _classList "${_classes}")
string(REPLACE ";" " " _functionList "${_functions}")
set(TESSALOOM_VERSION_SCRIPT ${PROJECT_BINARY_DIR}/tessaloom.map)
add_custom_command(TARGET tessaloom PRE_LINK
  COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/tessaloom-version-script.sh ${CMAKE_NM} ${TESSALOOM_VERSION_SCRIPT}
          "${_classList}" "${_functionList}" $<TARGET_OBJECTS:tessaloom_objects>
  COMMAND_EXPAND_LISTS
  VERBATIM)
target_link_options(tessaloom PRIVATE LINKER:--version-script=${TESSALOOM_VERSION_SCRIPT})
