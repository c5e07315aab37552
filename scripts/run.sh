#!/usr/bin/env bash
# Installs what is missing, builds, and starts the service program in the foreground.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KM_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" >&2
exec "$build/service/XMVService" "$@"
