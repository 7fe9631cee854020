# The names of the library's status codes, read from include/zuv/Status.h, which is their one source.
#
# zuv_write_status_names(<output file>)
#   writes one C string literal per status, "STATUS_OK", ..., in numeric order, for an array
#   initialiser; stops the configure when the values are not the dense run 0, 1, ... that the header
#   promises. The configure runs again whenever the header changes.
function(zuv_write_status_names output)
  set(header ${PROJECT_SOURCE_DIR}/include/zuv/Status.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(STRINGS ${header} entries REGEX "^[ \t]*STATUS_[A-Z0-9_]+[ \t]*=[ \t]*[0-9]+")
  set(expected 0)
  set(text "// Made from include/zuv/Status.h by cmake/StatusNames.cmake; do not edit.\n")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^[ \t]*(STATUS_[A-Z0-9_]+)[ \t]*=[ \t]*([0-9]+)")
      message(FATAL_ERROR "zuv_write_status_names: cannot read '${entry}' of ${header}")
    endif()
    if(NOT CMAKE_MATCH_2 EQUAL expected)
      message(FATAL_ERROR "zuv_write_status_names: ${CMAKE_MATCH_1} is ${CMAKE_MATCH_2} in ${header}, expected ${expected}: the values must run 0, 1, ... without a gap")
    endif()
    string(APPEND text "\"${CMAKE_MATCH_1}\",\n")
    math(EXPR expected "${expected} + 1")
  endforeach()
  if(expected EQUAL 0)
    message(FATAL_ERROR "zuv_write_status_names: no status found in ${header}")
  endif()
  # Written only when it changes, so that a configure does not rebuild what uses it.
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}")
endfunction()
