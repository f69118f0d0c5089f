#!/usr/bin/env bash
# Proves that two builds give the same bytes: runs every program of both over
# generated corpora (two sets of .ent files and a PACK of maps) with several
# argument lists, and compares standard output, standard error and every file
# written. Use it when a change is meant to make the suite faster, not
# different: old build first, new build second.
#
#   bench/compare.sh <old-build> <new-build> [entities]
set -euo pipefail
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
entities=${3:-50000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/mixed" "$work/few" "$work/pak"
"$new/bench/gencorpus" ents "$work/mixed" "$entities"
"$new/bench/gencorpus" ents "$work/few" "$entities" fewclasses
"$new/bench/gencorpus" pak "$work/pak/maps.pak" 40

failed=0
same() {  # corpus program args...
    local set=$1 prog=$2
    shift 2
    (cd "$work/$set" && "$old/$prog/$prog" "$@" >"$work/old.out" 2>"$work/old.err") || echo "status $?" >>"$work/old.out"
    (cd "$work/$set" && "$new/$prog/$prog" "$@" >"$work/new.out" 2>"$work/new.err") || echo "status $?" >>"$work/new.out"
    if cmp -s "$work/old.out" "$work/new.out" && cmp -s "$work/old.err" "$work/new.err"; then
        echo "same: $set $prog $*"
    else
        echo "DIFFERENT: $set $prog $*"
        failed=1
    fi
}
for set in mixed few; do
    same $set kvcensus
    same $set kvcensus origin angle spawnflags
    same $set kvcensus light style _color targetname
    same $set keycensus
    same $set keycensus light
    same $set keycensus monster_army
    same $set kvhunt light style origin
    same $set kvhunt func_door speed
    same $set kvhunt path_corner
done

for b in old new; do
    mkdir -p "$work/ext-$b"
    # Builds from before bspgrab had a folder of its own have it in extractor/.
    exe=${!b}/bspgrab/bspgrab
    [ -x "$exe" ] || exe=${!b}/extractor/bspgrab
    (cd "$work/ext-$b" && "$exe" "$work/pak/maps.pak" >../ext-$b.out)
done
if diff -r "$work/ext-old" "$work/ext-new" >/dev/null && cmp -s "$work/ext-old.out" "$work/ext-new.out"; then
    echo "same: bspgrab maps.pak ($(ls "$work/ext-new" | wc -l) files)"
else
    echo "DIFFERENT: bspgrab maps.pak"
    failed=1
fi
exit $failed
