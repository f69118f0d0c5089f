#!/usr/bin/env bash
# The libraries the Windows programs link beyond the C++ runtime, built for
# Windows from Debian's own sources with the MinGW-w64 toolchain, static:
#
#   tools/build-win-deps.sh [build-win]
#
# liblzma (source package xz-utils) and libzip (with zlib from Debian's
# libz-mingw-w64-dev, and with liblzma), installed into <build>/deps/prefix,
# where cmake/mingw-w64.cmake finds them: find_package(libzip),
# find_package(LibLZMA) and pkg-config (the toolchain file declares liblzma
# static and picks zlib's static library; Debian's libzip 1.7.3 wants
# find_package(ZLIB) and find_package(LibLZMA) before find_package(libzip)).
# A check program is built against both and run under Wine. What is built
# once stays: a second run does nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${1:-$root/build-win}" && cd "${1:-$root/build-win}" && pwd)
deps=$build/deps
prefix=$deps/prefix
stamp=$prefix/.enttools-deps-1
host=x86_64-w64-mingw32
jobs=2

# Each build's output goes to a log of its own, shown when the build fails.
logged() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "failed: $*" >&2; exit 1; }
}

if [ -f "$stamp" ]; then
    echo "Windows libraries already built in $prefix"
    exit 0
fi

# Debian's sources come through apt: a deb-src line beside the binary one.
if ! apt-cache showsrc libzip 2>/dev/null | grep -q '^Package: libzip'; then
    cat > /etc/apt/sources.list.d/enttools-src.sources <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    apt-get update -q
fi

rm -rf "$deps"
mkdir -p "$deps/src" "$prefix"
logged "$deps/apt-source.log" sh -c "cd '$deps/src' && apt-get source libzip xz-utils"
xzsrc=$(find "$deps/src" -maxdepth 1 -type d -name 'xz-utils-*' | head -1)
zipsrc=$(find "$deps/src" -maxdepth 1 -type d -name 'libzip-*' | head -1)

echo "== liblzma from $(basename "$xzsrc")"
mkdir -p "$deps/xz-build"
logged "$deps/xz-build.log" sh -c "cd '$deps/xz-build' &&
    '$xzsrc/configure' --host=$host CC=$host-gcc-posix --prefix='$prefix' \
        --enable-static --disable-shared --disable-nls --disable-doc --disable-scripts \
        --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links &&
    make -j$jobs && make install"

echo "== libzip from $(basename "$zipsrc")"
logged "$deps/libzip-configure.log" cmake -S "$zipsrc" -B "$deps/libzip-build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DENTTOOLS_WIN_DEPS="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF \
    -DENABLE_LZMA=ON -DENABLE_BZIP2=OFF -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
logged "$deps/libzip-build.log" cmake --build "$deps/libzip-build" -j$jobs
logged "$deps/libzip-install.log" cmake --install "$deps/libzip-build"

echo "== a check program against both, run under Wine"
"$root/tools/wineprefix.sh" "$build/wineprefix"
logged "$deps/check-configure.log" cmake -S "$root/tools/windeps" -B "$deps/check-build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DENTTOOLS_WIN_DEPS="$prefix" \
    -DENTTOOLS_WINEPREFIX="$build/wineprefix"
logged "$deps/check-build.log" cmake --build "$deps/check-build"
WINEPREFIX="$build/wineprefix" WINEDEBUG=-all wine "$deps/check-build/windeps_check.exe"

touch "$stamp"
