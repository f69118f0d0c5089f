#!/usr/bin/env bash
# Builds the Debian package of a build tree and checks what it installs:
#
#   tools/check-package.sh [build-dir]
#
# The build tree must be configured and built (cmake -S . -B build &&
# cmake --build build -j2). The script runs `cpack -G DEB` there, unpacks the
# package into a scratch root (nothing is installed on this machine), checks
# that every program built in the tree is in it with its manual page, and
# runs the unpacked bspgrab, pakbsp and the reading programs on the bundled
# sample.
# It ends with a line "check-package: N passed, M failed" and exits non-zero
# when any check failed.
#
# Needs cmake (cpack) and dpkg-deb; groff (package groff-base) checks that the
# manual pages render without warnings, and lintian that Debian finds no
# error or warning in the package; each is skipped with a note where it is
# missing. dpkg-shlibdeps (package dpkg-dev) lets the package compute its
# library dependencies; without it they are named by hand.
#
# To install the package for real, from the build tree:
#
#   apt install ./enttools_*.deb
#
# and to remove it again: apt remove enttools
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/enttools-pkg.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
    failed=$((failed + 1))
    echo "FAIL: $*" >&2
}
# check DESCRIPTION COMMAND...: one check that passes when COMMAND succeeds.
check() {
    local what=$1
    shift
    if "$@"; then pass; else fail "$what"; fi
}
is_program() { [ -f "$1" ] && [ -x "$1" ]; }
# shellcheck disable=SC2317  # called through check
lacks_line() { ! grep -qxF -- "$2" "$1"; }
# expect_line FILE LINE DESCRIPTION: FILE holds LINE as a whole line.
expect_line() {
    if grep -qxF -- "$2" "$1"; then pass; else
        fail "$3: no line '$2' in"
        sed 's/^/    | /' "$1" >&2
    fi
}
finish() {
    echo "check-package: $passed passed, $failed failed"
    if [ "$failed" -eq 0 ]; then exit 0; fi
    exit 1
}

[ -f "$build/CPackConfig.cmake" ] || {
    echo "check-package: $build has no CPackConfig.cmake; configure it with cmake first" >&2
    exit 2
}

# --- the package -----------------------------------------------------------
echo "== cpack -G DEB in $build"
if ! (cd "$build" && cpack -G DEB) >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    fail "cpack -G DEB"
    finish
fi
cat "$scratch/cpack.log"
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$scratch/cpack.log" | tail -n 1)
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
    fail "cpack named no .deb file"
    finish
fi
echo "== $deb"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
check "package name is enttools" [ "$(dpkg-deb -f "$deb" Package)" = enttools ]
check "package version is the project's ($version)" [ "$(dpkg-deb -f "$deb" Version)" = "$version" ]
check "package maintainer has an address" \
    grep -qE '^enttools developers <[^ @]+@[^ ]+>$' <<<"$(dpkg-deb -f "$deb" Maintainer)"
check "package section" [ "$(dpkg-deb -f "$deb" Section)" = utils ]
check "package file name enttools_${version}_<arch>.deb" \
    [ "$(basename "$deb")" = "enttools_${version}_$(dpkg-deb -f "$deb" Architecture).deb" ]
check "package depends on the C++ runtime" \
    grep -q 'libstdc++6' <<<"$(dpkg-deb -f "$deb" Depends)"

root=$scratch/root
mkdir "$root"
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
man1=$root/usr/share/man/man1
doc=$root/usr/share/doc/enttools

# Every program built in the tree must be in the package, with its page;
# bspgrab is always built.
declare -A builtat=([bspgrab]=bspgrab/bspgrab [kvcensus]=kvcensus/kvcensus
                    [keycensus]=keycensus/keycensus [kvhunt]=kvhunt/kvhunt
                    [pakbsp]=pakbsp/pakbsp)
present=()
for prog in bspgrab kvcensus keycensus kvhunt pakbsp; do
    if [ -x "$build/${builtat[$prog]}" ]; then
        present+=("$prog")
        check "$prog is in usr/bin and executable" is_program "$bin/$prog"
        check "$prog.1.gz is in usr/share/man/man1" [ -f "$man1/$prog.1.gz" ]
    else
        check "$prog is not built, so not packaged" [ ! -e "$bin/$prog" ]
        echo "   ($prog is not built in $build: not checked)"
    fi
