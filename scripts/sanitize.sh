#!/usr/bin/env bash
# Sanitizer runs: builds the AddressSanitizer+UndefinedBehaviorSanitizer variant
# (build-asan) and the ThreadSanitizer variant (build-tsan) from CMakePresets.json,
# then plays every scene whole on the headless backend under each of them:
#   - virtual clock, 1024x768, with scripted mouse moves, clicks and menu commands
#     (tell a friend, the page, dismissed) all through the run;
#   - virtual clock, 333x250 (every sprite clipped at some edge);
#   - real clock, 640x480, the whole run (about 45 s; all runs go side by side);
#   - the ways out: SIGTERM from outside on the real clock after 6 s (the run must
#     end before 8 s), and a scripted SIGTERM on the virtual clock at 10 s (it must
#     end at exactly 10000 ms).
# A run passes with exit code 0, a trace that ends in {"ev":"exit","code":0}, no
# sanitizer report on stderr and nothing left in its temporary folder. Then, under
# AddressSanitizer on the desktop backend, the X display lost at a random moment of
# a run: a hundred runs whose Xvfb is killed and thirty whose stage window is
# destroyed from outside (xdotool windowclose), several at a time; each must end
# within 20 s with exit code 1, one line on stderr and no sanitizer report. Then the
# test suite runs under AddressSanitizer (skip it with --no-ctest).
#   scripts/sanitize.sh [asan] [tsan] [--no-ctest]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

variants=()
run_ctest=1
for a in "$@"; do
  case "$a" in
    asan | tsan) variants+=("$a") ;;
    --no-ctest) run_ctest=0 ;;
    *) echo "usage: scripts/sanitize.sh [asan] [tsan] [--no-ctest]" >&2; exit 2 ;;
  esac
done
[ ${#variants[@]} -eq 0 ] && variants=(asan tsan)

# Leak checking stays on: the programs keep every resource until exit by design,
# all of it reachable, so what LeakSanitizer finds at exit is a real leak.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
# Nothing of the caller's STAGE_* settings may leak into the runs.
for v in $(env | sed -n 's/^\(STAGE_[A-Z_]*\)=.*/\1/p'); do unset "$v"; done

scenes=()
for s in lsd alcohol ecstasy; do
  [ -f "scenes/$s/CMakeLists.txt" ] && scenes+=("$s")
done
jobs=$(nproc)
start=$(date +%s)

# ---- build -----------------------------------------------------------------------
for v in "${variants[@]}"; do
  echo "== configure and build build-$v" >&2
  cmake --preset "$v" >"/tmp/sanitize-configure-$v.log" 2>&1 || { cat "/tmp/sanitize-configure-$v.log"; exit 1; }
  targets=()
  for s in "${scenes[@]}"; do targets+=(--target "${s}_scene"); done
  if [ "$v" = asan ] && [ "$run_ctest" = 1 ]; then targets=(); fi  # the whole suite
  cmake --build "build-$v" -j"$jobs" "${targets[@]}" >"/tmp/sanitize-build-$v.log" 2>&1 ||
    { tail -n 40 "/tmp/sanitize-build-$v.log"; exit 1; }
done
echo "== built in $(($(date +%s) - start)) s" >&2

# ---- whole runs ---------------------------------------------------------------------
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Scripted input of the interactive run: the menu's three answers early, then moves
# and clicks over the middle of the screen, where every scene's info sign comes to
# rest, until well past the longest scene's end.
{
  echo "400 move 100 100"
  echo "900 rclick 200 200 40001"
  echo "1300 rclick 200 200 40002"
  echo "1700 rclick 200 200 0"
  echo "2100 lclick 512 384"
  echo "2500 key space"
  for t in $(seq 3000 1500 60000); do
    echo "$t move $((t % 997)) $((t % 701))"
    echo "$((t + 700)) move 512 384"
    echo "$((t + 750)) lclick 512 384"
  done
} >"$work/interactive.txt"
echo "10000 signal term" >"$work/sigterm.txt"

# run_one <variant> <scene> <name> <seconds before a SIGTERM, or -> <end> VAR=value...
# where <end> is "-" (any), "=T" (the run ends at T ms) or "<T" (before T ms).
run_one() {
  local v=$1 s=$2 name=$3 term=$4 end=$5
  shift 5
  local stop=(timeout 600)
  [ "$term" != - ] && stop=(timeout --preserve-status -s TERM "$term")
  local dir="$work/$v-$s-$name"
  mkdir -p "$dir/tmp"
  local t0 rc=0
  t0=$(date +%s.%N)
  env STAGE_BACKEND=headless STAGE_TRACE="$dir/trace.jsonl" STAGE_LIMIT_MS=180000 TMPDIR="$dir/tmp" "$@" \
    "${stop[@]}" "build-$v/scenes/$s/${s}_scene" </dev/null >"$dir/stdout" 2>"$dir/stderr" || rc=$?
  local secs
  secs=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  local why=""
  [ "$rc" -ne 0 ] && why="exit code $rc"
  grep -qE 'Sanitizer|runtime error:' "$dir/stderr" && why="${why:+$why, }sanitizer report"
  local last t
  last=$(tail -n 1 "$dir/trace.jsonl" 2>/dev/null)
  t=$(echo "$last" | sed -n 's/^{"t":\([0-9]*\),.*/\1/p')
  echo "$last" | grep -q '"ev":"exit","code":0' || why="${why:+$why, }trace does not end in exit 0"
  case "$end" in
    =*) [ "$t" = "${end#=}" ] || why="${why:+$why, }ended at ${t} ms, not ${end#=}" ;;
    "<"*) [ -n "$t" ] && [ "$t" -lt "${end#<}" ] || why="${why:+$why, }ended at ${t} ms, not before ${end#<}" ;;
  esac
  [ -n "$(ls -A "$dir/tmp")" ] && why="${why:+$why, }left files in TMPDIR: $(ls -A "$dir/tmp" | tr '\n' ' ')"
  if [ -z "$why" ]; then
    echo "ok   $v $s $name (${secs} s)"
  else
    echo "FAIL $v $s $name (${secs} s): $why"
    sed -n '1,60p' "$dir/stderr"
  fi
}

