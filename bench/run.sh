#!/usr/bin/env bash
# Times q against ls, du and tree on the same warm data, in one run, and
# prints a table of mean times, ratios and targets, then peak memory.
# See bench/README.md for what each line means.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: bench/run.sh [options]

  --data DIR     where the data sets live (default: $QBENCH_DATA or /tmp/qbench);
                 made there when missing, never inside the repository
  --big          also make the tree ten times larger (about 2,000,000 files,
                 a few minutes to make) and check that q /S/T's peak memory
                 stays the same on it
  --q PATH       the q binary to measure (default: build/bench/q, built first
                 as a Release build)
  --base PATH    the binary the 2-core and 1-CPU lines compare against
                 (default: the same q with QTHREADS=1, its one-thread mode);
                 it runs with QTHREADS=1 on the 1-CPU lines
  --no-fuse      leave out the lines on the bindfs mounts
  --no-build     do not run the build before measuring
  --runs N       at least N timed runs per command (default 10)
  --warmup N     untimed runs per command before timing (default 3)
  --regen        remove the data sets and make them again
  --strict       exit with status 1 when any line misses its target
  -h, --help     this text
EOF
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
data=${QBENCH_DATA:-/tmp/qbench}
q=
base=
fuse=1
build=1
big=0
runs=10
warmup=3
regen=0
strict=0
while [ $# -gt 0 ]; do
    case $1 in
    --data) data=$2; shift ;;
    --big) big=1 ;;
    --q) q=$2; build=0; shift ;;
    --base) base=$2; shift ;;
    --no-fuse) fuse=0 ;;
    --no-build) build=0 ;;
    --runs) runs=$2; shift ;;
    --warmup) warmup=$2; shift ;;
    --regen) regen=1 ;;
    --strict) strict=1 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
    shift
done

# ---- tools -----------------------------------------------------------------
missing=
for t in hyperfine python3 tree taskset find cc; do
    command -v "$t" >/dev/null 2>&1 || missing="$missing $t"
done
if [ -n "$missing" ]; then
    echo "run.sh: missing:$missing" >&2
    echo "  on Debian: sudo apt-get install hyperfine tree python3 util-linux findutils gcc" >&2
    exit 2
fi
# gdu and bindfs are Debian packages too (scripts/setup.sh bench fuse); the
# lines that need one are left out, with a note, where it is missing.
have_gdu=1
command -v gdu >/dev/null 2>&1 || { have_gdu=0; echo "run.sh: gdu is not installed: its lines are left out (apt-get install gdu)" >&2; }
if [ "$fuse" = 1 ] && { ! command -v bindfs >/dev/null 2>&1 || [ ! -w /dev/fuse ]; }; then
    fuse=0
    echo "run.sh: bindfs or /dev/fuse is missing: the FUSE lines are left out (apt-get install bindfs fuse3)" >&2
fi
gdu_cmd="gdu -n -s -a -p --no-prefix ."
# bfs and fd-find (fdfind) are Debian packages of the bench group too.
have_bfs=1 have_fd=1
command -v bfs >/dev/null 2>&1 || { have_bfs=0; echo "run.sh: bfs is not installed: its lines are left out (apt-get install bfs)" >&2; }
command -v fdfind >/dev/null 2>&1 || { have_fd=0; echo "run.sh: fdfind is not installed: its lines are left out (apt-get install fd-find)" >&2; }

