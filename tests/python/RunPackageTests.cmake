# Runs the Python package's pytest suite with nothing but PYTHONPATH pointing at the package: from the
# build tree (PACKAGE_PARENT, the tools in TOOL_DIRS) or, given INSTALL_PREFIX, from a fresh install of
# the build moved there after it was installed (the tools of the prefix), after checking that the installed native module finds the
# project's libraries through a RUNPATH relative to its own folder. The default image must be the
# build tree's image, or the prefix's. Run with cmake -P; tests/python/CMakeLists.txt sets the variables.
cmake_minimum_required(VERSION 3.25)

function(zuv_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  set(zuv_out "${out}" PARENT_SCOPE)
endfunction()

if(INSTALL_PREFIX)
  # Installed in one folder and moved to another before use: nothing installed may name its prefix.
  set(first_prefix ${INSTALL_PREFIX}-before-the-move)
  file(REMOVE_RECURSE ${INSTALL_PREFIX} ${first_prefix})
  zuv_run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${first_prefix})
  file(RENAME ${first_prefix} ${INSTALL_PREFIX})
  set(package_parent ${INSTALL_PREFIX}/${PYTHONDIR})
  get_filename_component(image_name ${IMAGE} NAME)
  set(expected_image ${INSTALL_PREFIX}/${LIBDIR}/zuv/${image_name})
  set(tool_dirs ${INSTALL_PREFIX}/${BINDIR})
  foreach(file py.typed _native.pyi __init__.py)
    if(NOT EXISTS ${package_parent}/zuv/${file})
      message(FATAL_ERROR "not installed: ${package_parent}/zuv/${file}")
    endif()
  endforeach()
  file(GLOB native_modules ${package_parent}/zuv/_native*.so)
  list(LENGTH native_modules native_count)
  if(NOT native_count EQUAL 1)
    message(FATAL_ERROR "expected one native module in ${package_parent}/zuv, found: ${native_modules}")
  endif()
  zuv_run("readelf -d ${native_modules}" ${READELF} -d ${native_modules})
  if(NOT zuv_out MATCHES "\\(RUNPATH\\)[^\n]*Library runpath: \\[(\\$ORIGIN[^]:\n]*)\\]")
    message(FATAL_ERROR "${native_modules} has no RUNPATH relative to its folder alone:\n${zuv_out}")
  endif()
  get_filename_component(module_dir ${native_modules} DIRECTORY)
  string(REPLACE "$ORIGIN" "${module_dir}" resolved "${CMAKE_MATCH_1}")
  get_filename_component(resolved ${resolved} REALPATH)
  get_filename_component(expected_lib ${INSTALL_PREFIX}/${LIBDIR} REALPATH)
  if(NOT resolved STREQUAL expected_lib)
    message(FATAL_ERROR "the native module's RUNPATH leads to ${resolved}, not ${expected_lib}")
  endif()
else()
  set(package_parent ${PACKAGE_PARENT})
  set(expected_image ${IMAGE})
  string(REPLACE "|" ";" tool_dirs "${TOOL_DIRS}")
endif()

string(REPLACE "|" ";" sanitizer_environment "${SANITIZER_ENVIRONMENT}")
set(tool_options "")
foreach(dir IN LISTS tool_dirs)
  list(APPEND tool_options --tools ${dir})
endforeach()
# -B and no cache provider: nothing is written into the source tree.
zuv_run("pytest with PYTHONPATH=${package_parent}"
  ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH --unset=ZUV_ENCLAVE --unset=PYTHONHOME
    PYTHONPATH=${package_parent} ZUV_TEST_TIME_SCALE=${TIME_SCALE} ${sanitizer_environment}
    ${PYTHON} -B -m pytest -p no:cacheprovider -q -ra ${TESTS}
    ${tool_options} --build-dir ${BUILD_DIR} --expect-package ${package_parent}/zuv --expect-image ${expected_image})
message(STATUS "${zuv_out}")
