# Test registration shared by the native and the cross-compiled suites.
#
# egsa_add_unit_test(<name> LIBS <libs...> SOURCES <files...>)
#   One GoogleTest executable. Natively each test case is its own CTest
#   test; under a cross-compiling emulator the executable runs once, so that
#   one Wine start serves all of its cases.
# egsa_add_script_test(<name> <script> [args...])
#   A Python test script, given the converter to run (and the emulator that
#   runs it, when cross-compiling) through --exe and --emulator.
# egsa_add_script_cases(<name> <script>)
#   One CTest test <name>.<case> per "def test_<case>(" of the script, run
#   through --case, so that ctest -j runs the cases side by side; a case
#   that prints "SKIP test_<case>" counts as skipped. A script without such
#   cases is the one test <name>. Editing the script configures anew.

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

function(egsa_add_script_cases name script)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  file(STRINGS ${script} cases REGEX "^def test_[A-Za-z0-9_]+\\(")
  if(NOT cases)
    egsa_add_script_test(${name} ${script})
    return()
  endif()
  foreach(line ${cases})
    string(REGEX REPLACE "^def test_([A-Za-z0-9_]+)\\(.*" "\\1" case "${line}")
    egsa_add_script_test(${name}.${case} ${script} --case test_${case})
    set_tests_properties(${name}.${case} PROPERTIES
      SKIP_REGULAR_EXPRESSION "SKIP test_${case}")
  endforeach()
endfunction()
