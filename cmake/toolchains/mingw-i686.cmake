# 32-bit Windows through MinGW-w64 (g++-mingw-w64-i686). The posix-thread
# compilers give std::thread; the C++ run-time and winpthread are linked
# statically, so the DLL needs no further DLL. expat and GoogleTest come
# built for the target by scripts/windows.sh (mingw-common.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KITBAG_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
