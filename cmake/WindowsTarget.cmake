# xferhub.exe: the same core cross-built for Windows with mingw-w64, in a sub-build of its own
# (src/platform/windows) that uses cmake/mingw-toolchain.cmake. The target is named `windows`
# and is part of the normal build; the tests in tests/windows run it under wine.
find_program(XFERHUB_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT XFERHUB_MINGW_CXX)
  message(STATUS "xferhub.exe is not built: x86_64-w64-mingw32-g++-posix is missing (g++-mingw-w64-x86-64-posix)")
  return()
endif()

include(ExternalProject)
set(XFERHUB_WINDOWS_BINARY_DIR ${CMAKE_BINARY_DIR}/windows)
ExternalProject_Add(windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/src/platform/windows
  BINARY_DIR ${XFERHUB_WINDOWS_BINARY_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-toolchain.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DXFERHUB_WINDOWS_TEST_PROGRAMS=${XFERHUB_BUILD_TESTS}
  INSTALL_COMMAND ""
  # The sub-build knows its own sources; let it decide what is out of date on every build.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${XFERHUB_WINDOWS_BINARY_DIR}/xferhub.exe)
