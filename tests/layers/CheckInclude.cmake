# Compiles two one-line sources with the include directories of a library: one that includes SEEN,
# which must compile, and one that includes UNSEEN, for which the compiler must say that the header
# is not found (any other failure fails the check, so a probe that is broken cannot pass).
#
#   cmake -DCOMPILER=<c++> -DINCLUDES=<dir>|<dir>... -DSEEN=<header> -DUNSEEN=<header>
#         -DWORK=<folder> -P CheckInclude.cmake
string(REPLACE "|" ";" include_dirs "${INCLUDES}")
set(arguments -std=c++20 -fsyntax-only)
foreach(dir IN LISTS include_dirs)
  list(APPEND arguments -I${dir})
endforeach()

function(compile_probe header result_variable output_variable)
  string(MAKE_C_IDENTIFIER "${header}" probe_name)
  set(probe ${WORK}/${probe_name}.cpp)
  file(WRITE ${probe} "#include \"${header}\"\n")
  execute_process(COMMAND ${COMPILER} ${arguments} ${probe} RESULT_VARIABLE result OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  set(${result_variable} ${result} PARENT_SCOPE)
  set(${output_variable} "${output}" PARENT_SCOPE)
endfunction()

compile_probe(${SEEN} result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${SEEN} should compile here:\n${output}")
endif()

compile_probe(${UNSEEN} result output)
if(result EQUAL 0)
  message(FATAL_ERROR "${UNSEEN} compiles here, but this library must not see it")
endif()
string(FIND "${output}" "${UNSEEN}" named)
if(named EQUAL -1 OR NOT output MATCHES "(No such file or directory|file not found)")
  message(FATAL_ERROR "${UNSEEN} failed for another reason than not being found:\n${output}")
endif()
