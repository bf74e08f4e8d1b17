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
