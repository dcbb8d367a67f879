# cmake -D PROGRAM=<test program> -D OUTPUT=<file> -D WORKING_DIRECTORY=<dir> -P VwListSuites.cmake
# Writes the names of the program's GoogleTest suites to OUTPUT, one a line, in the program's order
# (run after every link of the program; vw_add_test_suites reads the file when ctest starts).
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  TIMEOUT 120
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()
set(suites "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite's line is its name and a dot at the start of the line, with "  # TypeParam = ..." after
  # it for typed suites; its tests' lines are indented. Disabled suites are not run.
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "^DISABLED_")
      string(APPEND suites "${suite}\n")
    endif()
  endif()
endforeach()
if(suites STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} lists no test suite:\n${listing}")
endif()
file(WRITE "${OUTPUT}" "${suites}")
