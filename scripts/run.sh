#!/usr/bin/env bash
# Installs what is missing, builds the service program alone (not the tests, benchmarks and fuzz
# targets) and starts it in the foreground.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KM_BUILD_DIR:-$root/build}"
KM_BUILD_TARGETS=XMVService "$root/scripts/build.sh" >&2
exec "$build/service/XMVService" "$@"
