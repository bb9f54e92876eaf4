# Flags of the fuzz build: coverage for libFuzzer and both sanitizers over every object, the core's included.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "The fuzz targets need clang 16 or later (scripts/fuzz picks clang++-16)")
endif()
# libstdc++ 12 offers std::expected only to a compiler that announces C++20 concepts in full; clang 16 has what its
# <expected> uses (conditionally trivial special members) but announces the older value.
add_compile_definitions(__cpp_concepts=202002L)
add_compile_options(-Wno-macro-redefined -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