# The real-clock runs mostly wait for their clock: they all go at once, beside the
# virtual-clock runs, which go as many at a time as there are cores.
{
  for v in "${variants[@]}"; do
    for s in "${scenes[@]}"; do
      echo "$v $s real - - STAGE_CLOCK=real STAGE_SCREEN=640x480"
      echo "$v $s real-sigterm 6 <8000 STAGE_CLOCK=real STAGE_SCREEN=640x480"
    done
  done
} >"$work/real.txt"
{
  for v in "${variants[@]}"; do
    for s in "${scenes[@]}"; do
      echo "$v $s virtual - - STAGE_CLOCK=virtual STAGE_SCREEN=1024x768 STAGE_INPUT=$work/interactive.txt"
      echo "$v $s virtual-333x250 - - STAGE_CLOCK=virtual STAGE_SCREEN=333x250"
      echo "$v $s virtual-sigterm - =10000 STAGE_CLOCK=virtual STAGE_INPUT=$work/sigterm.txt"
    done
  done
} >"$work/virtual.txt"

export -f run_one
export work
echo "== $(cat "$work/real.txt" "$work/virtual.txt" | wc -l) whole runs: the real-clock ones at once, the others $jobs at a time" >&2
xargs -P "$(wc -l <"$work/real.txt")" -L 1 bash -c 'run_one "$@"' _ <"$work/real.txt" >"$work/results-real.txt" &
real_runs=$!
xargs -P "$jobs" -L 1 bash -c 'run_one "$@"' _ <"$work/virtual.txt" | tee "$work/results.txt"
wait "$real_runs"
cat "$work/results-real.txt" | tee -a "$work/results.txt"

failed=0
for v in "${variants[@]}"; do
  n=$(grep -c " $v " "$work/results.txt" || true)
  bad=$(grep -c "^FAIL $v " "$work/results.txt" || true)
  echo "== $v: $n whole runs, $bad failed"
  [ "$bad" -ne 0 ] && failed=1
done

