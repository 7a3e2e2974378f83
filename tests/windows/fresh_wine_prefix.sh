#!/bin/sh
# Makes the Wine prefix named by WINEPREFIX anew and keeps its server running for a minute after the
# last test, so that each test after the first starts in milliseconds instead of seconds.
# $1: the wine64 loader.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the prefix folder}"
server="$(dirname "$1")/wineserver"
"$server" -k 2>/dev/null || true   # the server of this prefix, left from an earlier run
rm -rf "$WINEPREFIX"
"$1" wineboot --init </dev/null >/dev/null 2>&1
"$server" -w   # a persistent server can only start once the one that created the prefix has ended
# Neither the server nor the system processes that the first program starts may hold the output that
# ctest waits to see closed: they are started here, with none.
"$server" -p60 </dev/null >/dev/null 2>&1
"$1" wineboot </dev/null >/dev/null 2>&1
