# Small helpers so that every folder declares its target the same way.

set(TESSARY_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

if(TESSARY_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TESSARY_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# libstdc++ 12 offers std::expected only when __cpp_concepts reports C++20's 202002. Clang 16
# implements what the header relies on (conditionally trivial special members among it) but
# reports 201907 until clang 19, so a clang build states the value it has earned.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    message(FATAL_ERROR "A clang build needs clang 16 or later for std::expected")
  elseif(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L)
  endif()
endif()

function(tessary_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  # GCC 12 reports std::optional<std::variant<std::string, ...>> moves as "maybe
  # uninitialized" once inlining is on; the reports are false and change with -O level.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  # GCC 12 at -O3 (the Release build `make install` makes) takes std::string's operator+ for
  # an overlapping memcpy of 2^63 bytes (-Wrestrict), inside libstdc++'s own code; GCC 13 no
  # longer does.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  # Clang checks the locking rules the headers state (base/thread_annotations.h).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
  if(TESSARY_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# tessary_library(NAME DEPS ...): a static library from every .cpp in the calling folder
# (not its subfolders). Headers are included as "folder/file.h" relative to src/; the repository
# root (for "emulator/...", "fuzz/..." and "tests/...") is given only to the targets that use it,
# through tessary_root_includes.
function(tessary_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${TESSARY_ROOT}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  tessary_warnings(${name})
endfunction()

# tessary_root_includes(TARGET): lets TARGET include the emulator, the fuzz checks and the test
# support by their paths from the repository root.
function(tessary_root_includes target)
  target_include_directories(${target} PRIVATE ${TESSARY_ROOT})
endfunction()

# tessary_test_suite(NAME DEPS ... [LABELS LABEL]): one test executable from tests/NAME/*.cpp
# and the shared test support, registered with CTest through gtest_discover_tests; every test
# carries LABEL (default: the suite's name), so `ctest -L faults` picks one kind of test across
# suites.
function(tessary_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target ${name}_tests)
  add_executable(${target} ${sources})
  tessary_root_includes(${target})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} tessary_test_support GTest::gtest GTest::gmock
                                          GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE TESSARY_SOURCE_DIR="${TESSARY_ROOT}")
  tessary_warnings(${target})
  include(GoogleTest)
  # One label per suite: the discovered tests' properties travel as a flattened list, which
  # cannot carry a list-valued LABELS.
  if(NOT ARG_LABELS)
    set(ARG_LABELS ${name})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS ${ARG_LABELS})
endfunction()

# tessary_executable(NAME DEPS ...): a thin program from every .cpp in the calling folder.
function(tessary_executable name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  tessary_root_includes(${name})
  target_compile_definitions(${name} PRIVATE TESSARY_SOURCE_DIR="${TESSARY_ROOT}")
  tessary_warnings(${name})
endfunction()

# tessary_fuzz_target(NAME DEPS ...): fuzz/NAME.cpp as a libFuzzer program in the fuzz build
# (build-fuzz/fuzz/fuzz_NAME), and everywhere else as a plain program that replays the committed
# seeds in fuzz/corpus/NAME, registered as the test fuzz_seeds.NAME (label fuzz).
function(tessary_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(TESSARY_BUILD_FUZZ)
    set(target fuzz_${name})
    add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(tessary_fuzzers ${target})
  else()
    set(target seed_replay_${name})
    add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp
                             ${CMAKE_CURRENT_SOURCE_DIR}/seed_replay_main.cpp)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_test(NAME fuzz_seeds.${name}
             COMMAND ${target} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    set_tests_properties(fuzz_seeds.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  tessary_root_includes(${target})
  tessary_warnings(${target})
endfunction()
