# The bench programs; shared by bench/CMakeLists.txt and attach.cmake.
function(brimvale_add_bench_targets dir)
  add_executable(brimvale-update-bench ${dir}/update_bench.cpp ${dir}/process_memory.cpp
    $<TARGET_OBJECTS:brimvale_config>)
  target_link_libraries(brimvale-update-bench PRIVATE brimvale_app)
  set_target_properties(brimvale-update-bench PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
