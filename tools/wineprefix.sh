#!/usr/bin/env bash
# Sets up the Wine prefix in which the Windows build's tests and checks run:
#
#   tools/wineprefix.sh <prefix>
#
# Wine fills a new prefix on its first start, which takes a while and must
# not happen in two runs at once, so it is done here, once (a marker file
# says it was). Wine marks the Linux side's dot files hidden, a rule Windows
# does not have; the prefix is told to show them, so that the tests check
# what Windows does. Fails when Wine cannot start.
set -euo pipefail
prefix=$1
marker=$prefix/.enttools-ready
[ -f "$marker" ] && exit 0
export WINEPREFIX=$prefix WINEDEBUG=-all
mkdir -p "$prefix"
wine wineboot -i >/dev/null 2>&1
wineserver -w
wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null 2>&1
wineserver -w
[ -f "$prefix/system.reg" ] || { echo "Wine could not set up $prefix" >&2; exit 1; }
touch "$marker"
