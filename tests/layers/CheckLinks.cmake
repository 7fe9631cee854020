# Fails when a library links a target it must not, directly or through the targets it links.
#
#   cmake -DLINKED=<target>|<target>... -DFORBIDDEN=<target> -P CheckLinks.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" linked "${LINKED}")
if(NOT linked)
  message(FATAL_ERROR "no linked targets were given: the probe would prove nothing")
endif()
if(FORBIDDEN IN_LIST linked)
  message(FATAL_ERROR "${FORBIDDEN} is linked, among: ${linked}")
endif()
message(STATUS "${FORBIDDEN} is not among the linked targets: ${linked}")
