# What every cross build for a Debian architecture shares; a toolchain file
# of this folder names the target and includes it:
#
#   set(CMAKE_SYSTEM_PROCESSOR s390x)     the processor, as uname -m names it
#   set(Q_CROSS_TRIPLE s390x-linux-gnu)   Debian's name of the target
#   set(Q_CROSS_DEBIAN_ARCH s390x)        dpkg's name of the architecture
#   set(Q_CROSS_QEMU qemu-s390x-static)   the user-mode emulator
#
# The compilers are Debian's cross compilers (g++-<triple>), their C and
# C++ libraries those below /usr/<triple>. The target's other libraries
# (libtinfo, GoogleTest) are found where dpkg installs a foreign
# architecture's packages (/usr/lib/<triple>, after
# `dpkg --add-architecture`), or, where the target's packages cannot be
# installed beside the host's, in the folder that scripts/setup.sh unpacks
# them into, /usr/local/lib/q-cross/<triple> (Q_CROSS_SYSROOT names
# another). Programs that the build runs (test discovery, ctest) run under
# the emulator when it is installed; without it the build still works, and
# only its tests cannot run.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${Q_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${Q_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${Q_CROSS_TRIPLE})

if(NOT DEFINED Q_CROSS_SYSROOT)
  set(Q_CROSS_SYSROOT /usr/local/lib/q-cross/${Q_CROSS_TRIPLE})
endif()
# Libraries, headers and package files come from the target's folders only;
# programs (the emulator, gzip, dpkg-shlibdeps) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${Q_CROSS_TRIPLE})
if(IS_DIRECTORY ${Q_CROSS_SYSROOT})
  list(APPEND CMAKE_FIND_ROOT_PATH ${Q_CROSS_SYSROOT})
endif()
list(APPEND CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator runs the target's programs, the dynamically linked ones
# through the cross C library's loader (qemu-run.sh).
find_program(Q_CROSS_EMULATOR ${Q_CROSS_QEMU})
if(Q_CROSS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/qemu-run.sh
      ${Q_CROSS_EMULATOR} ${Q_CROSS_TRIPLE} ${Q_CROSS_SYSROOT} --)
else()
  # Without it the test programs cannot be listed as they are built: they
  # are listed when ctest runs them (which fails there without it, too).
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
