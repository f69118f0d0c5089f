#!/usr/bin/env bash
# The suite's benchmark: builds a Release tree with the corpus generator,
# writes the corpora once, and reports for each program the wall time, the
# throughput in MB/s of entity text, the peak memory and the scaling ratio
# t(1M)/t(250k). Timing is the best of five runs: on a shared machine the
# slower runs measure the neighbours, not the program.
#
#   bench/run.sh [build-dir] [corpus-dir]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-bench}
corpus=${2:-${TMPDIR:-/tmp}/enttools-corpus}

cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DENTTOOLS_BENCH=ON -DENTTOOLS_TESTS=OFF >/dev/null
cmake --build "$build" -j2 >/dev/null

gen() {  # dir entities [fewclasses]
    if [ ! -d "$corpus/$1" ]; then
        mkdir -p "$corpus/$1"
        "$build/bench/gencorpus" ents "$corpus/$1" "${@:2}"
    fi
}
gen e250k 250000
gen e1m 1000000
gen few1m 1000000 fewclasses
if [ ! -f "$corpus/pak/maps.pak" ]; then
    mkdir -p "$corpus/pak"
    "$build/bench/gencorpus" pak "$corpus/pak/maps.pak" 200
fi

# Prints "<seconds> <peak KiB>": the best wall time of five runs and the
# largest resident set seen.
measure() {  # dir command...
    local dir=$1 times=() peak=0 tf
    shift
    tf=$(mktemp)
    for _ in 1 2 3 4 5; do
        local out
        (cd "$dir" && /usr/bin/time -f '%e %M' -o "$tf" "$@" >/dev/null 2>&1) || true
        out=$(tail -n 1 "$tf")
        times+=("${out% *}")
        [ "${out#* }" -gt "$peak" ] && peak=${out#* }
    done
    rm -f "$tf"
    printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | sort -n | head -n 1)" "$peak"
}

mb() { du -sb --apparent-size "$1" | awk '{printf "%.1f", $1 / 1e6}'; }

row() {  # label corpus command...
    local label=$1 set=$2
    shift 2
    read -r t m < <(measure "$corpus/$set" "$@")
    awk -v l="$label" -v s="$set" -v t="$t" -v m="$m" -v size="$(mb "$corpus/$set")" \
        'BEGIN { printf "| %-38s | %-6s | %7.2f | %8.1f | %8.1f |\n", l, s, t, (t > 0 ? size / t : 0), m / 1024 }'
    echo "$t" >"$corpus/.t.$set.${label// /_}"
}

echo "| program | corpus | seconds | MB/s | peak MiB |"
echo "|---|---|---|---|---|"
for set in e250k e1m few1m; do
    row "kvcensus origin angle spawnflags" $set "$build/kvcensus/kvcensus" origin angle spawnflags
    row "keycensus" $set "$build/keycensus/keycensus"
    row "kvhunt light style origin" $set "$build/kvhunt/kvhunt" light style origin
done

echo
echo "| program | t(1M)/t(250k) |"
echo "|---|---|"
for label in "kvcensus origin angle spawnflags" "keycensus" "kvhunt light style origin"; do
    key=${label// /_}
    awk -v l="$label" -v a="$(cat "$corpus/.t.e250k.$key")" -v b="$(cat "$corpus/.t.e1m.$key")" \
        'BEGIN { printf "| %s | %.2f |\n", l, (a > 0 ? b / a : 0) }'
done

echo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$corpus/pak/maps.pak" "$work/"
read -r tg mg < <(measure "$work" "$build/extractor/bspgrab" maps.pak)
read -r tc mc < <(measure "$work" "$build/bench/lumpcopy" maps.pak)
echo "| extractor on a PACK of 200 maps ($(mb "$work/maps.pak") MB) | seconds | peak MiB |"
echo "|---|---|---|"
awk -v t="$tg" -v m="$mg" 'BEGIN { printf "| bspgrab maps.pak | %.3f | %.1f |\n", t, m / 1024 }'
awk -v t="$tc" -v m="$mc" 'BEGIN { printf "| lumpcopy maps.pak (bare copy) | %.3f | %.1f |\n", t, m / 1024 }'
