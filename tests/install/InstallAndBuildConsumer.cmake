# Installs the build into a fresh prefix, checks what landed there, and uses it from outside the
# tree: the consumer project is configured with find_package and built with the build's generator,
# a package of another major version must be refused, and the same C program is compiled a second
# time from pkg-config's flags; a C++ program uses the C++ host API when it is installed, built both
# ways too. The README's C and C++ examples, taken from README.md as they stand, are compiled into
# these programs. Each program must load the installed enclave image and print the library version.
# Run with cmake -P; the variables are set by tests/install/CMakeLists.txt.

cmake_minimum_required(VERSION 3.25)

function(zuv_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  set(zuv_out "${out}" PARENT_SCOPE)
endfunction()

# Writes the code block that follows the line "<!-- example: NAME -->" in the README to DIR/NAME.
function(zuv_extract_readme_example name dir)
  file(READ ${README} text)
  set(marker "<!-- example: ${name} -->\n```")
  string(FIND "${text}" "${marker}" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${README} has no example marked '${name}'")
  endif()
  string(LENGTH "${marker}" marker_length)
  math(EXPR start "${start} + ${marker_length}")
  string(SUBSTRING "${text}" ${start} -1 text)
  string(FIND "${text}" "\n" line_end)
  math(EXPR line_end "${line_end} + 1")
  string(SUBSTRING "${text}" ${line_end} -1 text)
  string(FIND "${text}" "```" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "the example '${name}' in ${README} does not end")
  endif()
  string(SUBSTRING "${text}" 0 ${end} code)
  file(WRITE ${dir}/${name} "${code}")
endfunction()

function(zuv_expect_file path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endfunction()

if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is needed for this test and was not found")
endif()
string(REPLACE "|" ";" LIBRARY_FILES "${LIBRARY_FILES}")
string(REPLACE "|" ";" TOOLS "${TOOLS}")
string(REPLACE "|" ";" NOT_INSTALLED "${NOT_INSTALLED}")
separate_arguments(consumer_flags UNIX_COMMAND "${CONSUMER_FLAGS}")

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
zuv_run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# What must be there: every public header, the libraries with their version links, the image
# (with its trust anchor when the build has one), the tools and the package files.
file(GLOB_RECURSE headers RELATIVE ${SOURCE_INCLUDE_DIR} ${SOURCE_INCLUDE_DIR}/zuv/*)
list(LENGTH headers header_count)
if(header_count LESS 4)
  message(FATAL_ERROR "expected the public headers under ${SOURCE_INCLUDE_DIR}/zuv, found: ${headers}")
endif()
foreach(header IN LISTS headers)
  zuv_expect_file(${prefix}/${INCLUDEDIR}/${header})
endforeach()
foreach(library IN LISTS LIBRARY_FILES)
  zuv_expect_file(${prefix}/${LIBDIR}/${library})
endforeach()
get_filename_component(image_name ${IMAGE} NAME)
set(installed_image ${prefix}/${LIBDIR}/zuv/${image_name})
zuv_expect_file(${installed_image})
# Byte for byte: the image's measurement is the digest of its file, so installing must not change it.
zuv_run("comparing the installed image with the built one"
  ${CMAKE_COMMAND} -E compare_files ${IMAGE} ${installed_image})
if(EXISTS ${IMAGE}.trust-anchor.pem)
  zuv_run("comparing the installed trust anchor"
    ${CMAKE_COMMAND} -E compare_files ${IMAGE}.trust-anchor.pem ${installed_image}.trust-anchor.pem)
elseif(EXISTS ${installed_image}.trust-anchor.pem)
  message(FATAL_ERROR "a trust anchor was installed that the build does not have")
endif()
foreach(tool IN LISTS TOOLS)
  zuv_expect_file(${prefix}/${BINDIR}/${tool})
endforeach()
# Every installed tool that has a man page has it and its bash completion installed, as written in
# docs/; every documented tool is installed with them.
set(documented_tools "")
foreach(tool IN LISTS TOOLS)
  if(EXISTS ${MAN_SOURCE_DIR}/${tool}.1)
    list(APPEND documented_tools ${tool})
    foreach(pair "${MAN_SOURCE_DIR}/${tool}.1|${prefix}/${MANDIR}/man1/${tool}.1"
                 "${COMPLETION_SOURCE_DIR}/${tool}|${prefix}/${DATAROOTDIR}/bash-completion/completions/${tool}")
      string(REPLACE "|" ";" pair "${pair}")
      list(GET pair 0 written)
      list(GET pair 1 installed)
      zuv_expect_file(${installed})
      zuv_run("comparing the installed ${installed} with ${written}"
        ${CMAKE_COMMAND} -E compare_files ${written} ${installed})
    endforeach()
  endif()
endforeach()
file(GLOB man_pages RELATIVE ${MAN_SOURCE_DIR} ${MAN_SOURCE_DIR}/zuv-*.1)
foreach(page IN LISTS man_pages)
  string(REGEX REPLACE "\\.1$" "" tool "${page}")
  if(NOT tool IN_LIST documented_tools)
    message(FATAL_ERROR "${MAN_SOURCE_DIR}/${page} documents ${tool}, which was not installed with its man page")
  endif()
endforeach()
list(LENGTH documented_tools documented_count)
if(documented_count LESS 4)
  message(FATAL_ERROR "expected the man pages of four tools or more, found: ${documented_tools}")
endif()
foreach(file cmake/ZuvQuoteVerification/ZuvQuoteVerificationConfig.cmake
             cmake/ZuvQuoteVerification/ZuvQuoteVerificationConfigVersion.cmake
             pkgconfig/zuvquoteverification.pc pkgconfig/jarnhost.pc)
  zuv_expect_file(${prefix}/${LIBDIR}/${file})
endforeach()
if(HOST_CPP)
  zuv_expect_file(${prefix}/${LIBDIR}/pkgconfig/zuv_host_cpp.pc)
  zuv_expect_file(${prefix}/${LIBDIR}/pkgconfig/zuv_appraisal.pc)
endif()
# What must not: the static libraries that only the build's own tests link.
file(GLOB_RECURSE installed_files RELATIVE ${prefix} ${prefix}/*)
foreach(file IN LISTS installed_files)
  get_filename_component(name ${file} NAME)
  if(name IN_LIST NOT_INSTALLED)
    message(FATAL_ERROR "installed although only tests use it: ${file}")
  endif()
endforeach()

# An installed tool runs from the prefix.
zuv_run("installed zuv-version" ${prefix}/${BINDIR}/zuv-version)
if(NOT zuv_out MATCHES "${VERSION}")
  message(FATAL_ERROR "installed zuv-version printed '${zuv_out}', not version ${VERSION}")
endif()

set(readme_examples ${WORK_DIR}/readme-examples)
zuv_extract_readme_example(readme_example.c ${readme_examples})
zuv_extract_readme_example(readme_example.cpp ${readme_examples})

set(expected_output "zuvquoteverification ${VERSION}\nsupplemental data size 120\n")
set(consumer_build ${WORK_DIR}/consumer-build)
set(consumer_configure ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE_DIR} -G ${GENERATOR}
  -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_C_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}"
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DZUV_CONSUMER_README_EXAMPLES=${readme_examples})

# Through the CMake package.
zuv_run("configuring the consumer" ${consumer_configure} -B ${consumer_build})
file(STRINGS ${consumer_build}/CMakeCache.txt package_dir REGEX "^ZuvQuoteVerification_DIR:")
if(NOT package_dir STREQUAL "ZuvQuoteVerification_DIR:PATH=${prefix}/${LIBDIR}/cmake/ZuvQuoteVerification")
  message(FATAL_ERROR "the consumer found the package elsewhere: ${package_dir}")
endif()
zuv_run("building the consumer" ${CMAKE_COMMAND} --build ${consumer_build})
zuv_run("the consumer built with the CMake package" ${consumer_build}/zuv_install_consumer)
if(NOT zuv_out STREQUAL expected_output)
  message(FATAL_ERROR "the consumer printed:\n${zuv_out}\ninstead of:\n${expected_output}")
endif()
if(HOST_CPP)
  zuv_run("the C++ consumer built with the CMake package" ${consumer_build}/zuv_install_consumer_cpp)
  if(NOT zuv_out STREQUAL expected_output)
    message(FATAL_ERROR "the C++ consumer printed:\n${zuv_out}\ninstead of:\n${expected_output}")
  endif()
endif()

# A package of another major version is refused.
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
math(EXPR next_major "${major} + 1")
execute_process(COMMAND ${consumer_configure} -B ${WORK_DIR}/consumer-next-major
  -DZUV_CONSUMER_REQUIRED_VERSION=${next_major}.0
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0 OR NOT err MATCHES "compatible with requested version")
  message(FATAL_ERROR "the package accepted a request for version ${next_major}.0:\n${out}\n${err}")
endif()

# Through pkg-config, found by the files' own folder. The prefix comes first; the system's own
# folders follow for what the packages require (libcrypto).
zuv_run("pkg-config's search path" ${PKG_CONFIG} --variable pc_path pkg-config)
string(STRIP "${zuv_out}" system_pc_path)
set(pkg_config ${CMAKE_COMMAND} -E env "PKG_CONFIG_LIBDIR=${prefix}/${LIBDIR}/pkgconfig:${system_pc_path}"
  PKG_CONFIG_PATH= ${PKG_CONFIG})
zuv_run("pkg-config --cflags --libs" ${pkg_config} --cflags --libs zuvquoteverification jarnhost)
string(STRIP "${zuv_out}" pc_output)
separate_arguments(pc_flags UNIX_COMMAND "${pc_output}")
get_filename_component(real_prefix ${prefix} REALPATH)
set(pc_dirs "")
foreach(flag IN LISTS pc_flags)
  if(flag MATCHES "^-[IL](.+)$")
    get_filename_component(dir "${CMAKE_MATCH_1}" REALPATH)
    list(APPEND pc_dirs "${flag}" "${dir}")
  endif()
endforeach()
if(NOT pc_dirs MATCHES "-I[^;]*;${real_prefix}/${INCLUDEDIR}(;|$)" OR NOT pc_dirs MATCHES "-L[^;]*;${real_prefix}/${LIBDIR}(;|$)")
  message(FATAL_ERROR "pkg-config flags do not point into ${prefix}: ${pc_output}")
endif()
zuv_run("pkg-config --variable=enclave_image" ${pkg_config} --variable=enclave_image zuvquoteverification)
string(STRIP "${zuv_out}" pc_image)
get_filename_component(pc_image ${pc_image} REALPATH)
get_filename_component(real_installed_image ${installed_image} REALPATH)
if(NOT pc_image STREQUAL real_installed_image)
  message(FATAL_ERROR "pkg-config names the image ${pc_image}, installed is ${real_installed_image}")
endif()
set(pc_program ${WORK_DIR}/consumer-pkg-config)
zuv_run("compiling the consumer with pkg-config's flags"
  ${C_COMPILER} -std=c11 -Wall -Wextra -Wpedantic -Werror -Wconversion ${consumer_flags}
  "-DZUV_ENCLAVE_IMAGE=\"${pc_image}\"" ${CONSUMER_SOURCE_DIR}/consumer.c ${pc_flags} -o ${pc_program})
zuv_run("the consumer built with pkg-config"
  ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR} ${pc_program})
if(NOT zuv_out STREQUAL expected_output)
  message(FATAL_ERROR "the pkg-config consumer printed:\n${zuv_out}\ninstead of:\n${expected_output}")
endif()

# The C++ host API through pkg-config, as the README shows it: the static archive comes before the
# libraries it needs, or the link fails.
if(HOST_CPP)
  zuv_run("pkg-config --cflags --libs zuv_host_cpp" ${pkg_config} --cflags --libs zuv_host_cpp)
  string(STRIP "${zuv_out}" pc_host_cpp_output)
  if(NOT pc_host_cpp_output MATCHES "-lzuv_host_cpp .*-ljarnhost .*-lcrypto")
    message(FATAL_ERROR "pkg-config does not list zuv_host_cpp before what it links: ${pc_host_cpp_output}")
  endif()
  # The README's C example uses the C API, which is in the appraisal library above the host API.
  zuv_run("pkg-config --cflags --libs zuv_appraisal" ${pkg_config} --cflags --libs zuv_appraisal)
  string(STRIP "${zuv_out}" pc_cpp_output)
  if(NOT pc_cpp_output MATCHES "-lzuv_appraisal .*-lzuv_host_cpp .*-ljarnhost .*-lcrypto")
    message(FATAL_ERROR "pkg-config does not list zuv_appraisal before what it links: ${pc_cpp_output}")
  endif()
  separate_arguments(pc_cpp_flags UNIX_COMMAND "${pc_cpp_output}")
  zuv_run("pkg-config --libs zuvquoteverification" ${pkg_config} --libs zuvquoteverification)
  string(STRIP "${zuv_out}" pc_library_output)
  separate_arguments(pc_library_flags UNIX_COMMAND "${pc_library_output}")
  set(pc_cpp_program ${WORK_DIR}/consumer-cpp-pkg-config)
  # The README's C example uses the C host API of the same library; it is compiled as C.
  set(pc_c_example ${WORK_DIR}/readme_example.c.o)
  zuv_run("compiling the README's C example with pkg-config's flags"
    ${C_COMPILER} -std=c11 -Wall -Wextra -Wpedantic -Werror -Wconversion ${consumer_flags}
    -c ${readme_examples}/readme_example.c ${pc_cpp_flags} -o ${pc_c_example})
  zuv_run("compiling the C++ consumer with pkg-config's flags"
    ${CXX_COMPILER} -std=c++20 -Wall -Wextra -Wpedantic -Werror -Wconversion ${consumer_flags}
    "-DZUV_ENCLAVE_IMAGE=\"${pc_image}\"" ${CONSUMER_SOURCE_DIR}/consumer_cpp.cpp
    ${readme_examples}/readme_example.cpp ${pc_c_example} ${pc_cpp_flags} ${pc_library_flags} -o ${pc_cpp_program})
  zuv_run("the C++ consumer built with pkg-config"
    ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR} ${pc_cpp_program})
  if(NOT zuv_out STREQUAL expected_output)
    message(FATAL_ERROR "the C++ pkg-config consumer printed:\n${zuv_out}\ninstead of:\n${expected_output}")
  endif()
endif()
message(STATUS "installed into ${prefix}; every consumer printed:\n${expected_output}")
