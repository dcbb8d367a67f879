# Helper functions shared by every component's CMakeLists.

# The exit status of a test program whose tests all skipped themselves (tests/TestMain.cpp): ctest
# reads a skip from it alone (SKIP_RETURN_CODE), never from the output, so a failing test can never
# be counted as skipped.
set(VW_TEST_SKIPPED_STATUS 77)

# vw_add_test_suites(<program> [CTEST_FILE <file>] [PROPERTIES <ctest properties>])
# One ctest test per GoogleTest suite of the program, named "<program>.<Suite>", that runs the
# suite's tests in one process (--gtest_filter=<Suite>.*) in the program's build folder. The suites
# are listed after every link of the program and read when ctest starts, as test discovery does.
# A process costs far more to start than most tests take: a test that opens a window spends about
# 0.7 s loading the GL driver and the X and audio libraries before its first line, and about 0.1 s
# more to leave, with its leak check. A suite's tests share that, each still on a fresh fixture.
# The suite passes when its program exits 0, counts as skipped when every test that ran skipped
# itself (no X display, say), and fails otherwise: a single failing test fails its suite.
# CTEST_FILE: the tests go into that ctest file of their own instead of this directory's tests
# (the machinery's check runs them there).
function(vw_add_test_suites program)
  cmake_parse_arguments(ARG "" "CTEST_FILE" "PROPERTIES" ${ARGN})
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_suites.txt)
  add_custom_command(TARGET ${program} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${program}> -D OUTPUT=${list_file}
            -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/VwListSuites.cmake
    BYPRODUCTS ${list_file}
    VERBATIM)
  set(properties "")
  foreach(item IN LISTS ARG_PROPERTIES)
    string(APPEND properties " [==[${item}]==]")
  endforeach()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS [==[${list_file}]==])
  file(STRINGS [==[${list_file}]==] suites)
  foreach(suite IN LISTS suites)
    set(name \"${program}.\${suite}\")
    add_test(\"\${name}\" [==[$<TARGET_FILE:${program}>]==] \"--gtest_filter=\${suite}.*\")
    set_tests_properties(\"\${name}\" PROPERTIES WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
      SKIP_RETURN_CODE ${VW_TEST_SKIPPED_STATUS}${properties})
  endforeach()
else()
  add_test([==[${program}_NOT_BUILT]==] [==[${program}_NOT_BUILT]==])
endif()
")
  if(ARG_CTEST_FILE)
    file(WRITE ${ARG_CTEST_FILE} "include([==[${include_file}]==])\n")
  else()
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  endif()
endfunction()

# vw_test_program(<name> [THREADS] SOURCES ... LIBS ...)
# A GoogleTest executable on the test main (tests/TestMain.cpp, whose exit status is the verdict),
# linked with LIBS; not yet a ctest entry. Every test program is made here: vw_add_test registers
# its suites, the game's test programs (tests/game) are registered their own way.
# THREADS: the program's tests start threads of their own (std::thread, thread managers, network
# sessions, sound engines with their stream thread), so its main holds Core start-up for the whole
# run, as the game's main does: every allocation then takes the memory lock, which the pools need
# as soon as two threads allocate.
function(vw_test_program name)
  cmake_parse_arguments(ARG "THREADS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  vw_program(${name})
  if(ARG_THREADS)
    set(main vw_test_main_threads)
  else()
    set(main vw_test_main)
  endif()
  # tests/TestSupport.h drives scripts through the Lua API.
  target_link_libraries(${name} PRIVATE vw_warnings ${main} Threads::Threads ${VW_TEST_THIRD_PARTY})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
endfunction()

# vw_add_test(<name> [THREADS] SOURCES ... LIBS ... [PROPERTIES <ctest properties>])
# One GoogleTest executable (vw_test_program, which says what THREADS does); each of its suites
# becomes a ctest entry (vw_add_test_suites).
function(vw_add_test name)
  cmake_parse_arguments(ARG "THREADS" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  set(threads)
  if(ARG_THREADS)
    set(threads THREADS)
  endif()
  vw_test_program(${name} ${threads} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS})
  # PROPERTIES: further ctest properties of every test (e.g. RESOURCE_LOCK for a fixed port,
  # RUN_SERIAL for a test that sends X input).
  vw_add_test_suites(${name} PROPERTIES TIMEOUT 900 ${ARG_PROPERTIES})
endfunction()

# vw_add_bench(<name> SOURCES ... LIBS ...): Google Benchmark program, never run by ctest; part of
# the vw_benchmarks target.
function(vw_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  vw_program(${name})
  target_link_libraries(${name} PRIVATE vw_warnings benchmark::benchmark Threads::Threads ${VW_TEST_THIRD_PARTY})
  # bench/ holds the helpers the benchmark programs share (Bench_Support.h).
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/bench)
  # vw_benchmarks builds every benchmark and what they need, and nothing else of the tree (CI
  # checks that they build).
  if(NOT TARGET vw_benchmarks)
    add_custom_target(vw_benchmarks)
  endif()
  add_dependencies(vw_benchmarks ${name})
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
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  vw_program(${name})
  target_link_libraries(${name} PRIVATE vw_warnings Threads::Threads ${VW_TEST_THIRD_PARTY})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  if(VW_BUILD_TESTS AND NOT VW_FUZZ)
    add_test(NAME ${name}.corpus COMMAND ${name} ${ARG_CORPUS})
    set_tests_properties(${name}.corpus PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# Every program's project libraries are linked whole, so that each class's start-up registration is
# kept even when nothing else in the program refers to the object file that holds it. Programs are
# recorded here and finished by vw_finish_programs() once every target exists.
function(vw_program target)
  set_property(GLOBAL APPEND PROPERTY VW_PROGRAMS ${target})
endfunction()

function(_vw_collect_components target out)
  set(result)
  set(queue ${target})
  set(seen)
  while(queue)
    list(POP_FRONT queue item)
    if(NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(type ${item} TYPE)
    if(NOT type STREQUAL "EXECUTABLE" AND item MATCHES "^vw_" AND type STREQUAL "STATIC_LIBRARY")
      list(APPEND result ${item})
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(deps ${item} ${property})
      if(deps)
        list(APPEND queue ${deps})
      endif()
    endforeach()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(vw_finish_programs)
  get_property(programs GLOBAL PROPERTY VW_PROGRAMS)
  foreach(program IN LISTS programs)
    _vw_collect_components(${program} components)
    if(components)
      set(files)
      foreach(component IN LISTS components)
        list(APPEND files "$<TARGET_FILE:${component}>")
      endforeach()
      target_link_options(${program} PRIVATE "LINKER:--whole-archive" ${files} "LINKER:--no-whole-archive")
    endif()
  endforeach()
endfunction()
