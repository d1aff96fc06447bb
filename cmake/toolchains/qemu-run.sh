#!/bin/sh
# Runs a program built for another Linux target under qemu-user:
#
#   qemu-run.sh QEMU TRIPLE [SYSROOT] -- PROGRAM [ARG...]
#
# A statically linked program runs as it is. A dynamically linked one runs
# through the loader of the cross C library (/usr/TRIPLE), with the
# libraries of /usr/TRIPLE/lib, of the target's multiarch folders and of
# SYSROOT (by default /usr/local/lib/q-cross/TRIPLE, where scripts/setup.sh
# unpacks the target's packages when dpkg cannot install them). qemu's own
# -L would find the libraries too, but it also takes every absolute path
# that exists below its folder (/ among them) from there, so that the
# program would no longer see the host's tree as it is.
set -eu
qemu=$1 triple=$2
shift 2
sysroot=/usr/local/lib/q-cross/$triple
if [ "$1" != -- ]; then
    sysroot=$1
    shift
fi
shift
prog=$1
shift
interp=$(readelf -lW "$prog" 2>/dev/null | sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')
if [ -z "$interp" ]; then
    exec "$qemu" "$prog" "$@"
fi
libs=/usr/$triple/lib:/lib/$triple:/usr/lib/$triple
if [ -d "$sysroot" ]; then
    libs=$libs:$sysroot/lib/$triple:$sysroot/usr/lib/$triple
fi
exec "$qemu" "/usr/$triple$interp" --library-path "$libs" "$prog" "$@"
