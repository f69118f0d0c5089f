#!/usr/bin/env bash
# The suite's benchmark. Builds a Release tree with the corpus generator and
# the parse floor, writes the corpora once, and reports for each reading
# program its CPU time (user + system, median of five runs), its peak
# memory (both taken with getrusage by bench/cputime), and its ratios to
# two references measured in the same rounds (each round runs a reference
# and the programs back to back, and a ratio is the median of the rounds'
# ratios, so that a shared machine's changes of pace fall on both sides):
#
#  - the parse floor (bench/floor.cpp): the files read in 64 KiB blocks,
#    lines split with memchr, the quotes of every field line found, nothing
#    kept: the least that reading the text costs;
#  - when mawk and sort are installed, the census a shell user would type
#    instead: mawk pulls classname/key/value triples out of each finished
#    block, LC_ALL=C sort -u keeps the distinct ones (it does less than
#    kvcensus: no spawnflags bit map, a flat report).
#
# Each reading program also reads the same 1M corpus packed as maps into
# PACK archives of 100 maps, and into zip archives (entries stored, and
# again deflated, once zips can be opened), side by side with the .ent files in the same rounds; the ratio of the two
# is the median of the rounds' ratios, and the reports must agree.
#
# It also reports t(4N)/t(N) of kvcensus origin over 100k and 400k entities
# of few classnames: the median of eleven rounds' ratios, each round running
# the two sizes back to back. With --against, an older build runs beside
# the new one on the same corpora: its times and ratios are shown too, and
# every output of the two (standard output and standard error) must be
# byte-identical, or the run fails.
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
# The texts of the 1M corpus again, each as a map inside archives of 100
# maps: PACK, and zip (.pk3, entries stored) for when zips can be read.
for kind in pak zip; do
    if [ ! -f "$corpus/e1m/${kind}s/.done" ]; then
        rm -rf "${corpus:?}/e1m/${kind}s"
        mkdir -p "$corpus/e1m/${kind}s"
        "$build/bench/gencorpus" packents "$kind" "$corpus/e1m" "$corpus/e1m/${kind}s" 100
        touch "$corpus/e1m/${kind}s/.done"
    fi
done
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

