# The hosts that need a toolchain of their own (DOS, Windows) are sub-builds: projects of their
# own under src/platform/<host>, run by the main build as an external project named after the
# host and built into build/<host>/.
#
#   xferhub_add_sub_build(<host> TOOLCHAIN <file> COMPILER <program> PACKAGE <package> BYPRODUCTS <file>...)
#
# Leaves XFERHUB_<HOST>_BINARY_DIR set; without COMPILER on PATH it says so and builds nothing.
include(ExternalProject)

function(xferhub_add_sub_build host)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TOOLCHAIN;COMPILER;PACKAGE" "BYPRODUCTS")
  string(TOUPPER ${host} upper)
  find_program(XFERHUB_${upper}_COMPILER ${arg_COMPILER})
  if(NOT XFERHUB_${upper}_COMPILER)
    message(STATUS "The ${host} program is not built: ${arg_COMPILER} is missing (${arg_PACKAGE})")
    return()
  endif()
  set(binary_dir ${PROJECT_BINARY_DIR}/${host})
  list(TRANSFORM arg_BYPRODUCTS PREPEND ${binary_dir}/)
  ExternalProject_Add(${host}
      SOURCE_DIR ${PROJECT_SOURCE_DIR}/src/platform/${host}
      BINARY_DIR ${binary_dir}
      CMAKE_ARGS
          -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/${arg_TOOLCHAIN}
          -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
          -DXFERHUB_TEST_PROGRAMS=${XFERHUB_BUILD_TESTS}
      INSTALL_COMMAND ""
      # The sub-build knows its own sources; let it decide what is out of date on every build.
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS ${arg_BYPRODUCTS})
  set(XFERHUB_${upper}_BINARY_DIR ${binary_dir} PARENT_SCOPE)
endfunction()
