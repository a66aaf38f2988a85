#!/bin/sh
# Builds the fuzzers with clang and runs each briefly over its seed corpus, side by
# side: fuzz_png (the palette PNG decoder), fuzz_desktop (the desktop picture's
# libpng loader) and fuzz_input (the scripted input and the STAGE_* settings, with
# the files they name). Fails when a fuzzer finds a crash, a sanitizer report, a
# broken promise of the parser or a leak.
#   fuzz/run_short.sh [seconds] [build folder]
# Needs clang and libclang-rt-dev (Debian 12: apt-get install clang libclang-rt-14-dev).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-60}
build=${2:-$root/build-fuzz}

mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTAGE_FUZZ=ON >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target fuzz_png fuzz_desktop fuzz_input -j 8

# Freed memory goes back soon: the desktop pictures are large allocations of ever
# other sizes, which would otherwise pile up.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=64:allocator_release_to_os_interval_ms=500}"

# New inputs go to a scratch folder; the committed seeds stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {  # run <target> <seed folder> <dictionary> [RSS limit in MB]
  mkdir "$work/$1" "$work/$1/corpus" "$work/$1/artifacts"
  status=0
  "$build/fuzz/$1" "$work/$1/corpus" "$2" \
    -dict="$3" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb="${4:-2048}" \
    -timeout=10 -print_final_stats=1 -artifact_prefix="$work/$1/artifacts/" >"$work/$1/log" 2>&1 || status=$?
  echo "$status" >"$work/$1/status"
}
run fuzz_png "$here/corpus/png" "$here/png.dict" &
# (Its resident size levels off near 2.4 GB: ASan's shadow of the pictures' memory.)
run fuzz_desktop "$here/corpus/desktop" "$here/png.dict" 4096 &
run fuzz_input "$here/corpus/input" "$here/input.dict" &
wait

failed=0
for t in fuzz_png fuzz_desktop fuzz_input; do
  echo "== $t: $(grep -E '^Done [0-9]+ runs' "$work/$t/log" || echo 'did not finish')"
  if [ -n "$(ls "$work/$t/artifacts")" ]; then
    tail -n 40 "$work/$t/log"
    echo "$t found a failing input:" >&2
    ls -l "$work/$t/artifacts" >&2
    mkdir -p "$build/fuzz-artifacts" && cp "$work/$t/artifacts"/* "$build/fuzz-artifacts/"
    failed=1
  elif [ "$(cat "$work/$t/status")" != 0 ]; then
    tail -n 40 "$work/$t/log"
    failed=1
  else
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$work/$t/log"
  fi
done
exit "$failed"
