# Cross build of the Windows x86-64 executable with MinGW-w64 (the POSIX
# thread model of Debian's g++-mingw-w64-x86-64-posix). Tests run under
# Wine through the cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(EGSA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${EGSA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${EGSA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${EGSA_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${EGSA_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${EGSA_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${EGSA_MINGW_TRIPLE}-objdump CACHE FILEPATH "")

# Headers and libraries (zlib among them) come from the MinGW tree only;
# build tools such as Python come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${EGSA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(EGSA_WINE wine)
  if(EGSA_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${EGSA_WINE})
  endif()
endif()
