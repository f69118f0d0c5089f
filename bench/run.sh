#!/usr/bin/env bash
# The suite's benchmark. Builds a Release tree with the corpus generator and
# the parse floor, writes the corpora once, and reports for each reading
# program its CPU time (user + system, median of five runs), its peak
# memory (both taken with getrusage by bench/cputime), and its ratios to
# two references measured in the same run:
#
#  - the parse floor (bench/floor.cpp): the files read in 64 KiB blocks,
#    lines split with memchr, the quotes of every field line found, nothing
#    kept: the least that reading the text costs;
#  - when mawk and sort are installed, the census a shell user would type
#    instead: mawk pulls classname/key/value triples out of each finished
#    block, LC_ALL=C sort -u keeps the distinct ones (it does less than
#    kvcensus: no spawnflags bit map, a flat report).
#
# It also reports t(4N)/t(N) of kvcensus origin over 100k and 400k entities
# of few classnames. With --against, an older build runs beside the new one
# on the same corpora: its times and ratios are shown too, and every output
# of the two (standard output and standard error) must be byte-identical,
# or the run fails.
#
#   bench/run.sh [--against <old-build>] [build-dir] [corpus-dir]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
old=""
if [ "${1:-}" = "--against" ]; then
    old=$(cd "$2" && pwd)
    shift 2
fi
build=${1:-$src/build-bench}
corpus=${2:-${TMPDIR:-/tmp}/enttools-corpus}

cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DENTTOOLS_BENCH=ON -DENTTOOLS_TESTS=OFF >/dev/null
cmake --build "$build" -j2 >/dev/null
build=$(cd "$build" && pwd)

gen() {  # dir entities [fewclasses]
    if [ ! -f "$corpus/$1/.done" ]; then
        rm -rf "${corpus:?}/$1"
        mkdir -p "$corpus/$1"
        "$build/bench/gencorpus" ents "$corpus/$1" "${@:2}"
        touch "$corpus/$1/.done"
    fi
}
gen e1m 1000000
gen few1m 1000000 fewclasses
gen few100k 100000 fewclasses
gen few400k 400000 fewclasses
if [ ! -f "$corpus/pak/maps.pak" ]; then
    mkdir -p "$corpus/pak"
    "$build/bench/gencorpus" pak "$corpus/pak/maps.pak" 200
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The shell census, written for the benchmark; run in the corpus folder.
cat >"$work/pipeline.sh" <<'EOF'
keys="$*"
mawk -F'"' -v keys="$keys" '
BEGIN { n = split(keys, k, " "); for (i = 1; i <= n; i++) want[k[i]] = 1 }
/^\{/ { open = 1; cls = ""; m = 0; next }
/^\}/ { if (open && cls != "") for (i = 1; i <= m; i++) print cls "\t" kv[i]; open = 0; next }
open  { if ($2 == "classname") cls = $4; else if ($2 in want) kv[++m] = $2 "\t" $4 }
' *.ent | LC_ALL=C sort -u
EOF
pipeline=0
command -v mawk >/dev/null && command -v sort >/dev/null && pipeline=1

