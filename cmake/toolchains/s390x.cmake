# Cross build for Debian's s390x (64-bit IBM Z, big-endian) with g++-s390x-linux-gnu:
#
#   cmake -S . -B build/s390x -G Ninja --toolchain cmake/toolchains/s390x.cmake
#
# scripts/setup.sh cross installs the compiler, the target's libraries and
# qemu-user-static, under which the tests run (see linux-cross.cmake).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(Q_CROSS_TRIPLE s390x-linux-gnu)
set(Q_CROSS_DEBIAN_ARCH s390x)
set(Q_CROSS_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
