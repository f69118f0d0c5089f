#!/usr/bin/env bash
# The Windows programs (under Wine) against the Linux ones over the real maps:
#
#   tools/compare-windows.sh <linux-build> <windows-build> [realdata]
#
# Each side gets the same folder of links to the maps and the real archive,
# runs bspgrab over "*.bsp" and "*.pak", then the census programs and a
# search over the .ent files written, and over the maps and the archive
# themselves. Every .ent file, and the standard
# output, standard error and exit status of every run, must be the same
# bytes on both sides. Nothing is written under the real data.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=$(cd "$1" && pwd)
win=$(cd "$2" && pwd)
real=$(cd "${3:-$root/../shared/realdata}" && pwd)
export WINEPREFIX=${WINEPREFIX:-$win/wineprefix} WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for side in linux win; do
    mkdir -p "$work/$side"
    # Wine follows the links of the Linux side, so both read the same maps.
    (cd "$real" && find q1 q2 -name '*.bsp' -type f) | while read -r rel; do
        ln -s "$real/$rel" "$work/$side/${rel//\//_}"
    done
    ln -s "$real/pak/copper_pak0.pak" "$work/$side/copper_pak0.pak"
done

run() {  # side, name of the run, program, arguments...
    local side=$1 name=$2 prog=$3
    shift 3
    local status=0
    if [ "$side" = linux ]; then
        (cd "$work/linux" && "$linux/$prog" "$@" >"../$name.linux.out" 2>"../$name.linux.err") || status=$?
    else
        (cd "$work/win" && wine "$win/$prog.exe" "$@" >"../$name.win.out" 2>"../$name.win.err") || status=$?
    fi
    echo "$status" >"$work/$name.$side.status"
}

for side in linux win; do
    run $side grab-bsp bspgrab/bspgrab '*.bsp'
    run $side grab-pak bspgrab/bspgrab '*.pak'
    run $side keycensus keycensus/keycensus
    run $side kvcensus kvcensus/kvcensus
    run $side kvcensus-keys kvcensus/kvcensus origin angle spawnflags style
    run $side kvhunt kvhunt/kvhunt light style origin
    # The same programs reading the maps and the archive themselves.
    run $side keycensus-maps keycensus/keycensus -f '*.bsp'
    run $side kvcensus-pak kvcensus/kvcensus -f '*.pak' origin angle spawnflags style
    run $side kvhunt-maps kvhunt/kvhunt -f '*.bsp' light style origin
done

differ=0
runs=(grab-bsp grab-pak keycensus kvcensus kvcensus-keys kvhunt keycensus-maps kvcensus-pak kvhunt-maps)
for name in "${runs[@]}"; do
    for part in status out err; do
        if ! cmp -s "$work/$name.linux.$part" "$work/$name.win.$part"; then
            echo "differs: $name, $part" >&2
            differ=1
        fi
    done
done
ents=0
for ent in "$work"/linux/*.ent; do
    ents=$((ents + 1))
    cmp -s "$ent" "$work/win/$(basename "$ent")" || { echo "differs: $(basename "$ent")" >&2; differ=1; }
done
[ "$(ls "$work"/win/*.ent | wc -l)" = "$ents" ] || { echo "the sides wrote different .ent files" >&2; differ=1; }
[ "$ents" -gt 0 ] || { echo "no .ent file written" >&2; differ=1; }
if [ $differ -ne 0 ]; then exit 1; fi
echo "Windows and Linux agree: $ents .ent files, ${#runs[@]} runs (status, output and errors)"
