#!/bin/sh
# Builds the decoder's fuzzer with clang and runs it briefly over the seed corpus.
# Fails when the fuzzer finds a crash, a sanitizer report or a leak.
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
cmake --build "$build" --target fuzz_png -j 8

# New inputs go to a scratch folder; the committed seeds stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/artifacts"
status=0
"$build/fuzz/fuzz_png" "$work/corpus" "$here/corpus/png" \
  -dict="$here/png.dict" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 \
  -timeout=10 -print_final_stats=1 -artifact_prefix="$work/artifacts/" >"$work/log" 2>&1 || status=$?
tail -n 25 "$work/log"
if [ -n "$(ls "$work/artifacts")" ]; then
  echo "fuzz_png found a failing input:" >&2
  ls -l "$work/artifacts" >&2
  mkdir -p "$build/fuzz-artifacts" && cp "$work/artifacts"/* "$build/fuzz-artifacts/"
  exit 1
fi
exit "$status"
