# Helpers that give every target of the project the same flags and layout.

# Warnings are errors in the project's own code only.
function(ov_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
  if(OV_SANITIZE OR OV_SANITIZE_THREAD)
    # GCC 12 reports false "maybe uninitialized" inside the standard library under sanitizers.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(OV_SANITIZE_THREAD)
    # Fences inside Boost and the standard library are not modelled; the warning is about them.
    target_compile_options(${target} PRIVATE -Wno-tsan)
  endif()
endfunction()

# Precompiled headers for TARGET. GCC 12.2 no longer treats the standard headers as system
# headers when they come from a precompiled header, and then reports its known false
# out-of-bounds warnings inside std::string: those checks are off where a PCH is used.
function(ov_precompiled_headers target)
  target_precompile_headers(${target} PRIVATE ${ARGN})
  target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
    -Wno-stringop-overread)
endfunction()

# A static library made of every source below DIR (new files need no CMake edit).
function(ov_static_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  # Sources under a "loadable" folder build separate modules.
  list(FILTER srcs EXCLUDE REGEX "/loadable/")
  if(NOT srcs)
    # A library whose sources have not landed yet still links.
    set(srcs ${CMAKE_BINARY_DIR}/empty_${name}.cpp)
    file(WRITE ${srcs} "")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  ov_warnings(${name})
endfunction()

# A library compiled a few sources per unit: the JSON library's and the project's templates are
# instantiated once per batch rather than once per file. SEPARATE names sources compiled alone
# (file-local names that a neighbour in the batch also defines).
function(ov_unity_library target batch)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SEPARATE")
  if(NOT OV_UNITY_BUILD OR batch LESS_EQUAL 1)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  if(arg_SEPARATE)
    get_target_property(dir ${target} SOURCE_DIR)
    list(TRANSFORM arg_SEPARATE PREPEND ${dir}/)
    set_source_files_properties(${arg_SEPARATE} TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# Under AddressSanitizer a process takes most of a second to start and end (the records of its
# globals, the leak scan at exit): there each CTest case is a GoogleTest shard of about
# OV_SANITIZE_TESTS_PER_PROCESS cases, taken in turn from the program's list, so slow and quick
# cases mix. No discovery at build time either, which would start every program once more.
function(ov_sanitizer_shards name env)
  set(cases 0)
  foreach(src ${ARGN})
    file(STRINGS ${src} lines REGEX "^TEST(_F|_P)?\\(")
    list(LENGTH lines n)
    math(EXPR cases "${cases} + ${n}")
  endforeach()
  math(EXPR shards "(${cases} + ${OV_SANITIZE_TESTS_PER_PROCESS} - 1) / ${OV_SANITIZE_TESTS_PER_PROCESS}")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${name}/${i} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(${name}/${i} PROPERTIES
      ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()

# A GoogleTest executable made of every test source below DIR; each test is its own CTest case.
# CONCURRENCY <gtest filter> names the tests that run threads: they carry the label "concurrency",
# and the ThreadSanitizer build (target ov_concurrency_tests) builds only such executables.
function(ov_test_executable name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "CONCURRENCY" "")
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  # Sources under a "stub" folder build stand-in libraries that a test loads, not test cases.
  list(FILTER srcs EXCLUDE REGEX "/stub/")
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} ov_testsupport GTest::gtest
                                        GTest::gmock)
  # Under AddressSanitizer a position-independent test program spent a third of every start
  # relocating the sanitizer's records of its globals.
  if(OV_SANITIZE)
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  ov_warnings(${name})
  # Test programs compile unoptimised: the code under test keeps the build's flags, and the tests'
  # own units, optimised, were two fifths of the build's compile time. (Not the support library:
  # the benchmarks link it, and its unoptimised copies of shared inline code would be what they
  # time.)
  target_compile_options(${name} PRIVATE -O0)
  # GoogleTest, gmock and the JSON library were a third of every test unit's compile time.
  ov_precompiled_headers(${name} <string> <vector> <map> <chrono> <filesystem>
    <thread> <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> <spdlog/spdlog.h>)
  # A few test files per unit: the templates of GoogleTest, the JSON library and the project's
  # headers are instantiated and compiled once per batch instead of once per file. The batch is
  # small so that touching one test rebuilds little.
  if(OV_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${OV_TEST_UNITY_BATCH})
  endif()
  # The sanitizer run builds this target: the tests and what they load, no demo or bench programs.
  if(NOT TARGET ov_tests)
    add_custom_target(ov_tests)
  endif()
  add_dependencies(ov_tests ${name})
  set(env "TZ=America/Argentina/Buenos_Aires;OV_SOURCE_DIR=${CMAKE_SOURCE_DIR};OV_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(OV_SANITIZE)
    ov_sanitizer_shards(${name} "${env}" ${srcs})
    return()
  endif()
  if(NOT arg_CONCURRENCY)
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
      PROPERTIES ENVIRONMENT "${env}" DISCOVERY_TIMEOUT 60)
    return()
  endif()
  if(NOT TARGET ov_concurrency_tests)
    add_custom_target(ov_concurrency_tests)
  endif()
  add_dependencies(ov_concurrency_tests ${name})
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    TEST_FILTER "-${arg_CONCURRENCY}"
    PROPERTIES ENVIRONMENT "${env}" DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    TEST_FILTER "${arg_CONCURRENCY}"
    PROPERTIES LABELS concurrency ENVIRONMENT "${env}" DISCOVERY_TIMEOUT 60)
endfunction()
