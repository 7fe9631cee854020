# The host library as a shared object, libjarnhost.so, for programs outside this build. It is
# compiled from the same sources as zuvjarnhost and exports only the jarn* functions of
# zuv/JarnHost.h (host/jarnhost.map); the test hooks and everything else stay internal.
include(GNUInstallDirs)

set(ZUV_HOST_EXPORTS_MAP ${CMAKE_CURRENT_SOURCE_DIR}/jarnhost.map)

add_library(zuvjarnhost_shared SHARED ${ZUV_HOST_SOURCES})
zuv_include_root(zuvjarnhost_shared PUBLIC zuv/JarnHost.h=include/zuv/JarnHost.h zuv/JarnTypes.h=include/zuv/JarnTypes.h)
target_include_directories(zuvjarnhost_shared PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(zuvjarnhost_shared PRIVATE OpenSSL::Crypto ${CMAKE_DL_LIBS} zuv_enclave_runtime_abi
  zuv_openssl_helpers)
target_compile_definitions(zuvjarnhost_shared PRIVATE ZUV_ENCLAVE_REGION_SIZE=${ZUV_ENCLAVE_REGION_SIZE}ULL)
target_link_options(zuvjarnhost_shared PRIVATE
  -Wl,--version-script=${ZUV_HOST_EXPORTS_MAP} -Wl,--no-undefined -Wl,-Bsymbolic)
set_target_properties(zuvjarnhost_shared PROPERTIES
  OUTPUT_NAME jarnhost
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  EXPORT_NAME jarnhost
  LINK_DEPENDS ${ZUV_HOST_EXPORTS_MAP})
zuv_target_warnings(zuvjarnhost_shared)
