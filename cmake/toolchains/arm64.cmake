# Cross build for Debian's arm64 (64-bit ARM) with g++-aarch64-linux-gnu:
#
#   cmake -S . -B build/arm64 -G Ninja --toolchain cmake/toolchains/arm64.cmake
#
# scripts/setup.sh cross installs the compiler, the target's libraries and
# qemu-user-static, under which the tests run (see linux-cross.cmake).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(Q_CROSS_TRIPLE aarch64-linux-gnu)
set(Q_CROSS_DEBIAN_ARCH arm64)
set(Q_CROSS_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
