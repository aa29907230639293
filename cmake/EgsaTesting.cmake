# Test registration shared by the native and the cross-compiled suites.
#
# egsa_add_unit_test(<name> LIBS <libs...> SOURCES <files...>)
#   One GoogleTest executable. Natively each test case is its own CTest
#   test; under a cross-compiling emulator the executable runs once, so that
#   one Wine start serves all of its cases.
# egsa_add_script_test(<name> <script> [args...])
#   A Python test script, given the converter to run (and the emulator that
#   runs it, when cross-compiling) through --exe and --emulator.

include(GoogleTest)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(egsa_add_unit_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

function(egsa_add_script_test name script)
  set(emulator "")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  endif()
  add_test(NAME ${name}
           COMMAND ${Python3_EXECUTABLE} ${script}
                   --exe $<TARGET_FILE:egsa87kml> --emulator "${emulator}" ${ARGN})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests;PYTHONDONTWRITEBYTECODE=1")
endfunction()
