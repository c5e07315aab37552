#!/usr/bin/env bash
# The service polling an emulated instrument for a few seconds, then what it stored.
#
#   bash examples/demo.sh [FOLDER] [SECONDS]
#
# FOLDER (default: a new temporary folder) becomes XDG_DATA_HOME, so the configuration lands in
# FOLDER/kavexmerovia. Everything the demo starts (emulator, service) is stopped before it ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KM_BUILD_DIR:-$root/build}"
demo="${1:-$(mktemp -d)}"
seconds="${2:-3}"
emu="$build/tools/emulator/kavex-emu"
service="$build/service/XMVService"
[ -x "$emu" ] && [ -x "$service" ] || { echo "Build first: bash scripts/build.sh" >&2; exit 1; }

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# An instrument on a free UDP port whose register R:0 holds the float 19.25.
exec {emu_out}< <("$emu" --link udp --port 0 --set R:0000=00009A41)
pids+=($!)
read -r -t 10 -u "$emu_out" address || { echo "The emulator did not start" >&2; exit 1; }
port="${address##*:}"
echo "Emulated instrument on $address"

config="$demo/kavexmerovia"
mkdir -p "$config/devices"
device="$config/devices/{6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8}.ini"
sed "s/@PORT@/$port/" "$root/examples/demo-device.ini" > "$device"
echo "Device file $device"

XDG_DATA_HOME="$demo" "$service" -english &
pids+=($!)
sleep "$seconds"
kill -TERM "${pids[1]}"
wait "${pids[1]}" || { echo "XMVService exited with status $?" >&2; exit 1; }

echo "Stored rows:"
sqlite3 "$config/databases/{6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8}.sqlite3" 'SELECT * FROM STATISTIC'
echo "Journal:"
sqlite3 "$config/databases/journal.sqlite3" 'SELECT Text FROM Events ORDER BY rowid'
