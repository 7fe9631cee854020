# Install rules and the package files for programs built outside this tree.
#
#   include/zuv/**                          public headers (C API, host interface, host API)
#   lib/libzuvquoteverification.so*         the quote verification library, C entry points only
#   lib/libjarnhost.so*                     the host library, jarn* functions only
#   lib/libzuv_host_cpp.*                   the C++ host API, when it is built
#   lib/libzuv_appraisal.*                  the appraisal (zuv/appraisal/) and the C API (zuv/Verifier.h)
#   lib/libzuvverifier.so*                  the C API (zuv/Verifier.h) as a shared library
#   lib/zuv/<image>                         the verification enclave image
#   lib/zuv/<image>.trust-anchor.pem        the root CA the image trusts, when the build wrote it
#   bin/zuv-verify, zuv-collateral, zuv-testpki, zuv-verifyd, zuv-version
#   share/man/man1/zuv-*.1                  a man page for each of them but zuv-version
#   share/bash-completion/completions/zuv-* their bash completion
#   lib/cmake/ZuvQuoteVerification/         find_package(ZuvQuoteVerification CONFIG)
#   lib/pkgconfig/zuvquoteverification.pc, jarnhost.pc, zuv_host_cpp.pc, zuv_appraisal.pc and
#                                           zuvverifier.pc (with the C++ host API)
#   lib/python3.X/site-packages/zuv/        the Python package, when it is built (bindings/python)
#
# Every installed shared library and program finds the project's libraries by a RUNPATH relative to
# its own folder ($ORIGIN), so that the prefix can be anywhere and moved whole; the pkg-config files
# give the programs linked with them a RUNPATH to the prefix's libraries.
#
# Libraries that only tests link (the static libraries, the test PKI builder) are not installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZUV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZuvQuoteVerification)
set(ZUV_INSTALL_ENCLAVEDIR ${CMAKE_INSTALL_LIBDIR}/zuv)
set(ZUV_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Headers.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zuv DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# Libraries, exported as Zuv::quoteverification, Zuv::jarnhost, Zuv::host_cpp and Zuv::appraisal.
set_target_properties(zuvquoteverification PROPERTIES EXPORT_NAME quoteverification)
set(zuv_installed_libraries zuvquoteverification zuvjarnhost_shared)
# A static C++ host API brings its private OpenSSL link to its users; the package then finds OpenSSL.
set(ZUV_PACKAGE_NEEDS_OPENSSL FALSE)
if(TARGET zuv_host_cpp)
  set_target_properties(zuv_host_cpp PROPERTIES EXPORT_NAME host_cpp)
  list(APPEND zuv_installed_libraries zuv_host_cpp)
  set_target_properties(zuv_appraisal PROPERTIES EXPORT_NAME appraisal)
  list(APPEND zuv_installed_libraries zuv_appraisal)
  # The C API as a shared library, for other languages' foreign-function interfaces.
  set_target_properties(zuvverifier PROPERTIES EXPORT_NAME verifier)
  list(APPEND zuv_installed_libraries zuvverifier)
  get_target_property(zuv_host_cpp_type zuv_host_cpp TYPE)
  if(zuv_host_cpp_type STREQUAL "STATIC_LIBRARY")
    set(ZUV_PACKAGE_NEEDS_OPENSSL TRUE)
  endif()
endif()
# The shared libraries sit in one folder and find each other there.
foreach(library IN LISTS zuv_installed_libraries)
  get_target_property(zuv_library_type ${library} TYPE)
  if(zuv_library_type STREQUAL "SHARED_LIBRARY")
    set_target_properties(${library} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()
install(TARGETS ${zuv_installed_libraries} EXPORT ZuvQuoteVerificationTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The enclave image (Zuv::verification_enclave, a module for jarnEnclaveCreate, never for linking)
# and the trust anchor file that may sit beside it.
set_target_properties(zuv_verification_enclave PROPERTIES EXPORT_NAME verification_enclave)
install(TARGETS zuv_verification_enclave EXPORT ZuvQuoteVerificationTargets
  LIBRARY DESTINATION ${ZUV_INSTALL_ENCLAVEDIR})
install(FILES $<TARGET_FILE:zuv_verification_enclave>.trust-anchor.pem
  DESTINATION ${ZUV_INSTALL_ENCLAVEDIR} OPTIONAL)

# Tools; they find the installed libraries relative to themselves.
file(RELATIVE_PATH zuv_bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
foreach(tool zuv-verify zuv-collateral zuv-testpki zuv-verifyd zuv-version)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/${zuv_bin_to_lib}")
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(EXISTS ${PROJECT_SOURCE_DIR}/docs/man/${tool}.1)
      install(FILES ${PROJECT_SOURCE_DIR}/docs/man/${tool}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
      install(FILES ${PROJECT_SOURCE_DIR}/docs/completion/${tool}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
    endif()
  endif()
endforeach()

# The Go client's module, as source (Go builds from source): a Go program requires it and replaces
# its path with this folder. Its tests stay in the tree; they need the build's programs.
file(GLOB zuv_go_client_sources ${PROJECT_SOURCE_DIR}/bindings/go/*.go)
list(FILTER zuv_go_client_sources EXCLUDE REGEX "_test\\.go$")
install(FILES ${PROJECT_SOURCE_DIR}/bindings/go/go.mod ${zuv_go_client_sources}
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zuv/go/client)

# The image's file name as installed; the package files name it.
get_target_property(zuv_image_output_name zuv_verification_enclave OUTPUT_NAME)
if(NOT zuv_image_output_name)
  set(zuv_image_output_name zuv_verification_enclave)
endif()
set(ZUV_ENCLAVE_IMAGE_NAME
  ${CMAKE_SHARED_MODULE_PREFIX}${zuv_image_output_name}${CMAKE_SHARED_MODULE_SUFFIX})
set(ZUV_INSTALL_ENCLAVE_IMAGE ${ZUV_INSTALL_ENCLAVEDIR}/${ZUV_ENCLAVE_IMAGE_NAME})
# The image's measurement is the digest of its file, so cmake --install --strip, which strips every
# other installed program and library, puts the image back as it was built.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    file(COPY_FILE \"$<TARGET_FILE:zuv_verification_enclave>\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ZUV_INSTALL_ENCLAVE_IMAGE}\")
  endif()")

# CMake package: relocatable, compatible within one major version.
install(EXPORT ZuvQuoteVerificationTargets NAMESPACE Zuv::
  FILE ZuvQuoteVerificationTargets.cmake DESTINATION ${ZUV_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZuvQuoteVerificationConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/ZuvQuoteVerificationConfig.cmake
  INSTALL_DESTINATION ${ZUV_INSTALL_CMAKEDIR}
  PATH_VARS ZUV_INSTALL_ENCLAVE_IMAGE)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/ZuvQuoteVerificationConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/package/ZuvQuoteVerificationConfig.cmake
  ${PROJECT_BINARY_DIR}/package/ZuvQuoteVerificationConfigVersion.cmake
  DESTINATION ${ZUV_INSTALL_CMAKEDIR})

# pkg-config files, relocatable too: the prefix is found from the file's own folder.
file(RELATIVE_PATH ZUV_PC_PREFIX_FROM_PCFILEDIR /prefix/${ZUV_INSTALL_PKGCONFIGDIR} /prefix)
string(REGEX REPLACE "/$" "" ZUV_PC_PREFIX_FROM_PCFILEDIR "${ZUV_PC_PREFIX_FROM_PCFILEDIR}")
set(zuv_pc_files zuvquoteverification jarnhost)
if(TARGET zuv_host_cpp)
  # A static archive is listed before what it links, so its libraries must come with plain --libs:
  # libcrypto is then a public requirement; a shared one keeps it private.
  list(APPEND zuv_pc_files zuv_host_cpp zuv_appraisal zuvverifier)
  if(ZUV_PACKAGE_NEEDS_OPENSSL)
    set(ZUV_HOST_CPP_PC_REQUIRES "jarnhost libcrypto")
    set(ZUV_HOST_CPP_PC_REQUIRES_PRIVATE "")
    set(ZUV_APPRAISAL_PC_REQUIRES "zuv_host_cpp zuvquoteverification libcrypto")
    set(ZUV_APPRAISAL_PC_REQUIRES_PRIVATE "")
  else()
    set(ZUV_HOST_CPP_PC_REQUIRES "jarnhost")
    set(ZUV_HOST_CPP_PC_REQUIRES_PRIVATE "libcrypto")
    set(ZUV_APPRAISAL_PC_REQUIRES "zuv_host_cpp")
    set(ZUV_APPRAISAL_PC_REQUIRES_PRIVATE "zuvquoteverification libcrypto")
  endif()
endif()
foreach(pc IN LISTS zuv_pc_files)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/package/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/${pc}.pc DESTINATION ${ZUV_INSTALL_PKGCONFIGDIR})
endforeach()
