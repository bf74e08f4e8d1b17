# The libFuzzer build (TESSARY_BUILD_FUZZ): clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer. Included before any library so that every object in this build
# carries the coverage instrumentation the fuzzer steers by.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TESSARY_BUILD_FUZZ needs clang (use the `fuzz` preset)")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer -O1
                    -fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/../fuzz/ubsan_ignorelist.txt)
# Programs other than the fuzz targets still link in this build.
add_link_options(-fsanitize=address,undefined)

# libstdc++ 12 offers std::expected only when __cpp_concepts reports C++20's 202002. Clang 16
# implements what the header relies on (conditionally trivial special members among it) but
# reports 201907 until clang 19, so the fuzz build states the value it has earned.
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "The fuzz build needs clang 16 or later for std::expected (the `fuzz` preset)")
elseif(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L)
endif()
