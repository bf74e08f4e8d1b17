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

# Clang 14 lacks conditionally trivial special members (P0848) and reports __cpp_concepts as
# 201907, so libstdc++ 12 hides std::expected from it; given the header anyway, its pair of
# constrained destructors makes every non-trivial expected undestructible. A copy of the
# installed header, with the guard relaxed and a single user-provided destructor, fixes both;
# it only ever stands in front of the real one in this build.
file(GLOB tessary_expected_candidates /usr/include/c++/*/expected)
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16 AND tessary_expected_candidates)
  list(SORT tessary_expected_candidates COMPARE NATURAL ORDER DESCENDING)
  list(GET tessary_expected_candidates 0 tessary_expected_header)
  file(READ ${tessary_expected_header} text)
  string(REPLACE "__cplusplus > 202002L && __cpp_concepts >= 202002L"
                 "__cplusplus > 202002L && __cpp_concepts >= 201907L" text "${text}")
  string(REPLACE "constexpr ~expected() = default;" "" text "${text}")
  string(REGEX REPLACE "constexpr ~expected\\(\\)[ \t\n]*requires[^{]*{" "constexpr ~expected()\n      {"
                 text "${text}")
  set(TESSARY_FUZZ_COMPAT_DIR ${CMAKE_BINARY_DIR}/compat)
  # Rewritten only when it changes, so that configuring again rebuilds nothing.
  file(WRITE ${CMAKE_BINARY_DIR}/expected.patched "${text}")
  configure_file(${CMAKE_BINARY_DIR}/expected.patched ${TESSARY_FUZZ_COMPAT_DIR}/expected COPYONLY)
  include_directories(BEFORE SYSTEM ${TESSARY_FUZZ_COMPAT_DIR})
  message(STATUS "Fuzzing: std::expected from a patched copy of ${tessary_expected_header}")
endif()

# tessary_fuzz_target(NAME DEPS ...): one libFuzzer program from fuzz/NAME.cpp.
function(tessary_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(target fuzz_${name})
  add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  tessary_warnings(${target})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(tessary_fuzzers ${target})
endfunction()
