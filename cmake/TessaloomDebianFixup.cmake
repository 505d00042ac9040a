# SPDX-License-Identifier: MIT
# TessaloomDebianFixup.cmake - run by cpack after it made the packages
# (CPACK_POST_BUILD_SCRIPTS). For each package named in
# CPACK_TESSALOOM_SHARED_LIBRARY_PACKAGES: unpacks it, drops the postinst and
# postrm that only call ldconfig, adds a triggers file (activate-noawait
# ldconfig) and the field "Multi-Arch: same", and packs it again.
find_program(_dpkgDeb dpkg-deb REQUIRED)
foreach(_deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(_file ${_deb} NAME)
  set(_match FALSE)
  foreach(_package IN LISTS CPACK_TESSALOOM_SHARED_LIBRARY_PACKAGES)
    if(_file MATCHES "^${_package}_.*\\.deb$")
      set(_match TRUE)
    endif()
  endforeach()
  if(NOT _match)
    continue()
  endif()
  set(_tree ${CPACK_TOPLEVEL_DIRECTORY}/fixup-${_file})
  file(REMOVE_RECURSE ${_tree})
  execute_process(COMMAND ${_dpkgDeb} --raw-extract ${_deb} ${_tree} COMMAND_ERROR_IS_FATAL ANY)
  foreach(_script postinst postrm)
    if(EXISTS ${_tree}/DEBIAN/${_script})
      file(STRINGS ${_tree}/DEBIAN/${_script} _lines)
      foreach(_line IN LISTS _lines)
        if(NOT _line MATCHES "^(#!.*|set -e|if \\[.*|[ \t]*ldconfig|fi|)$")
          message(FATAL_ERROR "${_file}: ${_script} does more than call ldconfig: ${_line}")
        endif()
      endforeach()
      file(REMOVE ${_tree}/DEBIAN/${_script})
    endif()
  endforeach()
  file(WRITE ${_tree}/DEBIAN/triggers "activate-noawait ldconfig\n")
  file(READ ${_tree}/DEBIAN/control _control)
  if(NOT _control MATCHES "\nMulti-Arch:")
    string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Multi-Arch: same\n" _control "${_control}")
    file(WRITE ${_tree}/DEBIAN/control "${_control}")
  endif()
  file(CHMOD ${_tree}/DEBIAN/triggers ${_tree}/DEBIAN/control
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND ${_dpkgDeb} --root-owner-group --build ${_tree} ${_deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${_tree})
endforeach()
