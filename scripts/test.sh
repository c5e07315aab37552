#!/usr/bin/env bash
# Installs what is missing, checks the style guards, builds, compiles one unit of every library and
# program with the sanitizers (a construct only the sanitizer build refuses fails here, in minutes),
# and runs every test, the benchmarks' smoke runs among them. A test that skips fails the run unless
# tests/skips-allowed.txt lets it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KM_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/check-style.sh"
"$root/scripts/build.sh"
"$root/scripts/check-sanitizer-compile.sh"
cd "$build"
results="$build/Testing/results.xml"
rm -f "$results"
status=0
ctest --output-on-failure --timeout 600 -j "$(nproc)" --output-junit "$results" "$@" || status=$?
if [ -f "$results" ]; then
  python3 "$root/scripts/check-skips.py" "$results" "$root/tests/skips-allowed.txt" || status=1
fi
exit "$status"