# ---- the X display lost under AddressSanitizer --------------------------------------
# x_lost <kill|windowclose> <n>: one run of a scene on its own Xvfb, which goes away
# (or whose stage window is destroyed) 0.3 to 2.2 s into the run.
x_lost() {
  local way=$1 n=$2 dir="$work/x-$1-$2" s
  s=${scenes[$((n % ${#scenes[@]}))]}
  mkdir -p "$dir/tmp"
  exec 8>"$dir/displayfd"
  Xvfb -displayfd 8 -noreset -nolisten tcp -screen 0 800x600x24 >/dev/null 2>&1 &
  local xvfb=$! display="" i
  exec 8>&-
  for i in $(seq 100); do
    display=$(cat "$dir/displayfd" 2>/dev/null)
    [ -n "$display" ] && break
    sleep 0.05
  done
  if [ -z "$display" ]; then
    echo "FAIL x-$way $s #$n: Xvfb did not start"
    kill "$xvfb" 2>/dev/null
    return
  fi
  env -u WAYLAND_DISPLAY STAGE_BACKEND=desktop DISPLAY=":$display" SDL_AUDIODRIVER=dummy TMPDIR="$dir/tmp" \
    STAGE_TRACE="$dir/trace.jsonl" timeout -s KILL 20 "build-asan/scenes/$s/${s}_scene" </dev/null \
    >"$dir/stdout" 2>"$dir/stderr" &
  local prog=$! rc=0
  sleep "$(awk -v n="$n" 'BEGIN { srand(n); printf "%.2f", 0.3 + rand() * 1.9 }')"
  if [ "$way" = kill ]; then
    kill -9 "$xvfb"
  else
    local w
    w=$(DISPLAY=":$display" timeout 5 xdotool search --name "Howdy Partner" 2>/dev/null | head -n 1)
    [ -n "$w" ] && DISPLAY=":$display" timeout 5 xdotool windowclose "$w" 2>/dev/null
  fi
  wait "$prog" || rc=$?
  # An Xvfb that does not go on TERM within 5 s is killed: nothing here waits for good.
  kill "$xvfb" 2>/dev/null
  for i in $(seq 50); do kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  local why=""
  [ "$rc" -ne 1 ] && why="exit code $rc"
  grep -qE 'Sanitizer|runtime error:' "$dir/stderr" && why="${why:+$why, }sanitizer report"
  [ "$(wc -l <"$dir/stderr")" -ne 1 ] && why="${why:+$why, }$(wc -l <"$dir/stderr") lines on stderr"
  [ -n "$(ls -A "$dir/tmp")" ] && why="${why:+$why, }left files in TMPDIR"
  if [ -z "$why" ]; then
    echo "ok   x-$way $s #$n"
  else
    echo "FAIL x-$way $s #$n: $why"
    sed -n '1,40p' "$dir/stderr"
  fi
}

if [[ " ${variants[*]} " == *" asan "* ]] && [ -x build-asan/scenes/lsd/lsd_scene ] && command -v Xvfb >/dev/null &&
  command -v xdotool >/dev/null && [ -f platform/desktop/x11_screen.cpp ]; then
  export -f x_lost
  export scenes_list="${scenes[*]}"
  t0=$(date +%s)
  { for n in $(seq 1 100); do echo "kill $n"; done; for n in $(seq 1 30); do echo "windowclose $n"; done; } |
    xargs -P "$jobs" -L 1 bash -c 'scenes=($scenes_list); x_lost "$@"' _ >"$work/results-x.txt" 2>"$work/x-jobs.txt"
  bad=$(grep -c '^FAIL' "$work/results-x.txt" || true)
  { grep '^FAIL' -A40 "$work/results-x.txt" || true; } | head -n 120
  echo "== asan: $(wc -l <"$work/results-x.txt" | tr -d ' ') runs with the X display lost, $bad failed ($(($(date +%s) - t0)) s)"
  [ "$bad" -ne 0 ] && failed=1
fi

# ---- the test suite under AddressSanitizer ------------------------------------------
if [[ " ${variants[*]} " == *" asan "* ]] && [ "$run_ctest" = 1 ]; then
  echo "== ctest under AddressSanitizer" >&2
  # The unit tests make layer objects and keep them the way the programs do, which
  # LeakSanitizer counts at the test's exit: leaks are checked by the runs above
  # (and by the desktop tests' programs, which get an environment of their own).
  # The desktop tests time sound and frames on the real clock: they go last, with
  # fewer at a time, and one that misses its timing under the load may run once more,
  # as in test.sh.
  export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1"
  # The Wine tests compare the Windows build with the plain one: not run again here.
  for part in "-LE desktop|wine -j$jobs" "-L desktop -LE wine -j$(((jobs + 2) / 3)) --repeat until-pass:2"; do
    # shellcheck disable=SC2086
    if ctest --test-dir build-asan $part --output-on-failure >"$work/ctest.log" 2>&1; then
      echo "ctest $part: $(grep -E 'tests passed' "$work/ctest.log")"
    else
      sed -n '/tests passed/,$p' "$work/ctest.log"
      ctest --test-dir build-asan --rerun-failed --output-on-failure 2>&1 | tail -n 80
      failed=1
    fi
  done
fi
echo "== sanitize.sh took $(($(date +%s) - start)) s"
exit "$failed"
