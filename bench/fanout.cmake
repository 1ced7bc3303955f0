# melvarod's fan-out beside a plain C server writing the same frame to as many
# loopback clients (bench/fanout_vs_c.cpp); included from bench/CMakeLists.txt.
if(TARGET melvaro_venue_test_support AND TARGET melvaro_ctl_test_support)
    enable_language(C)
    find_package(OpenSSL REQUIRED COMPONENTS Crypto)
    add_executable(fanout_writer ${CMAKE_CURRENT_LIST_DIR}/fanout_writer.c)
    target_link_libraries(fanout_writer PRIVATE OpenSSL::Crypto)
    add_executable(melvarod_fanout_bench ${CMAKE_CURRENT_LIST_DIR}/fanout_vs_c.cpp)
    target_include_directories(melvarod_fanout_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/ctl)
    target_link_libraries(melvarod_fanout_bench PRIVATE melvaro_venue_test_support
                          melvaro_ctl_test_support benchmark::benchmark benchmark::benchmark_main)
    target_compile_definitions(melvarod_fanout_bench
        PRIVATE FANOUT_WRITER_PATH="$<TARGET_FILE:fanout_writer>")
    add_dependencies(melvarod_fanout_bench melvarod melvaro-sim fanout_writer)
endif()
