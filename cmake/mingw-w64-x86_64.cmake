# Cross-compiling for 64-bit Windows with Debian's MinGW-w64. The -posix compilers
# (winpthreads) give std::thread, std::mutex and std::condition_variable; the
# programs link the C and C++ runtimes and winpthreads statically, so each .exe
# stands alone beside only the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(STAGE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${STAGE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${STAGE_MINGW_PREFIX}-g++-posix)
set(CMAKE_ASM_COMPILER ${STAGE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_RC_COMPILER ${STAGE_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${STAGE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
# Tests run the .exe files through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
