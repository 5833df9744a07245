# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix thread model, which
# std::thread, std::mutex and Qt's threads need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TEVRIN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TEVRIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TEVRIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TEVRIN_MINGW_TRIPLE}-windres)

# Headers and libraries come from the MinGW sysroot and from the prefixes given in
# CMAKE_PREFIX_PATH (the Windows Qt and GoogleTest); programs run on this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TEVRIN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
