# XFERHUB.COM: the core and src/platform/dos built as a 16-bit MS-DOS program by a sub-build
# with its own toolchain (cmake/dos-toolchain.cmake). `make dos` (or the default build) leaves
# build/dos/XFERHUB.COM, and with the tests the DOS test programs in build/dos/fixtures/.
include(ExternalProject)

set(XFERHUB_DOS_BINARY_DIR ${PROJECT_BINARY_DIR}/dos)
ExternalProject_Add(dos
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/src/platform/dos
    BINARY_DIR ${XFERHUB_DOS_BINARY_DIR}
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/dos-toolchain.cmake
        -DXFERHUB_DOS_FIXTURES=${XFERHUB_BUILD_TESTS}
    INSTALL_COMMAND ""
    # The sub-build knows its own dependencies; let it decide what is out of date.
    BUILD_ALWAYS ON)
