# 64-bit ARM (Debian's arm64) Linux with Debian's cross compiler and this
# machine's multiarch arm64 libraries (tools/deps cross); what is built runs
# under qemu's user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
# pkg-config would otherwise answer with this machine's own libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# The Debian package is built for that architecture, not for this machine's.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
