# SPDX-License-Identifier: MIT
# The Python tests: pytest (Debian's python3-pytest) over python/tests with
# the build tree's package on PYTHONPATH, one CTest test per file so that
# they run side by side. Each run must collect and pass at least one test:
# pytest's exit status 5 ("no tests collected") is a failure here like any
# other non-zero status, and -p no:cacheprovider keeps the source tree clean.
add_executable(tessaloom-mesh-dump ${CMAKE_CURRENT_LIST_DIR}/MeshDump.cpp)
target_link_libraries(tessaloom-mesh-dump PRIVATE tessaloom)
target_compile_options(tessaloom-mesh-dump PRIVATE -Wall -Wextra)

foreach(_name test_arrays test_errors test_render test_threads test_hostile test_batch)
  set(_test ${_name}.py)
  add_test(NAME python_${_name}
    COMMAND ${Python_EXECUTABLE} -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_LIST_DIR}/${_test})
  set_tests_properties(python_${_name} PROPERTIES
    ENVIRONMENT "PYTHONPATH=${CMAKE_CURRENT_BINARY_DIR};EGL_PLATFORM=surfaceless;TESSALOOM_VIEW=$<TARGET_FILE:tessaloom-view>;TESSALOOM_MESH_DUMP=$<TARGET_FILE:tessaloom-mesh-dump>;TESSALOOM_CORPUS=${PROJECT_SOURCE_DIR}/../shared/corpus;PYTHONDONTWRITEBYTECODE=1"
    TIMEOUT 600)
endforeach()
# Batch rendering starts a cluster of worker processes: one such test at a time.
if(TEST python_test_batch)
  set_tests_properties(python_test_batch PROPERTIES RESOURCE_LOCK dask_cluster PROCESSORS 2)
endif()
