#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything with warnings as
# errors (the art and sound tools too, so that the committed sheets and sounds are
# checked against a fresh generation), and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh build test tools windows wayland
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSTAGE_WERROR=ON -DSTAGE_BUILD_TOOLS=ON >/dev/null
cmake --build build -j"$(nproc)"
# Everything but the real-desktop tests side by side; then those, fewer at a time,
# since they measure sound and frames in real time on a loaded machine (one more
# try for a test that fails under load; a real fault fails both).
ctest --test-dir build --output-on-failure -j"$(nproc)" -LE desktop
ctest --test-dir build --output-on-failure -j4 -L desktop --repeat until-pass:2
