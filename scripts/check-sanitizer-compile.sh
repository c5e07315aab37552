#!/usr/bin/env bash
# Compiles one translation unit of every product library and program (its largest source file)
# with AddressSanitizer and UndefinedBehaviorSanitizer, as -DKM_SANITIZE=ON builds it, from the
# compile commands of a configured plain build. The sanitizers' instrumentation changes what the
# compiler accepts (a member pointer compared in a constant expression is refused under
# -fsanitize=null), so a construct that breaks the sanitizer build fails here in a minute, where
# a whole sanitizer build would take too long for every change.
# Usage: check-sanitizer-compile.sh [build folder, default ./build]; KM_CHECK_JOBS=n compiles at
# most n at a time (default: the processors).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
exec python3 - "$root" "$build/compile_commands.json" "${KM_CHECK_JOBS:-$(nproc)}" <<'EOF'
import concurrent.futures, json, os, re, shlex, subprocess, sys, tempfile

root, commands, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
flags = ["-fsanitize=address,undefined", "-fno-sanitize-recover=undefined", "-fno-omit-frame-pointer"]
if not os.path.isfile(commands):
    sys.exit("check-sanitizer-compile: no " + commands + " (configure the build first)")

chosen = {}  # target: (size, source, directory, arguments)
for entry in json.load(open(commands)):
    source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    relative = os.path.relpath(source, root)
    # Generated sources (moc) are the build folder's; tests, benchmarks and fuzz targets are not
    # the product.
    if relative.startswith(("..", "tests/", "bench/", "fuzz/")) or not source.endswith(".cpp"):
        continue
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    target = re.search(r"CMakeFiles/([^/]+)\.dir/", " ".join(args))
    if not target:
        continue
    if any(a.startswith("-fsanitize") for a in args):
        sys.exit("check-sanitizer-compile: " + commands + " is a sanitizer build's already")
    size = os.path.getsize(source)
    name = target.group(1)
    if name not in chosen or size > chosen[name][0]:
        chosen[name] = (size, relative, entry["directory"], args)
if not chosen:
    sys.exit("check-sanitizer-compile: no product sources in " + commands)


def compile_one(scratch, name, directory, args):
    # The object goes to the scratch folder, never over the build's own.
    command, skip = [], False
    for a in args:
        if skip or a == "-o":
            skip = not skip
            continue
        command.append(a)
    command[1:1] = flags
    command += ["-o", os.path.join(scratch, name + ".o")]
    run = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return run.returncode, run.stdout


print("check-sanitizer-compile: %d translation units, %d at a time" % (len(chosen), jobs), flush=True)
failed = []
with tempfile.TemporaryDirectory() as scratch, concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    runs = {name: pool.submit(compile_one, scratch, name, directory, args)
            for name, (_, relative, directory, args) in sorted(chosen.items())}
    for name, run in runs.items():
        code, output = run.result()
        print("%-6s %s (%s)" % ("ok" if code == 0 else "FAILED", name, chosen[name][1]), flush=True)
        if code != 0:
            print(output, flush=True)
            failed.append(name)
sys.exit(1 if failed else 0)
EOF
