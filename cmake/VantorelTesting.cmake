# vantorel_add_test(NAME <target> LABEL unit|integration [DESKTOP] SOURCES ... LIBS ...)
# Builds one GoogleTest program, linked with the test-support library, and registers each of its
# tests with CTest under the label.
# Programs of the unit label are also collected into the target `unit_tests`, which the
# sanitizer run of `make test` builds on its own.
# DESKTOP marks programs whose tests use the test session's one display or sound server (windows,
# focus, stills, played tones): those tests take one shared lock so they never overlap.
function(vantorel_add_test)
  cmake_parse_arguments(T "DESKTOP" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL MATCHES "^(unit|integration)$")
    message(FATAL_ERROR "vantorel_add_test(${T_NAME}): LABEL must be unit or integration")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} vantorel_test_support GTest::gtest GTest::gmock GTest::gtest_main
    vantorel_warnings)
  target_compile_definitions(${T_NAME} PRIVATE
    VANTOREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VANTOREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(properties LABELS ${T_LABEL})
  if(T_DESKTOP)
    list(APPEND properties RESOURCE_LOCK vantorel_session_desktop)
  endif()
  gtest_discover_tests(${T_NAME} PROPERTIES ${properties} DISCOVERY_TIMEOUT 30)
  if(T_LABEL STREQUAL "unit")
    set_property(GLOBAL APPEND PROPERTY VANTOREL_UNIT_TEST_TARGETS ${T_NAME})
  endif()
endfunction()
