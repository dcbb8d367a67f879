# Helper functions shared by every component's CMakeLists.

# vw_add_test(<name> SOURCES ... LIBS ...)
# One GoogleTest executable; every TEST becomes its own ctest entry.
function(vw_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  vw_link(${name} PRIVATE ${ARG_LIBS})
  target_link_libraries(${name} PRIVATE vw_warnings GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# vw_add_bench(<name> SOURCES ... LIBS ...): Google Benchmark program, never run by ctest.
function(vw_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  vw_link(${name} PRIVATE ${ARG_LIBS})
  target_link_libraries(${name} PRIVATE vw_warnings benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
endfunction()

# vw_add_fuzz(<name> SOURCES ... LIBS ... CORPUS <dir>)
# The sources define LLVMFuzzerTestOneInput. With VW_FUZZ and clang this is a libFuzzer binary;
# otherwise a plain program (tests/fuzz_main.cpp) that feeds it every file of the corpus, run by ctest.
function(vw_add_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(VW_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz_main.cpp)
  endif()
  vw_link(${name} PRIVATE ${ARG_LIBS})
  target_link_libraries(${name} PRIVATE vw_warnings Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  if(VW_BUILD_TESTS AND NOT VW_FUZZ)
    add_test(NAME ${name}.corpus COMMAND ${name} ${ARG_CORPUS})
    set_tests_properties(${name}.corpus PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# vw_link(<target> <PUBLIC|PRIVATE> <vw libs>...)
# Links project component libraries whole, so that every class's start-up registration is kept even
# when nothing else in the program refers to the object file that holds it.
function(vw_link target scope)
  foreach(lib IN LISTS ARGN)
    if(lib MATCHES "^vw_")
      target_link_libraries(${target} ${scope} "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    else()
      target_link_libraries(${target} ${scope} ${lib})
    endif()
  endforeach()
endfunction()
