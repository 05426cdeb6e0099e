# 16-bit real-mode code for MS-DOS from the machine's own g++ (-m16 needs g++-multilib): no C
# library, no start files, no exceptions or RTTI; the linker script makes a flat .COM image.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER g++)
set(CMAKE_OBJCOPY objcopy)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Every byte counts (XFERHUB.COM stays within 6 KB): the smallest code gcc makes, no frame
# pointer, and no loop-invariant motion, which grows this 16-bit code more than it saves.
set(XFERHUB_DOS_CODE_FLAGS "-m16 -march=i386 -ffreestanding -nostdlib -fno-exceptions -fno-rtti -fno-pic -fno-stack-protector -fno-threadsafe-statics -fno-asynchronous-unwind-tables -Oz -fomit-frame-pointer -fno-tree-loop-im")
set(CMAKE_CXX_FLAGS_INIT "${XFERHUB_DOS_CODE_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
# Unused functions and data are dropped from the image.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -no-pie -Wl,--build-id=none -Wl,--no-warn-rwx-segments -Wl,--gc-sections")
