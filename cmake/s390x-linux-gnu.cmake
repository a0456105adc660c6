# IBM Z (Debian's s390x, big-endian) Linux with Debian's cross compiler and
# a root of s390x packages of its own, since that architecture's multiarch
# packages need not be at this machine's versions: tools/cross-test makes it
# with mmdebstrap in build-sysroot/s390x, or VALDOREN_SYSROOT names another.
# What is built runs under qemu's user-mode emulator, which finds the
# root's dynamic loader and libraries through -L.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
if(DEFINED ENV{VALDOREN_SYSROOT})
  set(CMAKE_SYSROOT $ENV{VALDOREN_SYSROOT})
else()
  get_filename_component(CMAKE_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build-sysroot/s390x ABSOLUTE)
endif()
if(NOT EXISTS ${CMAKE_SYSROOT}/usr/include/archive.h)
  message(FATAL_ERROR "No s390x root with libarchive at ${CMAKE_SYSROOT}: "
                      "tools/cross-test s390x makes it")
endif()
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L ${CMAKE_SYSROOT})
# Libraries, headers and packages from the root alone; programs (the tests'
# tools) are this machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CMAKE_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    ${CMAKE_SYSROOT}/usr/lib/s390x-linux-gnu/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig)
# The Debian package is built for that architecture, not for this machine's.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE s390x)
