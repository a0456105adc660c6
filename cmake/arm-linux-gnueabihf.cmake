# 32-bit ARM with hardware floating point (Debian's armhf) Linux with
# Debian's cross compiler and this machine's multiarch armhf libraries
# (tools/deps cross); what is built runs under qemu's user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
# pkg-config would otherwise answer with this machine's own libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
# The Debian package is built for that architecture, not for this machine's.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