done
check "README.md is in usr/share/doc/enttools" [ -s "$doc/README.md" ]
check "LICENSE is in usr/share/doc/enttools" [ -s "$doc/LICENSE" ]
check "LICENSE is the MIT license" grep -q '^MIT License$' "$doc/LICENSE"
check "the changelog is in usr/share/doc/enttools" \
    grep -q "^enttools ($version) " <(zcat "$doc/changelog.gz")
check "nothing is installed outside /usr" \
    [ "$(find "$root" -mindepth 1 -maxdepth 1 -printf '%f\n')" = usr ]

# Debian's own judgement of the package: no error, no warning.
if command -v lintian >/dev/null; then
    echo "== lintian"
    lintian --fail-on error,warning "$deb" >"$scratch/lintian" 2>&1 && lstatus=0 || lstatus=$?
    grep -v '^running with root privileges' "$scratch/lintian" || true
    check "lintian finds no error or warning (status $lstatus)" [ "$lstatus" -eq 0 ]
else
    echo "   (lintian is missing: the package is not judged; apt-get install lintian)"
fi

# The pages render without a warning.
if command -v groff >/dev/null; then
    for page in "$man1"/*.1.gz; do
        [ -e "$page" ] || continue
        zcat "$page" | groff -ww -z -man 2>"$scratch/groff.err" || true
        if [ -s "$scratch/groff.err" ]; then
            fail "$(basename "$page") renders with warnings:"
            sed 's/^/    | /' "$scratch/groff.err" >&2
        else pass; fi
    done
else
    echo "   (groff is missing: the pages' rendering is not checked; apt-get install groff-base)"
fi

# --- the programs, run from the unpacked package on the sample -------------
work=$scratch/work
mkdir "$work"
check "mksample writes the sample" "$build/tools/mksample" "$work/sample.pak"

echo "== bspgrab sample.pak"
status=0
(cd "$work" && "$bin/bspgrab" sample.pak) >"$scratch/out" 2>"$scratch/err" || status=$?
cat "$scratch/out"
check "bspgrab sample.pak exits 0 (got $status)" [ "$status" -eq 0 ]
check "bspgrab writes nothing to standard error" [ ! -s "$scratch/err" ]
expect_line "$scratch/out" "Entity Extractor by the enttools developers" "bspgrab banner"
expect_line "$scratch/out" "  Extracting entities from:  sample.pak" "bspgrab"
expect_line "$scratch/out" "   writing to: start.ent" "bspgrab"
expect_line "$scratch/out" "   writing to: base1.ent" "bspgrab"
expect_line "$scratch/out" "   writing to: readme.ent  urrk, not BSP " "bspgrab"
for ent in start demo1 base1; do
    check "bspgrab wrote $ent.ent" [ -s "$work/$ent.ent" ]
done
check "no readme.ent for an entry that holds no map" [ ! -e "$work/readme.ent" ]
check "start.ent begins with the worldspawn block" \
    [ "$(head -n 2 "$work/start.ent" | tr '\n' '|')" = '{|"classname" "worldspawn"|' ]
check "start.ent ends with the last block, without the lump's NUL" \
    [ "$(tail -c 2 "$work/start.ent" | od -An -c | tr -d ' ')" = '}\n' ]

status=0
(cd "$work" && "$bin/bspgrab" sample.PAK) >"$scratch/out" 2>&1 || status=$?
check "bspgrab sample.PAK exits 5 (got $status)" [ "$status" -eq 5 ]
expect_line "$scratch/out" "Program Error: *** extension .pak or .bsp is required ***" "bspgrab sample.PAK"

# run PROG ARGS...: runs an unpacked program in the work directory, standard
# output to $scratch/out, standard error to $scratch/err, status in $status.
run() {
    echo "== $*"
    status=0
    (cd "$work" && "$bin/$1" "${@:2}") >"$scratch/out" 2>"$scratch/err" || status=$?
    cat "$scratch/out"
}
has() { is_program "$bin/$1"; }

if has kvcensus; then
    run kvcensus angle spawnflags style
    check "kvcensus exits 0 (got $status)" [ "$status" -eq 0 ]
    expect_line "$scratch/err" "reading: base1.ent" "kvcensus progress"
    expect_line "$scratch/err" "reading: start.ent" "kvcensus progress"
    expect_line "$scratch/out" "func_door" "kvcensus"
    expect_line "$scratch/out" "     angle  -1 -2 90" "kvcensus"
    expect_line "$scratch/out" "     spawnflags 0 x x 0 0 0 0 0 " "kvcensus"
    expect_line "$scratch/out" "     style  1 2 5" "kvcensus"
    check "kvcensus lists no classname without the keys (worldspawn)" \
        lacks_line "$scratch/out" worldspawn
    check "kvcensus report is 16 lines" [ "$(wc -l <"$scratch/out")" -eq 16 ]

    run kvcensus -f 'nothing*.ent' angle
    check "kvcensus with no matching file exits 1 (got $status)" [ "$status" -eq 1 ]
    expect_line "$scratch/err" "No entity files found" "kvcensus with no matching file"
fi

if has keycensus; then
    run keycensus light
    check "keycensus exits 0 (got $status)" [ "$status" -eq 0 ]
    expect_line "$scratch/out" "light: 5" "keycensus"
    expect_line "$scratch/out" "     origin" "keycensus"
    expect_line "$scratch/out" "     (style) 3" "keycensus"
    check "keycensus light reports light alone" [ "$(grep -c '^[^ ]' "$scratch/out")" -eq 1 ]
fi

if has kvhunt; then
    run kvhunt light style
    check "kvhunt exits 0 (got $status)" [ "$status" -eq 0 ]
    expect_line "$scratch/out" "results of search for:" "kvhunt"
    expect_line "$scratch/out" ">> base1.ent<<" "kvhunt"
    expect_line "$scratch/out" '  "spawnflags" "1" = 1 0 0 0 0 0 0 0' "kvhunt"
    check "kvhunt prints three lights" [ "$(grep -c '^ \*\*\*\*\* $' "$scratch/out")" -eq 3 ]
    expect_line "$scratch/err" "reading demo1.ent" "kvhunt progress"
fi

if has pakbsp; then
    run pakbsp --version
    check "pakbsp --version exits 0 (got $status)" [ "$status" -eq 0 ]
    expect_line "$scratch/out" "pakbsp (enttools) $version" "pakbsp --version"
    run pakbsp list sample.pak
    check "pakbsp list exits 0 (got $status)" [ "$status" -eq 0 ]
    expect_line "$scratch/out" "  0  0x0000001e     847   maps\\start.bsp" "pakbsp list"
    total=$(grep '^Total size for' "$scratch/out" || true)
    run pakbsp extract sample.pak -C unpacked
    check "pakbsp extract exits 0 (got $status)" [ "$status" -eq 0 ]
    # maps/start.bsp: 847 bytes at offset 0x1e of the sample.
    check "pakbsp extract writes the entries" cmp -s "$work/unpacked/maps/start.bsp" \
        <(tail -c +$((0x1e + 1)) "$work/sample.pak" | head -c 847)
    check "pakbsp extract writes Index.txt" [ -s "$work/unpacked/Index.txt" ]
    run pakbsp create rebuilt.pak --index unpacked/Index.txt
    check "pakbsp create --index exits 0 (got $status)" [ "$status" -eq 0 ]
    run pakbsp list rebuilt.pak
    expect_line "$scratch/out" "$total" "pakbsp list of the rebuilt archive"
    run pakbsp lumps sample.pak:demo1.bsp
    expect_line "$scratch/out" "sample.pak:demo1.bsp: BSP 29 (Quake, Hexen II), 15 lumps" "pakbsp lumps"
    run pakbsp entities sample.pak:start.bsp -o start-again.ent
    check "pakbsp entities gives what bspgrab gave" cmp -s "$work/start.ent" "$work/start-again.ent"
    run pakbsp entities sample.pak:start.bsp --replace start.ent -o same.pak
    check "pakbsp entities --replace exits 0 (got $status)" [ "$status" -eq 0 ]
    run pakbsp list nothing.pak
    check "pakbsp on a missing archive exits 1 (got $status)" [ "$status" -eq 1 ]
    expect_line "$scratch/err" "pakbsp: nothing.pak: cannot open: No such file or directory" "pakbsp on a missing archive"
fi

echo "== programs checked: ${present[*]}"
echo "== install for real with: apt install $deb"
finish