# Prints "<median CPU seconds> <peak KiB>" over five runs, and keeps the
# standard output and standard error of the last run in <out> and <out>.err.
measure() {  # out dir command...
    local out=$1 dir=$2 cpus=() peak=0 tf=$work/time
    shift 2
    for _ in 1 2 3 4 5; do
        # cputime's line is the last of standard error; the rest is the command's.
        (cd "$dir" && "$build/bench/cputime" "$@" >"$out" 2>"$tf") || true
        head -n -1 "$tf" >"$out.err"
        read -r c m < <(tail -n 1 "$tf")
        cpus+=("$(awk -v c="$c" 'BEGIN { printf "%.3f", c }')")
        [ "$m" -gt "$peak" ] && peak=$m
    done
    printf '%s %s\n' "$(printf '%s\n' "${cpus[@]}" | sort -n | sed -n 3p)" "$peak"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1fx", a / b; else printf "-" }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

failed=0
same() {  # label out-old out-new
    if cmp -s "$2" "$3" && cmp -s "$2.err" "$3.err"; then
        echo "same output: $1" >>"$work/same"
    else
        echo "DIFFERENT output: $1" >>"$work/same"
        failed=1
    fi
}

set_dir=$corpus/e1m
mb=$(du -sb --apparent-size "$set_dir" | awk '{ printf "%.0f", $1 / 1e6 }')
files=$(find "$set_dir" -name '*.ent' | wc -l)
read -r tfloor mfloor < <(measure "$work/floor.out" "$set_dir" sh -c "exec '$build/bench/floor' *.ent")
tpipe=0
if [ $pipeline = 1 ]; then
    read -r tpipe mpipe < <(measure "$work/pipe.out" "$set_dir" sh "$work/pipeline.sh" origin angle spawnflags)
fi

echo "1M entities ($files files, $mb MB); CPU seconds (user + system), median of 5; peak resident memory"
echo
if [ -n "$old" ]; then
    echo "| command | CPU s | peak MiB | vs. floor | vs. pipeline | before: CPU s | before: peak MiB | before: vs. floor |"
    echo "|---|---|---|---|---|---|---|---|"
else
    echo "| command | CPU s | peak MiB | vs. floor | vs. pipeline |"
    echo "|---|---|---|---|---|"
fi
echo "| parse floor (bench/floor.cpp) | $tfloor | $(mib "$mfloor") | 1.0x | |"
[ $pipeline = 1 ] && echo "| shell pipeline (mawk, sort -u) origin angle spawnflags | $tpipe | $(mib "$mpipe") | $(ratio "$tpipe" "$tfloor") | 1.0x |"

row() {  # label dir program args...
    local label=$1 dir=$2 prog=$3
    shift 3
    # The pipeline ran on the 1M corpus: other corpora have no ratio to it.
    local vspipe="" t m to mo
    read -r t m < <(measure "$work/new.out" "$dir" "$build/$prog/$prog" "$@")
    if [ $pipeline = 1 ] && [ "$prog" = kvcensus ] && [ "$dir" = "$set_dir" ]; then
        vspipe="$(ratio "$tpipe" "$t" | sed 's/x$/x faster/')"
    fi
    local line="| $label | $t | $(mib "$m") | $(ratio "$t" "$tfloor") | $vspipe |"
    if [ -n "$old" ]; then
        read -r to mo < <(measure "$work/old.out" "$dir" "$old/$prog/$prog" "$@")
        line="$line $to | $(mib "$mo") | $(ratio "$to" "$tfloor") |"
        same "$label" "$work/old.out" "$work/new.out"
    fi
    echo "$line"
}
row "kvcensus origin angle spawnflags" "$set_dir" kvcensus origin angle spawnflags
row "keycensus" "$set_dir" keycensus
row "kvhunt light style origin" "$set_dir" kvhunt light style origin
# The most distinct values under fewest keys: the census's peak of memory.
row "kvcensus origin angle spawnflags (1M, few classnames)" "$corpus/few1m" kvcensus origin angle spawnflags

echo
echo "| kvcensus origin, few classnames | t(100k) | t(400k) | t(4N)/t(N) |"
echo "|---|---|---|---|"
scale() {  # label build
    read -r t1 _ < <(measure "$work/s1.out" "$corpus/few100k" "$2/kvcensus/kvcensus" origin)
    read -r t4 _ < <(measure "$work/s4.out" "$corpus/few400k" "$2/kvcensus/kvcensus" origin)
    echo "| $1 | $t1 | $t4 | $(awk -v a="$t1" -v b="$t4" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }') |"
    cp "$work/s1.out" "$work/s1.$1"
    cp "$work/s1.out.err" "$work/s1.$1.err"
    cp "$work/s4.out" "$work/s4.$1"
    cp "$work/s4.out.err" "$work/s4.$1.err"
}
scale now "$build"
if [ -n "$old" ]; then
    scale before "$old"
    same "kvcensus origin (100k)" "$work/s1.before" "$work/s1.now"
    same "kvcensus origin (400k)" "$work/s4.before" "$work/s4.now"
fi

echo
cp "$corpus/pak/maps.pak" "$work/"
read -r tg mg < <(measure "$work/g.out" "$work" "$build/extractor/bspgrab" maps.pak)
read -r tc mc < <(measure "$work/c.out" "$work" "$build/bench/lumpcopy" maps.pak)
echo "| extractor on a PACK of 200 maps ($(du -sb --apparent-size "$work/maps.pak" | awk '{ printf "%.1f", $1 / 1e6 }') MB) | CPU s | peak MiB |"
echo "|---|---|---|"
echo "| bspgrab maps.pak | $tg | $(mib "$mg") |"
echo "| lumpcopy maps.pak (bare copy) | $tc | $(mib "$mc") |"

if [ -f "$work/same" ]; then
    echo
    cat "$work/same"
fi
[ $pipeline = 1 ] || echo "(mawk or sort not installed: no shell pipeline reference)"
exit $failed
