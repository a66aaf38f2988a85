#!/usr/bin/env bash
# Builds lsd_scene and plays it: on the desktop when there is one, otherwise as a
# headless preview clip of the built-in sample desktop. With nothing changed it only
# checks the packages and that the build is current, and starts at once.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh build
# A build folder configured before is kept: the build itself configures again when
# a CMakeLists changes.
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ -n "${DISPLAY:-}" ]; then
  cmake --build build -j"$(nproc)" --target lsd_scene >/dev/null
  exec build/scenes/lsd/lsd_scene
fi
cmake --build build -j"$(nproc)" --target scene_record >/dev/null
build/tools/record/scene_record lsd --out lsd_scene.webp
echo "$(pwd)/lsd_scene.webp"
