#!/usr/bin/env bash
# Each program under valgrind's memcheck on the bundled sample: no invalid
# access, no use of uninitialised memory, and no leak of any kind but the
# standard library's own still-reachable buffers.
#   memcheck.sh <mksample> <bspgrab> <kvcensus> <keycensus> <kvhunt>
set -euo pipefail
mksample=$1 bspgrab=$2 kvcensus=$3 keycensus=$4 kvhunt=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$mksample" sample.pak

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
check "$kvcensus"
check "$kvcensus" angle spawnflags style
check "$keycensus"
check "$keycensus" light
check "$kvhunt" light style
check "$kvhunt" -f
exit $failed
