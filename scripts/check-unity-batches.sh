#!/usr/bin/env bash
# Checks that every target's files still compile as ONE batch, so that no batch size, and no file
# added later that moves the batches' borders, can put two files with the same file-local name
# together. Only the syntax is checked (no code is made), in a folder of its own, default
# ./build-unity-check. File-local functions that share a name compile in a batch as one overload
# set, which only scripts/check-file-local-names.py sees: it runs first.
# Usage: check-unity-batches.sh [folder] [part of a target's path, e.g. tests/comm]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-unity-check}")"
only="${2:-}"
if [ ! -f "$build/build.ninja" ]; then
  mkdir -p "$build"
  # Moc and the generated headers are made without waiting for the libraries a target links.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_WERROR=ON -DKM_UNITY_BATCH_SIZE=0 \
    -DCMAKE_AUTOGEN_ORIGIN_DEPENDS=OFF >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
fi
ninja -C "$build" build.ninja >/dev/null
names=0
python3 "$root/scripts/check-file-local-names.py" "$build" "${only:+$root/$only}" || names=1
# The generated files, then the precompiled headers and moc's output, nothing else: the last two
# are made by their own commands, because their build steps wait for every library the target links.
all_targets="$(ninja -C "$build" -t targets all)"
mapfile -t headers < <(sed -n 's/^\(generated\/[^:]*\.\(h\|cpp\)\): .*/\1/p' <<<"$all_targets")
[ ${#headers[@]} -eq 0 ] || ninja -C "$build" "${headers[@]}" >/dev/null
# A precompiled header (the standard and test headers only) is kept once made.
sed -n 's/^\([^:/][^:]*\(cmake_pch\.hxx\.gch\|_autogen\/timestamp\)\): .*/\1/p' <<<"$all_targets" |
  while read -r made; do
    [[ "$made" == *.gch && -e "$build/$made" ]] || ninja -C "$build" -t commands "$made" | tail -1
  done | xargs -r -d '\n' -P "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" -I{} bash -c 'cd "$0" && {}' "$build"
python3 - "$build" "$only" "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" <<'PY'
import concurrent.futures, json, os, re, shlex, subprocess, sys

build, only, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
units = [e for e in json.load(open(os.path.join(build, "compile_commands.json")))
         if "/Unity/" in e["file"] and only in e["file"]]


def check(entry):
    args = shlex.split(entry["command"])
    args = [a for a in args if not a.endswith("ccache")]
    for option in ("-o", "-MT", "-MF"):
        if option in args:
            del args[args.index(option):args.index(option) + 2]
    args = [a for a in args if a not in ("-c", "-MD")] + ["-fsyntax-only", "-fmax-errors=50"]
    run = subprocess.run(args, cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], run.returncode, run.stderr


failed = 0
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    for name, code, errors in pool.map(check, units):
        target = re.sub(r"/Unity/.*", "", os.path.relpath(name, build))
        print("%-6s %s" % ("ok" if code == 0 else "FAILED", target), flush=True)
        if code != 0:
            failed += 1
            print(errors, flush=True)
sys.exit(1 if failed or not units else 0)
PY
exit "$names"