mkdir -p "$data"
data=$(cd "$data" && pwd)
case "$data/" in
"$repo"/*) echo "run.sh: the data directory must be outside the repository" >&2; exit 2 ;;
esac

# ---- the binary ------------------------------------------------------------
if [ -z "$q" ]; then
    q=$repo/build/bench/q
    if [ "$build" = 1 ]; then
        echo "building $q (Release) ..."
        (cd "$repo" &&
            cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQ_TESTS=OFF >/dev/null &&
            cmake --build build/bench >/dev/null)
    fi
fi
q=$(cd "$(dirname "$q")" && pwd)/$(basename "$q")
[ -x "$q" ] || { echo "run.sh: no q binary at $q" >&2; exit 2; }

# ---- data sets -------------------------------------------------------------
gen=$repo/bench/gen_data.py
make_set() {  # name kind count
    local dir=$data/$1 stamp=$data/.$1.made want="$2 $3 v1"
    if [ "$regen" = 0 ] && [ -d "$dir" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$want" ]; then
        return
    fi
    rm -rf "$dir" "$stamp"
    echo "making $dir ($2, $3 entries) ..."
    python3 "$gen" "$2" "$dir" "$3"
    echo "$want" >"$stamp"
}
make_set flat flat 100000
make_set small small 300
make_set tree tree 200000
make_set many many 200000
[ "$big" = 1 ] && make_set tree10 tree 2000000

# Everything read once, so that every command meets the same warm caches.
for d in flat small tree many $([ "$big" = 1 ] && echo tree10); do
    du -sb "$data/$d" >/dev/null
    ls -lR "$data/$d" >/dev/null
done

# The same trees again through FUSE: bindfs mounts of them, read once too.
mnt=$data/fuse
unmount() {
    for d in tree flat; do
        if mountpoint -q "$mnt/$d" 2>/dev/null; then fusermount3 -u "$mnt/$d" 2>/dev/null || umount "$mnt/$d"; fi
    done
    return 0
}
if [ "$fuse" = 1 ]; then
    trap unmount EXIT
    for d in tree flat; do
        mkdir -p "$mnt/$d"
        mountpoint -q "$mnt/$d" || bindfs "$data/$d" "$mnt/$d" || { echo "run.sh: bindfs could not mount $data/$d" >&2; fuse=0; }
    done
    if [ "$fuse" = 1 ]; then
        for d in tree flat; do du -sb "$mnt/$d" >/dev/null; ls -lR "$mnt/$d" >/dev/null; done
    fi
fi
pin="taskset -c 0,1"
# The 4-core table takes the first four CPUs, or all there are.
if [ "$(nproc)" -ge 4 ]; then pin4="taskset -c 0-3"; else pin4="taskset -c 0-$(($(nproc) - 1))"; fi
pin1="taskset -c 0"

stamp=$(date +%Y%m%d-%H%M%S)
out=$data/results/$stamp
mkdir -p "$out"

# ---- header ----------------------------------------------------------------
rev=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git -C "$repo" status --porcelain -- src CMakeLists.txt 2>/dev/null)" ]; then
    rev="$rev + uncommitted changes in src/"
fi
{
    echo "q benchmark  $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "  q:       $q ($rev)"
    echo "  host:    $(nproc) CPUs, $(uname -sr), $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
    echo "  data:    $data ($(findmnt -n -o FSTYPE -T "$data" 2>/dev/null || stat -f -c %T "$data")), locale ${LC_ALL:-${LANG:-POSIX}}"
    echo "  tools:   $(ls --version | head -1), $(du --version | head -1 | sed 's/.*) //;s/^/du /'), $(tree --version | awk '{print $1, $2}'), $(find --version | head -1), $([ "$have_gdu" = 1 ] && gdu --version 2>/dev/null | head -1), $(hyperfine --version)"
    echo "  fuse:    $([ "$fuse" = 1 ] && echo "bindfs over the same data at $mnt" || echo "left out")"
    echo "  2 cores: $pin, against $([ -n "$base" ] && echo "$base" || echo "the same q with QTHREADS=1")"
    echo "  4 cores: $pin4 on both sides; 1 CPU: $pin1, against $([ -n "$base" ] && echo "$base with QTHREADS=1" || echo "the same q with QTHREADS=1")"
    echo "  timing:  hyperfine -N, $warmup warm-up runs, at least $runs timed runs, output to /dev/null"
    echo
} | tee "$out/table.txt"

# ---- timing ----------------------------------------------------------------
qq=$(printf '%q' "$q")
fails=0
rows=()

# bench_in label dir shown q_command q_args other_cmd target
#   dir: where both run; shown: the data column; q_command: how q is run
bench_in() {
    local label=$1 dir=$2 shown=$3 qcmd=$4 qargs=$5 other=$6 target=$7
    local json=$out/$label.json
    local what="q $qargs  vs  $other"
    case $label in
    pin-*) what="2 cores: q $qargs  vs  ${8:-$other}" ;;
    pin4-*) what="4 cores: q $qargs  vs  ${8:-$other}" ;;
    one-*) what="1 CPU: q $qargs  vs  ${8:-$other}" ;;
    esac
    # The slow lines (through FUSE) take fewer runs: ls -l there takes
    # half a minute a run.
    local w=$warmup n=$runs
    case $label in fuse-*) w=1; n=3 ;; esac
    (cd "$dir" &&
        hyperfine -N --warmup "$w" --min-runs "$n" --output=null \
            --export-json "$json" "$qcmd $qargs" "$other" >"$out/$label.txt" 2>&1) || {
        echo "run.sh: hyperfine failed for $label, see $out/$label.txt" >&2
        rows+=("$(printf '%-44s %-10s %10s %10s %6s %6s %6s  %s' "$what" "$shown" - - - - "<=$target" ERROR)")
        fails=$((fails + 1))
        return
    }
    bench_row "$what" "$shown" "$json" "$target"
}

# bench_row what shown json target: the table's row from hyperfine's results
# of the two commands (q first).
bench_row() {
    local what=$1 shown=$2 json=$3 target=$4
    local line
    line=$(python3 - "$json" "$target" <<'EOF'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
target = float(sys.argv[2])
a, b = r[0]["mean"], r[1]["mean"]
sa, sb = r[0]["stddev"] or 0.0, r[1]["stddev"] or 0.0
def ms(t):
    return "%.1f ms" % (t * 1e3) if t < 10 else "%.2f s" % t
ratio = a / b
spread = ratio * ((sa / a) ** 2 + (sb / b) ** 2) ** 0.5
print("%s|%s|%.2f|%.2f|%s" % (ms(a), ms(b), ratio, spread, "pass" if ratio <= target else "FAIL"))
EOF
)
    IFS='|' read -r tq to ratio spread verdict <<<"$line"
    [ "$verdict" = pass ] || fails=$((fails + 1))
    rows+=("$(printf '%-44s %-10s %10s %10s %6s %6s %6s  %s' "$what" "$shown" "$tq" "$to" "$ratio" "$spread" "<=$target" "$verdict")")
    echo "  timed: $what on $shown" >&2
}
# bench_tmux label set q_args other_cmd target: both commands write to a
# terminal, a tmux pane of 80 columns and 200 rows (tall enough that the
# listing never pauses), so q takes its screen sink, its colours and its
# terminal's background query as a user's run does. COLORFGBG is unset, so
# that q asks the terminal.
bench_tmux() {
    local label=$1 set=$2 qargs=$3 other=$4 target=$5
    local json=$out/$label.json sock=qbench$$
    if ! command -v tmux >/dev/null 2>&1; then
        rows+=("$(printf '%-44s %-10s %10s %10s %6s %6s %6s  %s' "q $qargs (tmux)  vs  $other" "$set" - - - - "<=$target" "SKIPPED (no tmux)")")
        return
    fi
    {
        printf 'cd %q && hyperfine -N --style none --output=inherit --warmup %s --min-runs %s --export-json %q %q %q 2>%q\n' \
            "$data/$set" "$warmup" "$runs" "$json" "$qq $qargs" "$other" "$out/$label.txt"
        printf 'tmux -L %s wait-for -S done\n' "$sock"
    } >"$out/$label.sh"
    tmux -L "$sock" new-session -d -x 80 -y 200 -s b \
        "env -u COLORFGBG -u NO_COLOR TERM=xterm-256color bash --noprofile --norc $(printf '%q' "$out/$label.sh")"
    tmux -L "$sock" wait-for done
    tmux -L "$sock" kill-server 2>/dev/null || true
    [ -s "$json" ] || {
        echo "run.sh: hyperfine failed for $label, see $out/$label.txt" >&2
        rows+=("$(printf '%-44s %-10s %10s %10s %6s %6s %6s  %s' "q $qargs (tmux)  vs  $other" "$set" - - - - "<=$target" ERROR)")
        fails=$((fails + 1))
        return
    }
    bench_row "q $qargs (tmux)  vs  $other" "$set" "$json" "$target"
}

# bench label set q_args other_cmd target: on the data set itself
bench() { bench_in "$1" "$data/$2" "$2" "$qq" "$3" "$4" "$5"; }

bench flat-ls     flat  "/T"     "ls -l"                0.5
bench small-ls    small "/T"     "ls -l --color=always" 1.0
bench_tmux small-tty small "/W"  "ls --color=always"    1.0
bench top-du      tree  "/Z/T"   "du -sb"               1.0
bench tree-lsR    tree  "/S/T"   "ls -lR"               0.5
bench tree-tree   tree  "/S/T"   "tree -s"              1.0
bench tree-du     tree  "/S/Z/T" "du -sb"               1.0
# walkers set: q /S/T against the tools that walk a whole tree, on it.
walkers() {
    bench "$1-find"   "$1" "/S/T" "find ."     1.0
    if [ "$have_fd" = 1 ]; then bench "$1-fd" "$1" "/S/T" "fdfind -u" 1.0; fi
    bench "$1-findls" "$1" "/S/T" "find . -ls" 1.0
    if [ "$have_bfs" = 1 ]; then bench "$1-bfsls" "$1" "/S/T" "bfs . -ls" 1.0; fi
}
# Against the tools that use every core.
if [ "$have_gdu" = 1 ]; then bench top-gdu tree "/Z/T" "$gdu_cmd" 0.5; fi
walkers tree
# The tree of many small directories, where the walk's cost per directory
# outweighs its cost per entry.
bench many-lsR    many  "/S/T"   "ls -lR"               0.5
bench many-du     many  "/S/Z/T" "du -sb"               1.0
if [ "$have_gdu" = 1 ]; then bench many-gdu many "/Z/T" "$gdu_cmd" 0.5; fi
walkers many
# Through FUSE, where every lookup and stat waits for the bindfs process.
if [ "$fuse" = 1 ]; then
    if [ "$have_gdu" = 1 ]; then bench_in fuse-gdu "$mnt/tree" tree@fuse "$qq" "/Z/T" "$gdu_cmd" 0.9; fi
    bench_in fuse-ls "$mnt/flat" flat@fuse "$qq" "/T" "ls -l" 0.15
fi
# On 2 cores: q against its one-thread self (or --base) on each line of the
# first table, and /Z against gdu on the same 2 cores.
if [ -n "$base" ]; then
    qbase=$(printf '%q' "$(cd "$(dirname "$base")" && pwd)/$(basename "$base")")
    one="$pin $qbase"
    many="$pin $qq"
    said="the one-thread build"
else
    one="$pin env QTHREADS=1 $qq"
    many="$pin env QTHREADS= $qq"
    said="QTHREADS=1"
fi
for c in "flat-ls flat /T" "small-ls small /T" "top-du tree /Z/T" "tree-lsR tree /S/T" "tree-du tree /S/Z/T"; do
    read -r l set args <<<"$c"
    bench_in "pin-$l" "$data/$set" "$set" "$many" "$args" "$one $args" 1.05 "$said"
done
if [ "$have_gdu" = 1 ]; then bench_in pin-gdu "$data/tree" tree "$pin $qq" "/Z/T" "$pin $gdu_cmd" 1.0 gdu; fi
# On 4 cores, both sides: the walkers that use every core, on both trees.
for set in tree many; do
    bench_in "pin4-find-$set" "$data/$set" "$set" "$pin4 $qq" "/S/T" "$pin4 find ." 1.0 "find ."
    if [ "$have_fd" = 1 ]; then bench_in "pin4-fd-$set" "$data/$set" "$set" "$pin4 $qq" "/S/T" "$pin4 fdfind -u" 1.0 "fdfind -u"; fi
    if [ "$have_gdu" = 1 ]; then bench_in "pin4-gdu-$set" "$data/$set" "$set" "$pin4 $qq" "/Z/T" "$pin4 $gdu_cmd" 0.5 gdu; fi
done
# On 1 CPU: q as it starts by default (it takes no workers there) against
# the one-thread base.
if [ -n "$base" ]; then one1="$pin1 env QTHREADS=1 $qbase"; else one1="$pin1 env QTHREADS=1 $qq"; fi
for c in "flat-ls flat /T" "top-du tree /Z/T" "tree-lsR tree /S/T" "tree-du tree /S/Z/T" "many-du many /S/Z/T" "many-lsR many /S/T"; do
    read -r l set args <<<"$c"
    bench_in "one-$l" "$data/$set" "$set" "$pin1 env QTHREADS= $qq" "$args" "$one1 $args" 1.05 "$said (1 CPU)"
done

# ---- peak memory -----------------------------------------------------------
# bench/peak_rss.c counts every process of a command, the one q's walk with
# workers runs in too, which GNU time does not wait for; made here with cc.
peak_tool=$out/peak_rss
if ! cc -O2 -o "$peak_tool" "$repo/bench/peak_rss.c" 2>"$out/peak_rss.log"; then
    echo "run.sh: cc could not make bench/peak_rss.c (see $out/peak_rss.log)" >&2
    exit 2
fi
# Largest maximum resident set size (KB) of three runs, output to /dev/null;
# prints "KB seconds" (the seconds of the last run).
peak() {  # set command...
    local set=$1 best=0 kb secs
    shift
    for _ in 1 2 3; do
        (cd "$data/$set" && "$peak_tool" "$out/time.tmp" "$@")
        read -r kb secs <"$out/time.tmp"
        [ "$kb" -gt "$best" ] && best=$kb
    done
    echo "$best $secs"
}
# The larger tree may cost at most 5% or 256 KB more, whichever is more.
flat_check() {  # small big
    local slack=$(($1 / 20))
    [ "$slack" -lt 256 ] && slack=256
    [ "$2" -le $(($1 + slack)) ] && echo pass || echo FAIL
}

read -r m_q_flat _ <<<"$(peak flat "$q" /T)"
read -r m_ls_flat _ <<<"$(peak flat ls -l)"
read -r m_q_tree _ <<<"$(peak tree "$q" /S/T)"
read -r m_q_top _ <<<"$(peak tree "$q" /S/Z/T)"
read -r m_q_many _ <<<"$(peak many "$q" /S/Z/T)"
# The walk with every worker stays small: at most 8 MB on either tree.
v_8mb=$([ "$m_q_top" -le 8192 ] && [ "$m_q_many" -le 8192 ] && echo pass || echo FAIL)
[ "$v_8mb" = pass ] || fails=$((fails + 1))
read -r m_lsR_tree _ <<<"$(peak tree ls -lR)"
m_gdu_tree=-
v_gdu=-
if [ "$have_gdu" = 1 ]; then
    read -r m_gdu_tree _ <<<"$(peak tree gdu -n -s -a -p --no-prefix .)"
    v_gdu=$([ $((m_q_top * 4)) -le "$m_gdu_tree" ] && echo pass || echo FAIL)
    [ "$v_gdu" = pass ] || fails=$((fails + 1))
fi
v_flat=$([ "$m_q_flat" -le "$m_ls_flat" ] && echo pass || echo FAIL)
[ "$v_flat" = pass ] || fails=$((fails + 1))
if [ "$big" = 1 ]; then
    read -r m_q_tree10 e_q_tree10 <<<"$(peak tree10 "$q" /S/T)"
    read -r m_q_top10 _ <<<"$(peak tree10 "$q" /S/Z/T)"
    read -r m_lsR_tree10 _ <<<"$(peak tree10 ls -lR)"
    v_tree=$(flat_check "$m_q_tree" "$m_q_tree10")
    v_top=$(flat_check "$m_q_top" "$m_q_top10")
    [ "$v_tree" = pass ] || fails=$((fails + 1))
    [ "$v_top" = pass ] || fails=$((fails + 1))
fi

{
    printf '%-44s %-10s %10s %10s %6s %6s %6s  %s\n' "command pair" "data" "q mean" "other" "ratio" "spread" "target" "result"
    for r in "${rows[@]}"; do echo "$r"; done
    echo
    echo "peak memory (largest max RSS of three runs)"
    printf '  %-18s %-7s %8s KB   %-14s %8s KB   %-12s %s\n' "q /T" "flat" "$m_q_flat" "ls -l" "$m_ls_flat" "q <= ls -l" "$v_flat"
    printf '  %-18s %-7s %8s KB   %-14s %8s KB   %-12s %s\n' "q /S/Z/T" "tree" "$m_q_top" "on many" "$m_q_many" "<= 8192 KB" "$v_8mb"
    if [ "$big" = 1 ]; then
        printf '  %-18s %-7s %8s KB   %-14s %8s KB   %-12s %s\n' "q /S/T" "tree" "$m_q_tree" "on tree10" "$m_q_tree10" "flat" "$v_tree"
        printf '  %-18s %-7s %8s KB   %-14s %8s KB   %-12s %s\n' "q /S/Z/T" "tree" "$m_q_top" "on tree10" "$m_q_top10" "flat" "$v_top"
        printf '  %-18s %-7s %8s KB   %-14s %8s KB   %-12s %s\n' "q /S/Z/T" "tree" "$m_q_top" "gdu" "$m_gdu_tree" "q <= gdu/4" "$v_gdu"
        printf '  %-18s %-7s %8s KB   %-14s %8s KB   %s\n' "ls -lR" "tree" "$m_lsR_tree" "on tree10" "$m_lsR_tree10" "(for comparison)"
        echo "  (q /S/T on tree10 took $e_q_tree10 s)"
    else
        printf '  %-18s %-7s %8s KB   %-14s %8s      %s\n' "q /S/T" "tree" "$m_q_tree" "on tree10" "-" "(--big for the flat check)"
        printf '  %-18s %-7s %8s KB   %-14s %8s KB   %-12s %s\n' "q /S/Z/T" "tree" "$m_q_top" "gdu" "$m_gdu_tree" "q <= gdu/4" "$v_gdu"
        printf '  %-18s %-7s %8s KB   %s\n' "ls -lR" "tree" "$m_lsR_tree" "(for comparison)"
    fi
    echo
    echo "data: flat = 100,000 files; small = 300 entries; tree = 200,000 files; many = 200,000 files in 10,000 directories$([ "$big" = 1 ] && echo "; tree10 = 2,000,000 files"); @fuse: through bindfs"
    echo "results and hyperfine's own output: $out"
} | tee -a "$out/table.txt"
rm -f "$out/time.tmp" "$peak_tool"

if [ "$strict" = 1 ] && [ "$fails" -gt 0 ]; then exit 1; fi
exit 0
