# Included at project() by update-bench (CMAKE_PROJECT_INCLUDE): adds the
# bench programs once the whole tree is known, for as long as the top-level
# file does not list bench/ itself.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
set(BRIMVALE_BENCH_DIR ${CMAKE_CURRENT_LIST_DIR})
function(brimvale_attach_bench)
  if(NOT TARGET brimvale-update-bench)
    brimvale_add_bench_targets(${BRIMVALE_BENCH_DIR})
  endif()
endfunction()
cmake_language(DEFER CALL brimvale_attach_bench)
