# Benchmarks: programs that print ratios measured in the same run; built with everything, run by hand (README).
file(GLOB BENCH_SUPPORT_SOURCES CONFIGURE_DEPENDS bench/*_fixture.cpp)
add_executable(library_bench bench/library_bench.cpp ${BENCH_SUPPORT_SOURCES})
target_link_libraries(library_bench PRIVATE dornavelt_core)
add_executable(deploy_bench bench/deploy_bench.cpp ${BENCH_SUPPORT_SOURCES})
target_link_libraries(deploy_bench PRIVATE dornavelt_core)
add_executable(loadout_bench bench/loadout_bench.cpp ${BENCH_SUPPORT_SOURCES})
target_link_libraries(loadout_bench PRIVATE dornavelt_app)  # the tray
add_executable(answer_bench bench/answer_bench.cpp ${BENCH_SUPPORT_SOURCES})
target_link_libraries(answer_bench PRIVATE dornavelt_core)
add_executable(generation_bench bench/generation_bench.cpp ${BENCH_SUPPORT_SOURCES})
target_link_libraries(generation_bench PRIVATE dornavelt_core)
add_executable(import_call_bench bench/import_call_bench.cpp ${BENCH_SUPPORT_SOURCES})
target_link_libraries(import_call_bench PRIVATE dornavelt_core)
