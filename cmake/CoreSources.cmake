# The portable core, the same sources for every host. Paths are relative to the repository root.
set(XFERHUB_CORE_SOURCES
    src/intake/command_tail.cpp
    src/intake/console_output.cpp
    src/intake/console_texts.cpp
    src/intake/main_flow.cpp
    src/dispatch/command_tables.cpp
    src/dispatch/launch.cpp
    src/dispatch/transfer_steps.cpp
)
# Each transfer step must call the launch from its own place (the fatal report tells them
# apart), so no call may become a jump.
set(XFERHUB_CORE_FLAGS -fno-exceptions -fno-rtti -fno-optimize-sibling-calls -fno-threadsafe-statics)
