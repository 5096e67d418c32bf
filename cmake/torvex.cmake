# Shared helpers for the folder CMakeLists.

# torvex_add_gtest(NAME SOURCES... LIBS lib...)
# A GoogleTest executable registered with CTest, run from the build's bin folder.
function(torvex_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    TORVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TORVEX_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
                       DISCOVERY_TIMEOUT 60)
endfunction()

# torvex_add_fuzzer(NAME SOURCES... LIBS lib... CORPUS dir)
# With TORVEX_FUZZ (a clang build) the target is a libFuzzer binary with ASan and
# UBSan. In every other build it links a small driver that replays the corpus, and
# the replay runs as a test.
function(torvex_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES} ${F_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(TORVEX_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(F_CORPUS)
      add_test(NAME ${name}_corpus COMMAND ${name} ${F_CORPUS})
    endif()
  endif()
endfunction()
