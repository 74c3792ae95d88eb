# vantorel_add_test(NAME <target> LABEL unit|integration [DESKTOP] SOURCES ... LIBS ...
#                   [ONE_PROCESS_SUITES <suite>...] [ENVIRONMENT_MODIFICATION <change>...])
# Builds one GoogleTest program, linked with the test-support library, and registers each of its
# tests with CTest under the label.
# ONE_PROCESS_SUITES names suites whose costly SetUpTestSuite is shared: each of them is one CTest
# test (named after the suite) that runs all of its tests in one process.
# DESKTOP marks programs whose tests use the test session's one display or sound server (windows,
# focus, stills, played tones): those tests take one shared lock so they never overlap.
# ENVIRONMENT_MODIFICATION changes the environment of every test of the program (CTest's property).
include(${CMAKE_CURRENT_LIST_DIR}/VantorelPrecompiledHeaders.cmake)

# What every test program compiles with, and so the test programs' precompiled headers too. Line
# tables are all a failing test's backtrace needs; full debug information made the test programs
# several hundred megabytes each and costs compile and link time.
add_library(vantorel_test_flags INTERFACE)
target_compile_options(vantorel_test_flags INTERFACE -g1)
target_link_libraries(vantorel_test_flags INTERFACE GTest::gtest)

function(vantorel_add_test)
  cmake_parse_arguments(T "DESKTOP" "NAME;LABEL" "SOURCES;LIBS;ONE_PROCESS_SUITES;ENVIRONMENT_MODIFICATION" ${ARGN})
  if(NOT T_LABEL MATCHES "^(unit|integration)$")
    message(FATAL_ERROR "vantorel_add_test(${T_NAME}): LABEL must be unit or integration")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # A test source is mostly GoogleTest's macros over the headers of the code it tests, which every
  # test source of the program includes alike: twice the batch of a library costs far less in all,
  # and a test edit recompiling a larger batch matters less than a library edit.
  set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD_BATCH_SIZE ${VANTOREL_UNITY_TEST_BATCH_SIZE})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} vantorel_test_support vantorel_test_flags GTest::gmock
    GTest::gtest_main vantorel_warnings)
  set(properties LABELS ${T_LABEL})
  if(T_DESKTOP)
    list(APPEND properties RESOURCE_LOCK vantorel_session_desktop)
  endif()
  if(T_ENVIRONMENT_MODIFICATION)
    list(APPEND properties ENVIRONMENT_MODIFICATION "${T_ENVIRONMENT_MODIFICATION}")
  endif()
  set(discovery_filter)
  if(T_ONE_PROCESS_SUITES)
    list(TRANSFORM T_ONE_PROCESS_SUITES APPEND ".*" OUTPUT_VARIABLE suite_patterns)
    list(JOIN suite_patterns ":" suite_filter)
    set(discovery_filter TEST_FILTER "-${suite_filter}")
    foreach(suite IN LISTS T_ONE_PROCESS_SUITES)
      add_test(NAME ${suite} COMMAND ${T_NAME} --gtest_filter=${suite}.*)
      set_tests_properties(${suite} PROPERTIES ${properties})
    endforeach()
  endif()
  gtest_discover_tests(${T_NAME} ${discovery_filter} PROPERTIES ${properties} DISCOVERY_TIMEOUT 30)
endfunction()
