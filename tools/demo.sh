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
run "$build/bspgrab/bspgrab" sample.pak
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
# The same questions asked of the archive itself, no .ent file in between;
# its entry readme.bsp holds no map and is passed over.
if [ -x "$build/kvcensus/kvcensus" ]; then
    run "$build/kvcensus/kvcensus" -f sample.pak angle spawnflags style 2>&1 ||
        echo "(exit status $?)"
fi
if [ -x "$build/pakbsp/pakbsp" ]; then
    pakbsp=$build/pakbsp/pakbsp
    run "$pakbsp" list sample.pak
    run "$pakbsp" lumps sample.pak:demo1.bsp
    run "$pakbsp" extract sample.pak -C unpacked
    run cat unpacked/Index.txt
    run "$pakbsp" create rebuilt.pak --index unpacked/Index.txt
    "$pakbsp" entities sample.pak:start.bsp -o start-edit.ent
    printf '{\n"classname" "light"\n"origin" "544 -256 160"\n"light" "150"\n}\n' >>start-edit.ent
    run "$pakbsp" entities sample.pak:start.bsp --replace start-edit.ent -o edited.pak
    run "$pakbsp" entities edited.pak:start.bsp
fi
