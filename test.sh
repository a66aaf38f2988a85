#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything with warnings as
# errors, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh build test
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSTAGE_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
