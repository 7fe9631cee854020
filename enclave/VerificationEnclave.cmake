# The verification enclave image: the trusted code, the quote verification library and the
# runtime, with the trusted root CA certificate fixed at build time.
#
# ZUV_TRUSTED_ROOT_CA_PEM_FILE names the PEM file of the root to trust. Without it the build makes
# a sample PKI of its own in the build tree (zuv-testpki) and trusts that root, so no private key is
# ever committed and no two default builds share a root.
set(ZUV_TRUSTED_ROOT_CA_PEM_FILE "" CACHE FILEPATH "PEM file of the root CA certificate the enclave trusts")

# The sample set is always made: the tests, the bench and the fuzzers build their inputs under its
# root. Only an image that trusts that root can verify them.
set(sample_root_pem ${ZUV_SAMPLE_DIR}/trusted_root_ca.pem)
add_custom_command(
  OUTPUT ${sample_root_pem} ${ZUV_SAMPLE_DIR}/quote.bin
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZUV_SAMPLE_DIR}
  COMMAND $<TARGET_FILE:zuv-testpki> --out ${ZUV_SAMPLE_DIR}
  DEPENDS zuv-testpki
  COMMENT "Making the build's sample PKI and collateral in ${ZUV_SAMPLE_DIR}")
if(ZUV_TRUSTED_ROOT_CA_PEM_FILE)
  set(trusted_root_pem ${ZUV_TRUSTED_ROOT_CA_PEM_FILE})
  set(ZUV_IMAGE_TRUSTS_SAMPLE OFF CACHE INTERNAL "The enclave image trusts the build's sample root")
else()
  set(trusted_root_pem ${sample_root_pem})
  set(ZUV_IMAGE_TRUSTS_SAMPLE ON CACHE INTERNAL "The enclave image trusts the build's sample root")
endif()
set(trusted_root_dependency ${trusted_root_pem})
set(ZUV_TRUSTED_ROOT_PEM_IN_USE ${trusted_root_pem} CACHE INTERNAL "")

set(trusted_root_source ${CMAKE_CURRENT_BINARY_DIR}/TrustedRootCa.cpp)
add_custom_command(
  OUTPUT ${trusted_root_source}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${trusted_root_pem} -DOUTPUT=${trusted_root_source}
          -DNAMESPACE=movra::zuv::enclave -DSYMBOL=TRUSTED_ROOT_CA_PEM -P ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
  DEPENDS ${trusted_root_dependency} ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
  COMMENT "Embedding the trusted root CA certificate")
add_custom_target(zuv_sample_pki DEPENDS ${sample_root_pem} ${trusted_root_source})

file(GLOB ZUV_TRUSTED_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/trusted/*.cpp)
list(REMOVE_ITEM ZUV_TRUSTED_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/trusted/VerificationCallTable.cpp)

zuv_add_enclave_image(zuv_verification_enclave
  SOURCES ${ZUV_TRUSTED_SOURCES} ${trusted_root_source}
  CALL_TABLE_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/trusted/VerificationCallTable.cpp
  EXPORTS "zuvAttestation*" "zuvEnclaveAttestation*"
  # The library's object libraries themselves (not the archive), so that all ten entry points are
  # in the image.
  LINK_LIBRARIES zuv_parsers_objects zuv_library_objects)
# The trusted side sees its own folder, the records of the three calls, the verification library
# and the runtime.
zuv_include_root(zuv_verification_enclave PRIVATE enclave/trusted=enclave/trusted zuv/JarnTypes.h=include/zuv/JarnTypes.h)
