#!/usr/bin/env bash
# The Wine side of the Windows tests, one prefix for a whole test run.
#   wine.sh build SRC BIN GENERATOR WERROR  cross-builds the .exe files into BIN
#   wine.sh start PREFIX                    makes the prefix once (wineboot) and keeps
#                                           one wineserver running for every test
#   wine.sh stop PREFIX                     ends that wineserver
#   wine.sh start-desktop PREFIX STATE KEEP the same for the end-to-end tests, with an
#                                           Xvfb that the prefix's desktop lives on
#                                           (its number in STATE/display) and a
#                                           PulseAudio server with a null sink; KEEP
#                                           (keep_desktop.exe) holds Wine's desktop up
#   wine.sh stop-desktop PREFIX STATE       ends the three
#   wine.sh run PREFIX EXE                  runs EXE under Wine with the caller's environment
set -euo pipefail
export WINEDEBUG=-all
# No Mono or Gecko: the prefix needs neither, and asking for them would stall wineboot.
export WINEDLLOVERRIDES="mscoree,mshtml="
case "$1" in
  build)
    src=$2 bin=$3 gen=$4 werror=$5
    cmake -S "$src" -B "$bin" -G "$gen" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DSTAGE_WERROR="$werror" -DSTAGE_WINE_TESTS=ON >/dev/null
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
  start-desktop)
    # Wine's desktop process stays on the display it started on: every end-to-end
    # test uses this one Xvfb, one at a time.
    mkdir -p "$2" "$3"
    export WINEPREFIX=$(realpath "$2")
    state=$(realpath "$3")
    "$0" stop-desktop "$WINEPREFIX" "$state"
    exec 3>"$state/displayfd"
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 533x400x24 </dev/null >/dev/null 2>&1 &
    echo $! >"$state/xvfb.pid"
    exec 3>&-
    for _ in $(seq 100); do [ -s "$state/displayfd" ] && break; sleep 0.1; done
    display=":$(head -n1 "$state/displayfd")"
    [ "$display" != ":" ] || { echo "Xvfb did not start"; exit 1; }
    echo "$display" >"$state/display"
    # Sound goes to a null sink whose monitor the tests record.
    export PULSE_RUNTIME_PATH="$state/pulse" PULSE_SERVER="unix:$state/pulse/native"
    mkdir -p "$state/pulse"
    pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit -n \
      --load="module-native-protocol-unix socket=$state/pulse/native auth-anonymous=1" \
      --load="module-null-sink sink_name=stage_null rate=44100" \
      --load="module-always-sink" </dev/null >/dev/null 2>&1 || echo "no PulseAudio: the sound test has nothing to record"
    wineserver -p </dev/null >/dev/null 2>&1 || [ $? -eq 2 ]
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      start=$(date +%s%N)
      DISPLAY=$display wineboot -i </dev/null >/dev/null 2>&1
      echo "wineboot: $((($(date +%s%N) - start) / 1000000)) ms"
    fi
    DISPLAY=$display wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f </dev/null >/dev/null 2>&1
    if [ -n "${4:-}" ]; then
      DISPLAY=$display PULSE_RUNTIME_PATH="$state/pulse" PULSE_SERVER="unix:$state/pulse/native" \
        setsid wine "$4" </dev/null >/dev/null 2>&1 &
      echo $! >"$state/keep.pid"
    fi
    echo "desktop on $display"
    ;;
  stop-desktop)
    export WINEPREFIX=$2
    state=$3
    if [ -f "$state/keep.pid" ]; then kill "$(cat "$state/keep.pid")" 2>/dev/null || true; rm -f "$state/keep.pid"; fi
    wineserver -k 2>/dev/null || true
    if [ -f "$state/xvfb.pid" ]; then kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true; rm -f "$state/xvfb.pid"; fi
    if [ -S "$state/pulse/native" ]; then
      PULSE_RUNTIME_PATH="$state/pulse" PULSE_SERVER="unix:$state/pulse/native" pulseaudio --kill 2>/dev/null || true
    fi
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
