#!/usr/bin/env bash
# The Wine side of the Windows tests, one prefix for a whole test run.
#   wine.sh build SRC BIN GENERATOR WERROR  cross-builds the .exe files into BIN
#   wine.sh start PREFIX                    makes the prefix once (wineboot) and keeps
#                                           one wineserver running for every test
#   wine.sh stop PREFIX                     ends that wineserver
#   wine.sh run PREFIX EXE                  runs EXE under Wine with the caller's environment
set -euo pipefail
export WINEDEBUG=-all
# No Mono or Gecko: the prefix needs neither, and asking for them would stall wineboot.
export WINEDLLOVERRIDES="mscoree,mshtml="
case "$1" in
  build)
    src=$2 bin=$3 gen=$4 werror=$5
    cmake -S "$src" -B "$bin" -G "$gen" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DSTAGE_WERROR="$werror" >/dev/null
    cmake --build "$bin" -j8
    ;;
  start)
    export WINEPREFIX=$2
    mkdir -p "$WINEPREFIX"
    # A persistent server first (it stays when the last program ends), so that
    # wineboot and every run after it use the same one and each run starts in well
    # under a second. It exits 2 when one runs already.
    wineserver -p </dev/null >/dev/null 2>&1 || [ $? -eq 2 ]
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      start=$(date +%s%N)
      # Without a display: the prefix is made the same way on any machine.
      env -u DISPLAY -u WAYLAND_DISPLAY wineboot -i </dev/null >/dev/null 2>&1
      echo "wineboot: $((($(date +%s%N) - start) / 1000000)) ms"
    fi
    ;;
  stop)
    export WINEPREFIX=$2
    wineserver -k 2>/dev/null || true
    ;;
  run)
    export WINEPREFIX=$2
    shift 2
    exec wine "$@"
    ;;
  *)
    echo "usage: $0 build|start|stop|run ..." >&2
    exit 2
    ;;
esac
