# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE): the zip holds only the DOS and
# Windows component, with its files at the top; the Debian package is the plain install.
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL dos-windows)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
