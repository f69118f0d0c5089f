#!/usr/bin/env bash
# Each program under valgrind's memcheck on the bundled sample: no invalid
# access, no use of uninitialised memory, and no leak of any kind but the
# standard library's own still-reachable buffers.
#   memcheck.sh <mksample> <bspgrab> <kvcensus> <keycensus> <kvhunt> <pakbsp>
set -euo pipefail
mksample=$1 bspgrab=$2 kvcensus=$3 keycensus=$4 kvhunt=$5 pakbsp=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$mksample" sample.pak

# An archive whose one entry's name fills all 56 bytes of its field, with no
# NUL after it: a map whose entities are "{\n}\n".
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
{
    map="$(le32 29)$(le32 124)$(le32 5)"
    for _ in $(seq 14); do map+="$(le32 0)$(le32 0)"; done
    printf "PACK$(le32 141)$(le32 64)"
    printf "$map"'{\n}\n\x00'
    printf 'maps/%s.bsp' "$(printf 'x%.0s' $(seq 47))"
    printf "$(le32 12)$(le32 129)"
} >fullname.pak

failed=0
check() {  # the program's own exit status is not the question here
    local status=0
    valgrind --quiet --error-exitcode=99 --leak-check=full \
        --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
        --log-file=valgrind.log "$@" >/dev/null 2>&1 || status=$?
    if [ "$status" -eq 99 ] || [ -s valgrind.log ]; then
        echo "FAILED: $*"
        cat valgrind.log
        failed=1
    else
        echo "clean: $*"
    fi
}
check "$bspgrab" sample.pak
check "$bspgrab" sample.PAK  # a fatal end
check "$bspgrab" fullname.pak  # a name of 56 bytes
check "$kvcensus"
check "$kvcensus" angle spawnflags style
check "$keycensus"
check "$keycensus" light
check "$kvhunt" light style
check "$kvhunt" -f
check "$pakbsp" list sample.pak
check "$pakbsp" list fullname.pak
check "$pakbsp" extract sample.pak -C out
check "$pakbsp" create again.pak --index out/Index.txt
check "$pakbsp" lumps sample.pak:base1.bsp
check "$pakbsp" unlump out/maps/start.bsp -C lumps
check "$pakbsp" entities sample.pak:start.bsp -o start.ent
check "$pakbsp" entities out/maps/start.bsp --replace start.ent -o copy.bsp
check "$pakbsp" entities sample.pak:start.bsp --replace start.ent
check "$pakbsp" lumps sample.pak:readme.bsp  # an entry that holds no map
exit $failed
