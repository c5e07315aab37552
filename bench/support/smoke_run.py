#!/usr/bin/env python3
"""Runs a benchmark program once at its smallest size: a smoke run that fails when a benchmark
cannot run, with no time judged.

Usage: smoke_run.py <benchmark program>. Of each benchmark (a name without its arguments) the
instance with the smallest arguments runs, one iteration where the benchmark does not fix its
own count. The program sees KM_BENCH_SMOKE=1, by which benchmarks that run for a fixed time or
on a fixed large set shrink them (bench/support/BenchSmoke.h).
"""
import json
import os
import re
import subprocess
import sys

# Name parts that are settings of a run rather than its size.
SETTINGS = re.compile(r"^(real_time|manual_time|process_time|min_time:.*|iterations:\d+|repeats:\d+)$")
NUMBER = re.compile(r"^(?:[A-Za-z_]\w*:)?(-?\d+)$")


def family_and_size(name):
    family, size = [], []
    for part in name.split("/"):
        if SETTINGS.match(part):
            continue
        number = NUMBER.match(part)
        if number and (family or size):
            size.append(int(number.group(1)))
            family.append(part.split(":")[0] if ":" in part else "#")
        else:
            family.append(part)
    return "/".join(family), size


def main(program):
    env = dict(os.environ, KM_BENCH_SMOKE="1")
    listed = subprocess.run([program, "--benchmark_list_tests=true"], env=env, capture_output=True, text=True,
                            timeout=120)
    if listed.returncode != 0:
        sys.stdout.write(listed.stdout + listed.stderr)
        return f"{program} could not list its benchmarks"
    smallest = {}
    for name in filter(None, listed.stdout.splitlines()):
        family, size = family_and_size(name)
        if family not in smallest or size < smallest[family][0]:
            smallest[family] = (size, name)
    if not smallest:
        return f"{program} has no benchmarks"
    chosen = "|".join(re.escape(name) for _, name in smallest.values())
    print(f"{len(smallest)} benchmarks at their smallest size", flush=True)
    report = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"smoke-{os.getpid()}.json")
    try:
        run = subprocess.run([program, f"--benchmark_filter=^({chosen})$", "--benchmark_min_time=0",
                              "--benchmark_repetitions=1", f"--benchmark_out={report}",
                              "--benchmark_out_format=json"], env=env)
        if run.returncode != 0:
            return f"{program} ended with status {run.returncode}"
        with open(report, encoding="utf-8") as results:
            runs = json.load(results).get("benchmarks", [])
    finally:
        if os.path.exists(report):
            os.remove(report)
    # A benchmark that gives up reports an error and the program still ends well.
    failed = [f"{r['name']}: {r.get('error_message', '')}" for r in runs if r.get("error_occurred")]
    ran = {r.get("run_name", r["name"]) for r in runs}
    missing = [name for _, name in smallest.values() if name not in ran]
    if failed or missing:
        return "\n".join(["benchmarks that could not run:"] + failed + [f"{m}: no result" for m in missing])
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
