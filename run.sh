#!/usr/bin/env bash
# Builds the programs and plays lsd_scene: on the desktop when there is one,
# otherwise as a headless preview clip of the built-in sample desktop.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
if [ -n "${DISPLAY:-}" ]; then
  exec build/scenes/lsd/lsd_scene
fi
build/tools/record/scene_record lsd --out lsd_scene.webp
echo "$(pwd)/lsd_scene.webp"
