# The performance bench (bench/), on by default; scripts/run-bench.sh builds and runs it in an
# optimised tree.
option(ZUV_BUILD_BENCHMARKS "Build the performance bench" ON)
if(ZUV_BUILD_BENCHMARKS)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR} ${PROJECT_BINARY_DIR}/bench)
endif()
