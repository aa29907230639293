# The version of the executable, from project(... VERSION ...) and, when the
# sources are a git checkout, the short id of the commit they were built
# from. Writes ${EGSA_VERSION_HEADER} (egsa87kml_version.h), read by the
# version text of every build and by the Windows resource script.
#
# A tree without .git (an unpacked source archive) or without git builds as
# well, with no commit id.

set(EGSA_VERSION_HEADER_DIR ${CMAKE_BINARY_DIR}/generated)
set(EGSA_VERSION_HEADER ${EGSA_VERSION_HEADER_DIR}/egsa87kml_version.h)

# Four numbers for the Windows version resource: 1.0 is 1,0,0,0.
set(EGSA_VERSION_NUMBERS "")
foreach(part MAJOR MINOR PATCH TWEAK)
  set(number "${PROJECT_VERSION_${part}}")
  if(number STREQUAL "")
    set(number 0)
  endif()
  list(APPEND EGSA_VERSION_NUMBERS ${number})
endforeach()
list(JOIN EGSA_VERSION_NUMBERS "," EGSA_VERSION_COMMAS)
list(JOIN EGSA_VERSION_NUMBERS "." EGSA_VERSION_DOTTED)

set(EGSA_COMMIT "")
if(EXISTS ${PROJECT_SOURCE_DIR}/.git)
  find_package(Git QUIET)
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/.git AND GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} rev-parse --short HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE commit
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(status EQUAL 0 AND commit MATCHES "^[0-9a-f]+$")
    set(EGSA_COMMIT ${commit})
  endif()
  # A commit, a checkout or a reset in this checkout rewrites these files:
  # the next build configures again and takes up the new id.
  foreach(file HEAD logs/HEAD)
    execute_process(
      COMMAND ${GIT_EXECUTABLE} rev-parse --git-path ${file}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      RESULT_VARIABLE status
      OUTPUT_VARIABLE path
      OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
    if(status EQUAL 0)
      get_filename_component(path "${path}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
      if(EXISTS "${path}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
      endif()
    endif()
  endforeach()
endif()

if(EGSA_COMMIT STREQUAL "")
  set(EGSA_HAS_COMMIT 0)
  set(EGSA_VERSION_LINE "egsa87kml ${PROJECT_VERSION}")
else()
  set(EGSA_HAS_COMMIT 1)
  set(EGSA_VERSION_LINE "egsa87kml ${PROJECT_VERSION} (commit ${EGSA_COMMIT})")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/egsa87kml_version.h.in ${EGSA_VERSION_HEADER} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/egsa87kml.manifest.in
               ${EGSA_VERSION_HEADER_DIR}/egsa87kml.manifest @ONLY)
message(STATUS "${EGSA_VERSION_LINE}")
