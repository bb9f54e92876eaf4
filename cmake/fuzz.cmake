# The libFuzzer targets, one program per reader (tests/fuzz/<target>.cpp); scripts/fuzz builds and runs them.
file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS tests/fuzz/*.cpp)
list(FILTER FUZZ_SOURCES EXCLUDE REGEX "/fuzz_support\\.cpp$")
add_library(fuzz_support STATIC tests/fuzz/fuzz_support.cpp)
target_link_libraries(fuzz_support PUBLIC dornavelt_core)
set(FUZZ_TARGETS "")
foreach(source ${FUZZ_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  add_executable(fuzz_${name} ${source})
  target_link_libraries(fuzz_${name} PRIVATE fuzz_support)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  list(APPEND FUZZ_TARGETS ${name})
endforeach()
# The command target reads bodies as the bridge does.
if(TARGET fuzz_command_body)
  target_sources(fuzz_command_body PRIVATE src/framework/call_message.cpp)
  target_compile_definitions(fuzz_command_body PRIVATE DORNAVELT_TEST_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
endif()
# The command target with its own set-up signalled every 200 µs, as a loaded machine's timer lands in it now and then:
# each seed input runs five times, and the run passes, since the harness retries what a signal interrupts.
enable_testing()
if(TARGET fuzz_command_body)
  file(GLOB SET_UP_INPUTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/command_body/*)
  add_test(NAME fuzz.command_body_set_up_interrupted COMMAND fuzz_command_body -runs=5 ${SET_UP_INPUTS})
  set_tests_properties(fuzz.command_body_set_up_interrupted PROPERTIES ENVIRONMENT DORNAVELT_FUZZ_SET_UP_SIGNAL_US=200)
endif()
# Which targets there are, for scripts/fuzz.
list(JOIN FUZZ_TARGETS "\n" FUZZ_TARGET_LINES)
file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets "${FUZZ_TARGET_LINES}\n")
