# CPack: the release archive of what `cmake --install` installs, with a
# SHA-256 checksum file beside it (see scripts/package).
#   Windows (MinGW): egsa87kml-<version>-win64.zip
#   Linux:           egsa87kml-<version>-linux-x86_64.tar.gz

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(EGSA_PACKAGE_SYSTEM win64)
  else()
    set(EGSA_PACKAGE_SYSTEM win32)
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" EGSA_PACKAGE_SYSTEM)
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_PACKAGE_NAME egsa87kml)
set(CPACK_PACKAGE_VENDOR egsa87kml)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Converter between EGSA87 drawings and KML/KMZ (WGS84)")
set(CPACK_PACKAGE_FILE_NAME egsa87kml-${PROJECT_VERSION}-${EGSA_PACKAGE_SYSTEM})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# One folder named like the archive holds everything.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
