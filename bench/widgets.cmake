# Paint benchmarks of the control widgets and the gallery (Google Benchmark);
# included from bench/CMakeLists.txt. They paint off screen: no display needed.
add_executable(melvaro_widgets_bench ${CMAKE_CURRENT_LIST_DIR}/widgets_bench.cpp)
target_link_libraries(melvaro_widgets_bench PRIVATE
    melvaro_gallery melvaro_widgets benchmark::benchmark)
