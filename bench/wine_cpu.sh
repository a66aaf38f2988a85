#!/usr/bin/env bash
# Whole-run CPU of each program on one private Xvfb at 1920x1080: the Linux build on
# the desktop backend, then the Windows build under Wine (bench/README.md).
#   bench/wine_cpu.sh LINUX_BUILD WINDOWS_BUILD [lsd|alcohol|ecstasy ...]
# Each program plays its scene to its own end. CPU is user plus system time of the
# program's process per second of wall time, as a percentage of one core, read from
# /proc/<pid>/stat until it ends; the X server's CPU over the run and, under Wine,
# wineserver's and Wine's desktop process's are given beside it. Neither side has
# sound (SDL's dummy driver; no Wine audio driver).
set -euo pipefail
linux=$(realpath "$1") windows=$(realpath "$2")
shift 2
programs=("${@:-lsd}")
[ $# -gt 0 ] || programs=(lsd alcohol ecstasy)
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
prefix=$work/prefix
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
tck=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo ""; }
exec 3>"$work/displayfd"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1920x1080x24 </dev/null >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/displayfd" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/displayfd")"
mkdir -p "$work/home" "$prefix"
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
# No audio driver, as SDL's dummy one on the Linux side (and no time spent looking
# for a sound server at start).
wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d '' /f </dev/null >/dev/null 2>&1
# This prefix's own server and desktop process (other prefixes may run beside).
of_prefix() {
  local p
  for p in $(pgrep -f "$1"); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$prefix" && { echo "$p"; return; }
  done
}
wineserver_pid=$(of_prefix wineserver)
# Runs "$@" to its end; prints "wall_s cpu_percent xserver_percent wine_percent".
measure() {
  local x0 s0 e0 t0 pid last="" now epid
  x0=$(ticks "$xvfb")
  s0=$( [ -n "$wineserver_pid" ] && ticks "$wineserver_pid" || echo 0)
  epid=$(of_prefix 'explorer.exe /desktop')
  e0=$( [ -n "$epid" ] && ticks "$epid" || echo 0)
  t0=$(date +%s%N)
  "$@" </dev/null >/dev/null 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    now=$(ticks "$pid")
    [ -n "$now" ] && last=$now
    sleep 0.2
  done
  wait "$pid" || true
  local wall=$((($(date +%s%N) - t0) / 1000000))
  # Under Wine, the run's own length from its trace: Wine's desktop process, when it
  # has to start again, takes about 10 s before the program's first line.
  if [ -s "$work/trace.jsonl" ]; then
    local first lastt
    first=$(head -n1 "$work/trace.jsonl" | sed 's/{"t":\([0-9]*\).*/\1/')
    lastt=$(tail -n1 "$work/trace.jsonl" | sed 's/{"t":\([0-9]*\).*/\1/')
    echo "start $((wall - lastt + first)) ms" >>"$work/starts"
    wall=$((lastt - first))
    rm -f "$work/trace.jsonl"
  fi
  local x1 s1 e1
  x1=$(ticks "$xvfb")
  s1=$( [ -n "$wineserver_pid" ] && ticks "$wineserver_pid" || echo 0)
  e1=$( [ -n "$epid" ] && ticks "$epid" || echo 0)
  awk -v w="$wall" -v c="${last:-0}" -v x=$((x1 - x0)) -v s=$((s1 - s0 + e1 - e0)) -v t="$tck" \
    'BEGIN { printf "%.1f %.2f %.2f %.2f\n", w / 1000, 100 * c / t / (w / 1000), 100 * x / t / (w / 1000), 100 * s / t / (w / 1000) }'
}
for p in "${programs[@]}"; do
  read -r wall cpu xs _ <<<"$(HOME=$work/home SDL_AUDIODRIVER=dummy STAGE_BACKEND=desktop measure "$linux/scenes/$p/${p}_scene")"
  echo "${p}_scene Linux desktop backend: ${wall} s, ${cpu}% of a core (X server ${xs}%)"
  read -r wall cpu xs ws <<<"$(STAGE_TRACE=$work/trace.jsonl measure wine "$windows/scenes/$p/${p}_scene.exe")"
  echo "${p}_scene.exe under Wine: ${wall} s, ${cpu}% of a core (X server ${xs}%, wineserver and Wine's desktop ${ws}%), $(tail -n1 "$work/starts") before its first trace line"
done
