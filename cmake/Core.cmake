# The portable core and the options every build of this project uses: included by the main
# build and by the DOS and Windows sub-builds. Source paths are relative to the repository root.
set(XFERHUB_CORE_SOURCES
    src/intake/command_tail.cpp
    src/intake/console_output.cpp
    src/intake/console_texts.cpp
    src/dispatch/command_tables.cpp
    src/dispatch/fatal_report.cpp
    src/dispatch/launch.cpp
    src/dispatch/transfer_steps.cpp
    src/main_flow.cpp
)

# Every target of the project's own code: warnings are errors.
add_library(xferhub_warnings INTERFACE)
target_compile_options(xferhub_warnings INTERFACE -Wall -Wextra -Werror)

# The core and the hosts: no exceptions, RTTI or guarded statics. Each transfer step must call
# the launch from its own place (the fatal report tells them apart), so no call may become a
# jump.
add_library(xferhub_core_options INTERFACE)
target_compile_options(xferhub_core_options INTERFACE
    -fno-exceptions -fno-rtti -fno-optimize-sibling-calls -fno-threadsafe-statics)
target_link_libraries(xferhub_core_options INTERFACE xferhub_warnings)
