#!/usr/bin/env bash
# Runs the README's demo as a newcomer would and checks that the service stored readings and
# journalled its start and stop; nothing it started may outlive it.
set -euo pipefail
root="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# In a session of its own, so whatever it leaves behind can be found by session id.
out="$(setsid --wait bash -c 'echo $$ > "$1/sid"; exec bash "$2/examples/demo.sh" "$1/demo" 3' _ "$scratch" "$root" 2>&1)"
echo "$out"
rows=$(grep -c '|19.25|' <<<"$out" || true)
[ "$rows" -ge 1 ] || { echo "FAIL: no stored row with the emulator's value"; exit 1; }
grep -qx 'Service started' <<<"$out" || { echo "FAIL: no service start in the journal"; exit 1; }
grep -qx 'Service stopped' <<<"$out" || { echo "FAIL: no service stop in the journal"; exit 1; }
if pgrep -s "$(cat "$scratch/sid")" >/dev/null; then
  echo "FAIL: the demo left a process running"; exit 1
fi
echo "demo ok: $rows rows"
