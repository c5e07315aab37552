#!/usr/bin/env bash
# Compiles one translation unit of every product library and program (its largest source file) in
# a -DKM_SANITIZE=ON build folder (AddressSanitizer and UndefinedBehaviorSanitizer), warnings as
# errors. The sanitizers' instrumentation changes what the compiler accepts (a member pointer
# compared in a constant expression is refused under -fsanitize=null), so a construct that breaks
# the sanitizer build fails here in minutes, where a whole sanitizer build takes too long to run on
# every change (one file a target would not pay for its precompiled header or a batch, so neither is made). The
# folder keeps what it built, so a second run compiles only what changed.
# Usage: check-sanitizer-compile.sh [build folder, default ./build-sanitize-check]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-sanitize-check}"
if [ ! -f "$build/build.ninja" ]; then
  mkdir -p "$build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_WERROR=ON -DKM_SANITIZE=ON -DKM_PRECOMPILED_HEADERS=OFF -DKM_UNITY_BUILD=OFF \
    -DKM_BUILD_TESTS=OFF -DKM_BUILD_BENCH=OFF >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
fi
# A folder kept from an earlier run is configured again first if the tree's CMake files changed.
ninja -C "$build" build.ninja >/dev/null
# The object file of each product target's largest source, as the build names it.
mapfile -t objects < <(python3 - "$root" "$build" <<'EOF'
import json, os, re, shlex, sys

root, build = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
commands = os.path.join(build, "compile_commands.json")
chosen = {}  # target: (size, object)
for entry in json.load(open(commands)):
    source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    relative = os.path.relpath(source, root)
    # Generated sources (moc, embedded pictures) are the build folder's, which may lie inside the
    # tree; tests, benchmarks and fuzz targets are not the product.
    generated = os.path.commonpath([source, build]) == build
    if generated or relative.startswith(("..", "tests/", "bench/", "fuzz/")) or not source.endswith(".cpp"):
        continue
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    target = re.search(r"CMakeFiles/([^/]+)\.dir/", entry.get("output", " ".join(args)))
    if target and "-fsanitize=address,undefined" in args:
        size = os.path.getsize(source)
        if target.group(1) not in chosen or size > chosen[target.group(1)][0]:
            chosen[target.group(1)] = (size, args[args.index("-o") + 1])
if not chosen:
    sys.exit("check-sanitizer-compile: no product sources built with the sanitizers in " + commands)
for target in sorted(chosen):
    print(chosen[target][1])
EOF
)
[ ${#objects[@]} -gt 0 ] || exit 1
# Only the generated headers are made first: asking the build for the objects themselves would
# build every library the targets link (their order-only dependencies), a whole build on a cold
# cache. Each chosen unit then compiles with its own command from compile_commands.json.
mapfile -t headers < <(ninja -C "$build" -t targets all | sed -n 's|^\(generated/[^:]*\.h\): .*|\1|p')
[ ${#headers[@]} -eq 0 ] || ninja -C "$build" "${headers[@]}" >/dev/null
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
echo "check-sanitizer-compile: ${#objects[@]} translation units in $build, $jobs at a time"
python3 - "$build" "$jobs" "${objects[@]}" <<'EOF'
import concurrent.futures, json, os, shlex, shutil, subprocess, sys

build, jobs, wanted = sys.argv[1], int(sys.argv[2]), set(sys.argv[3:])
# The compile commands leave out the build's compiler launcher: ccache is put back when present.
launcher = [shutil.which("ccache")] if shutil.which("ccache") else []
units = []
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    if "-o" in args and args[args.index("-o") + 1] in wanted:
        units.append(dict(entry, args=launcher + args, output=args[args.index("-o") + 1]))


def compile_unit(entry):
    os.makedirs(os.path.join(entry["directory"], os.path.dirname(entry["output"])), exist_ok=True)
    run = subprocess.run(entry["args"], cwd=entry["directory"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True)
    return run.returncode, run.stdout


failed = 0
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    for entry, (code, output) in zip(units, pool.map(compile_unit, units)):
        print("%-6s %s" % ("ok" if code == 0 else "FAILED", os.path.relpath(entry["file"], entry["directory"])),
              flush=True)
        if code != 0:
            print(output, flush=True)
            failed += 1
sys.exit(1 if failed or len(units) != len(wanted) else 0)
EOF
