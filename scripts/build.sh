#!/usr/bin/env bash
# Configures and builds incrementally into ./build (or $KM_BUILD_DIR), warnings as errors.
# Options given (e.g. -DKM_SANITIZE=thread) are applied to a new or an existing build folder.
# KM_BUILD_TARGETS="a b" builds only those targets (and what they need) instead of everything.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KM_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_WERROR=ON "$@"
elif [ $# -gt 0 ] || ! grep -qx 'KM_WERROR:BOOL=ON' "$build/CMakeCache.txt"; then
  # A folder configured before (or by hand without it) gets the developers' warnings too.
  cmake -S "$root" -B "$build" -DKM_WERROR=ON "$@"
fi
targets=()
for t in ${KM_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" "${targets[@]}"
