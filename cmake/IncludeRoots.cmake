# Include roots of their own for the libraries of this tree.
#
# Every library compiles against a folder of the build tree that holds links to its own sources,
# under the names its #include lines use, and nothing else. A target sees the headers of another
# library only by linking it, so an include that crosses the layers the wrong way (a parser
# including the verification library, the runtime including the host library) does not compile.
#
# zuv_include_root(<target> <PUBLIC|PRIVATE|INTERFACE> <include name>=<source path>...)
#   <include name>  the path an #include line names: a folder (attestationparsers, enclave/trusted)
#                   or a single header (zuv/Status.h)
#   <source path>   the folder or file it stands for, relative to the project's source folder
# One call per target and scope: the root is made afresh at each configure, so an entry dropped here
# does not linger in the build tree.
function(zuv_include_root target scope)
  string(TOLOWER "${scope}" scope_folder)
  get_property(made GLOBAL PROPERTY ZUV_INCLUDE_ROOT_${target}_${scope_folder})
  if(made)
    message(FATAL_ERROR "zuv_include_root(${target}): the ${scope} root is already made; list every entry in one call")
  endif()
  set_property(GLOBAL PROPERTY ZUV_INCLUDE_ROOT_${target}_${scope_folder} TRUE)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${target}/${scope_folder})
  # Removes the links themselves, never what they point to.
  file(REMOVE_RECURSE ${root})
  foreach(entry IN LISTS ARGN)
    if(NOT entry MATCHES "^([^=]+)=([^=]+)$")
      message(FATAL_ERROR "zuv_include_root(${target}): '${entry}' is not <include name>=<source path>")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(source ${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_2})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "zuv_include_root(${target}): ${source} does not exist")
    endif()
    get_filename_component(parent ${root}/${name} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${source} ${root}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
endfunction()
