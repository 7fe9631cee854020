# Writes the trust anchor file beside an enclave image: the PEM of the root CA the image trusts,
# with the first line "# sample root made by this build" when the build made that root itself.
# Usage: cmake -DROOT_PEM=FILE -DSIDECAR=FILE -DSAMPLE_ROOT=ON|OFF -P WriteTrustAnchorSidecar.cmake
# The file is rewritten only when its content changes.
file(READ ${ROOT_PEM} root_pem)
if(SAMPLE_ROOT)
  set(content "# sample root made by this build\n${root_pem}")
else()
  set(content "${root_pem}")
endif()
set(current "")
if(EXISTS ${SIDECAR})
  file(READ ${SIDECAR} current)
endif()
if(NOT current STREQUAL content)
  file(WRITE ${SIDECAR} "${content}")
endif()
