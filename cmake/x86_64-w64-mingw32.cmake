# 64-bit Windows with Debian's MinGW-w64 cross compiler, its posix variant
# (std::thread and std::mutex need its winpthreads), and the static
# libarchive, zlib, bzip2 and liblzma that tools/windows-libs builds from
# Debian's sources; what is built runs under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(VALDOREN_WINDOWS_LIBS "$ENV{HOME}/.cache/valdoren/mingw"
    CACHE PATH "The MinGW libraries tools/windows-libs built")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${VALDOREN_WINDOWS_LIBS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config would otherwise answer with this machine's own libraries.
set(ENV{PKG_CONFIG_LIBDIR} ${VALDOREN_WINDOWS_LIBS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Tests run under Wine, in a prefix of their own made at the first run
# (tools/wine-run), quiet.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)
