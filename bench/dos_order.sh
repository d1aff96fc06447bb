#!/bin/sh
# Times Q.EXE in DOSBox on a 386 at a fixed speed (cputype 386, cycles
# fixed 20000): from the start of `Q A:\BIG` to its first page (an Esc is
# typed ahead, so the run ends at the first pause), on a FAT image whose
# directories hold 1,000 files made in reverse order of their names (BIG)
# and in a random order (RND), and the same unsorted (/OU /-G) for the cost
# of scanning and showing alone. Time is read from the BIOS timer ticks
# (18.2 a second) inside DOS, so it is DOSBox's emulated time.
#
#   bench/dos_order.sh [--dos DIR] [--runs N] [--entries N]
#
# DIR is the folder of the built DOS programs (default build/release/dos);
# it needs Q.EXE, KEYS.EXE and PROBE.EXE. Needs dosbox, mkfs.fat and mtools.
set -eu
dos=build/release/dos runs=5 entries=1000
while [ $# -gt 0 ]; do
    case $1 in
    --dos) dos=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --entries) entries=$2; shift 2 ;;
    *) echo "usage: $0 [--dos DIR] [--runs N] [--entries N]" >&2; exit 2 ;;
    esac
done
for tool in dosbox mkfs.fat mcopy mmd python3; do
    command -v $tool >/dev/null 2>&1 || { echo "$0: $tool is needed" >&2; exit 1; }
done
for exe in Q.EXE KEYS.EXE PROBE.EXE; do
    [ -f "$dos/$exe" ] || { echo "$0: no $dos/$exe (build the target dos)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/t" "$work/f" "$work/home"
cp "$dos/Q.EXE" "$dos/KEYS.EXE" "$dos/PROBE.EXE" "$work/t/"

# The image: BIG with the names made last to first, RND in a fixed random
# order; find order on FAT is the order of making.
img=$work/t/big.img
mkfs.fat -C "$img" 1440 >/dev/null
export MTOOLS_SKIP_CHECK=1
mmd -i "$img" ::/BIG ::/RND
python3 - "$work/f" "$entries" <<'EOF'
import os, random, sys
d, n = sys.argv[1], int(sys.argv[2])
names = ["F%04d.DAT" % i for i in range(n)]
for name in names:
    open(os.path.join(d, name), "w").close()
with open(os.path.join(d, "big.lst"), "w") as f:
    f.write("\n".join(reversed(names)) + "\n")
random.seed(16)
random.shuffle(names)
with open(os.path.join(d, "rnd.lst"), "w") as f:
    f.write("\n".join(names) + "\n")
EOF
(cd "$work/f" && xargs sh -c 'mcopy -i "$0" "$@" ::/BIG/' "$img" <big.lst)
(cd "$work/f" && xargs sh -c 'mcopy -i "$0" "$@" ::/RND/' "$img" <rnd.lst)

# Each case: its name and Q's arguments.
cases="reversed:A:\\BIG random:A:\\RND unsorted:A:\\BIG_/OU_/-G"
{
    echo "@echo off"
    for c in $cases; do
        args=$(echo "${c#*:}" | tr '_' ' ')
        i=0
        while [ $i -lt "$runs" ]; do
            echo "T:\\PROBE.EXE TICKS >>T:\\TIMES.TXT"
            echo "T:\\KEYS.EXE 011B"
            echo "T:\\Q.EXE $args"
            echo "T:\\PROBE.EXE TICKS >>T:\\TIMES.TXT"
            i=$((i + 1))
        done
    done
    echo "exit"
} | sed 's/$/\r/' >"$work/t/RUN.BAT"
cat >"$work/t/dosbox.conf" <<EOF
[sdl]
output=surface
[dosbox]
machine=svga_s3
[cpu]
core=normal
cputype=386
cycles=fixed 20000
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount t "$work/t"
imgmount a "$img" -t floppy
T:\\RUN.BAT
exit
EOF
(cd "$work/home" && HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout 600 dosbox -conf "$work/t/dosbox.conf" >/dev/null 2>&1) || true
[ -s "$work/t/TIMES.TXT" ] || { echo "$0: DOSBox recorded no times" >&2; exit 1; }

tr -d '\r' <"$work/t/TIMES.TXT" | python3 -c '
import sys
ticks = [int(l) for l in sys.stdin if l.strip()]
names = sys.argv[2].split()
runs = int(sys.argv[1])
print("%-10s %9s %9s %9s   (seconds to the first page, %d runs)" % ("case", "mean", "min", "max", runs))
for k, name in enumerate(names):
    part = ticks[2 * runs * k: 2 * runs * (k + 1)]
    secs = [(part[2 * i + 1] - part[2 * i]) / 18.2065 for i in range(len(part) // 2)]
    if secs:
        print("%-10s %9.2f %9.2f %9.2f" % (name, sum(secs) / len(secs), min(secs), max(secs)))
' "$runs" "$(for c in $cases; do printf '%s ' "${c%%:*}"; done)"
