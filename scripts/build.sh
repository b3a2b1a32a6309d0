#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given); extra arguments go to CMake.
# Both README commands build Release into build/, so that one reuses what the other
# built. MARROWFEN_TARGETS, when set, names the only targets to build.
# The scripts' builds are unity builds (a few sources compiled as one): a whole build
# takes little more than half the time. A plain CMake build, as a developer makes it,
# compiles every file alone and so still finds a missing include.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/compiler-cache.sh"
build=${1:-"$root/build"}
shift || true
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMARROWFEN_WERROR=ON -DCMAKE_UNITY_BUILD=ON "${compiler_cache[@]}" "$@" >/dev/null
targets=()
for target in ${MARROWFEN_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