# One run: prints "<CPU seconds> <peak KiB>", and keeps the command's
# standard output and standard error in <out> and <out>.err.
once() {  # out dir command...
    local out=$1 dir=$2 tf=$work/time c m
    shift 2
    # cputime's line is the last of standard error; the rest is the command's.
    (cd "$dir" && "$build/bench/cputime" "$@" >"$out" 2>"$tf") || true
    head -n -1 "$tf" >"$out.err"
    read -r c m < <(tail -n 1 "$tf")
    printf '%s %s\n' "$(awk -v c="$c" 'BEGIN { printf "%.4f", c }')" "$m"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.4f", a / b; else printf "0" }'; }
times() { awk -v r="$1" 'BEGIN { printf "%.1fx", r }'; }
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
mb=$(find "$set_dir" -maxdepth 1 -name '*.ent' -printf '%s\n' | awk '{ n += $1 } END { printf "%.0f", n / 1e6 }')
files=$(find "$set_dir" -maxdepth 1 -name '*.ent' | wc -l)
floor=(sh -c "exec '$build/bench/floor' *.ent")
floors=()  # every run of the floor, for its own row
floorpeak=0

# A row runs, five rounds over, the floor and then each command given,
# one after the other, so that a command and the floor it is divided by
# meet the same moment of a shared machine; each ratio is the median of
# the five rounds' ratios. Sets T (median CPU seconds), M (peak KiB) and R
# (median ratio to the floor) for each command, by its position.
rounds() {  # dir label-of-command-1 command-1... -- [label-2 command-2... --]
    local dir=$1 r k tf mf c m
    shift
    local -a names=() starts=() lens=() args=("$@")
    local i=0 n=0
    while [ $i -lt ${#args[@]} ]; do
        names+=("${args[$i]}")
        starts+=($((i + 1)))
        local j=$((i + 1))
        while [ "${args[$j]}" != -- ]; do j=$((j + 1)); done
        lens+=($((j - i - 1)))
        i=$((j + 1))
        n=$((n + 1))
    done
    local -A cpu=() ratios=()
    M=() T=() R=() C=()
    for r in 1 2 3 4 5; do
        read -r tf mf < <(once "$work/floor.out" "$set_dir" "${floor[@]}")
        floors+=("$tf")
        floorpeak=$mf
        for ((k = 0; k < n; k++)); do
            read -r c m < <(once "$work/${names[$k]}.out" "$dir" "${args[@]:${starts[$k]}:${lens[$k]}}")
            cpu[$k]+=" $c"
            ratios[$k]+=" $(ratio "$c" "$tf")"
            [ "${M[$k]:-0}" -lt "$m" ] && M[$k]=$m
        done
    done
    C=()
    for ((k = 0; k < n; k++)); do
        C[$k]=${cpu[$k]}
        # shellcheck disable=SC2086
        T[$k]=$(median ${cpu[$k]})
        # shellcheck disable=SC2086
        R[$k]=$(median ${ratios[$k]})
    done
}

echo "1M entities ($files files, $mb MB); CPU seconds (user + system), median of 5; peak resident memory;"
echo "each ratio the median of five rounds' ratios, the commands of a row and the floor run back to back in each round"
echo
if [ -n "$old" ]; then
    echo "| command | CPU s | peak MiB | vs. floor | vs. pipeline | before: CPU s | before: peak MiB | before: vs. floor |"
    echo "|---|---|---|---|---|---|---|---|"
else
    echo "| command | CPU s | peak MiB | vs. floor | vs. pipeline |"
    echo "|---|---|---|---|---|"
fi
lines=()
pipeline_cmd=()
[ $pipeline = 1 ] && pipeline_cmd=(pipe sh "$work/pipeline.sh" origin angle spawnflags --)

row() {  # label dir program args...
    local label=$1 dir=$2 prog=$3
    shift 3
    local vspipe="" line
    local -a more=()
    [ -n "$old" ] && more=(old "$old/$prog/$prog" "$@" --)
    # kvcensus on the 1M corpus also runs the shell census in each round.
    local withpipe=0
    if [ $pipeline = 1 ] && [ "$prog" = kvcensus ] && [ "$dir" = "$set_dir" ]; then
        withpipe=1
        more+=("${pipeline_cmd[@]}")
    fi
    rounds "$dir" new "$build/$prog/$prog" "$@" -- "${more[@]}"
    local p=1
    [ -n "$old" ] && p=2
    if [ $withpipe = 1 ]; then
        vspipe="$(times "$(ratio "${T[$p]}" "${T[0]}")") faster"
        lines+=("| shell pipeline (mawk, sort -u) origin angle spawnflags | ${T[$p]} | $(mib "${M[$p]}") | $(times "${R[$p]}") | 1.0x |")
    fi
    line="| $label | ${T[0]} | $(mib "${M[0]}") | $(times "${R[0]}") | $vspipe |"
    if [ -n "$old" ]; then
        line="$line ${T[1]} | $(mib "${M[1]}") | $(times "${R[1]}") |"
        same "$label" "$work/old.out" "$work/new.out"
    fi
    lines+=("$line")
}
row "kvcensus origin angle spawnflags" "$set_dir" kvcensus origin angle spawnflags
row "keycensus" "$set_dir" keycensus
row "kvhunt light style origin" "$set_dir" kvhunt light style origin
# The most distinct values under fewest keys: the census's peak of memory.
row "kvcensus origin angle spawnflags (1M, few classnames)" "$corpus/few1m" kvcensus origin angle spawnflags
# shellcheck disable=SC2068
echo "| parse floor (bench/floor.cpp) | $(median ${floors[@]}) | $(mib "$floorpeak") | 1.0x | |"
printf '%s\n' "${lines[@]}"

echo
echo "| kvcensus origin, few classnames | t(100k) | t(400k) | t(4N)/t(N) |"
echo "|---|---|---|---|"
scale() {  # label build
    local r a b
    local -a t1=() t4=() q=()
    # Each round runs the two sizes back to back; the smaller takes some
    # 30 ms, where a moment's noise weighs more, so there are eleven.
    for r in $(seq 11); do
        read -r a _ < <(once "$work/s1.out" "$corpus/few100k" "$2/kvcensus/kvcensus" origin)
        read -r b _ < <(once "$work/s4.out" "$corpus/few400k" "$2/kvcensus/kvcensus" origin)
        t1+=("$a")
        t4+=("$b")
        q+=("$(ratio "$b" "$a")")
    done
    echo "| $1 | $(median "${t1[@]}") | $(median "${t4[@]}") | $(median "${q[@]}" | awk '{ printf "%.2f", $1 }') |"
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

# The same texts read out of maps in archives against the .ent files: each
# round runs the floor, the program over the .ent files and over the
# archives back to back; the ratio is the median of the rounds' ratios of
# archives to .ent files. The reports must be the same (kvhunt's names the
# maps where the other names the files).
echo
zips=0
# Zip archives are read once containers opens them.
(cd "$set_dir" && "$build/keycensus/keycensus" -f zips/zip000.pk3 >/dev/null 2>&1) && zips=1
if [ $zips = 1 ] && [ ! -f "$set_dir/deflated/.done" ]; then
    # The same zips with every entry deflated, as the games' .pk3 archives
    # mostly are: pakbsp takes each apart and makes it again from its index.
    rm -rf "$set_dir/deflated" && mkdir -p "$set_dir/deflated"
    for zip in "$set_dir"/zips/*.pk3; do
        rm -rf "$work/unzipped"
        "$build/pakbsp/pakbsp" extract "$zip" -C "$work/unzipped" >/dev/null
        (cd "$work/unzipped" &&
            "$build/pakbsp/pakbsp" create "$set_dir/deflated/$(basename "$zip")" --index Index.txt)
    done
    rm -rf "$work/unzipped"
    touch "$set_dir/deflated/.done"
fi
if [ $zips = 1 ]; then
    echo "| the 1M corpus as maps in archives of 100 | .ent CPU s | PACK CPU s | PACK / .ent | zip CPU s | zip / .ent | deflated zip CPU s | deflated / .ent |"
    echo "|---|---|---|---|---|---|---|---|"
else
    echo "| the 1M corpus as maps in PACK archives of 100 | .ent CPU s | PACK CPU s | PACK / .ent | peak MiB .ent | peak MiB PACK |"
    echo "|---|---|---|---|---|---|"
fi
x2() { awk -v r="$1" 'BEGIN { printf "%.2fx", r }'; }
pairs() {  # a-times b-times: the median of b[i] / a[i]
    local -a a=($1) b=($2) q=()
    local i
    for i in "${!a[@]}"; do q+=("$(ratio "${b[$i]}" "${a[$i]}")"); done
    median "${q[@]}"
}
inplace() {  # label program args...
    local label=$1 prog=$2
    shift 2
    local -a more=()
    [ $zips = 1 ] && more=(zip "$build/$prog/$prog" -f 'zips/*.pk3' "$@" --
                           deflated "$build/$prog/$prog" -f 'deflated/*.pk3' "$@" --)
    rounds "$set_dir" ent "$build/$prog/$prog" "$@" -- pak "$build/$prog/$prog" -f 'paks/*.pak' "$@" -- "${more[@]}"
    if [ $zips = 1 ]; then
        echo "| $label | ${T[0]} | ${T[1]} | $(x2 "$(pairs "${C[0]}" "${C[1]}")") | ${T[2]} | $(x2 "$(pairs "${C[0]}" "${C[2]}")") | ${T[3]} | $(x2 "$(pairs "${C[0]}" "${C[3]}")") |"
    else
        echo "| $label | ${T[0]} | ${T[1]} | $(x2 "$(pairs "${C[0]}" "${C[1]}")") | $(mib "${M[0]}") | $(mib "${M[1]}") |"
    fi
    local kind
    for kind in pak $([ $zips = 1 ] && echo zip deflated); do
        if [ "$prog" = kvhunt ]; then
            # The header lines name the files and the maps: compare the rest.
            cmp -s <(grep -v '^>> ' "$work/ent.out") <(grep -v '^>> ' "$work/$kind.out")
        else
            cmp -s "$work/ent.out" "$work/$kind.out"
        fi && echo "same report: $label, $kind" >>"$work/same" ||
            { echo "DIFFERENT report: $label, $kind" >>"$work/same"; failed=1; }
    done
}
inplace "kvcensus origin angle spawnflags" kvcensus origin angle spawnflags
inplace "keycensus" keycensus
inplace "kvhunt light style origin" kvhunt light style origin

echo
cp "$corpus/pak/maps.pak" "$work/"
tgs=() tcs=()
for _ in 1 2 3 4 5; do
    read -r t mg < <(once "$work/g.out" "$work" "$build/bspgrab/bspgrab" maps.pak)
    tgs+=("$t")
    read -r t mc < <(once "$work/c.out" "$work" "$build/bench/lumpcopy" maps.pak)
    tcs+=("$t")
done
tg=$(median "${tgs[@]}") tc=$(median "${tcs[@]}")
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
