#!/usr/bin/env bash
# The suite's main job on the bundled sample: make the sample archive, pull
# the entities out of its maps, and ask the reading programs about them.
#   tools/demo.sh [build-dir]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/enttools-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

run() {
    printf '\n$ %s\n' "$*"
    "$@"
}

"$build/tools/mksample" sample.pak
run "$build/extractor/bspgrab" sample.pak
run ls
run cat start.ent
for prog in kvcensus keycensus kvhunt; do
    [ -x "$build/$prog/$prog" ] || continue
    case $prog in
        kvcensus)  run "$build/kvcensus/kvcensus" angle spawnflags style ;;
        keycensus) run "$build/keycensus/keycensus" ;;
        kvhunt)    run "$build/kvhunt/kvhunt" light style ;;
    esac
done
