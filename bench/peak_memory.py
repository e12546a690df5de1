#!/usr/bin/env python3
"""The peak memory of a large offline render, its whole process tree.

Runs `zelmor --headless --fast --demo --frames N -w W -h H` (without a
recording, and into a y4m stream on standard output that goes to /dev/null)
--runs times on the given cores and samples, every 20 ms, the proportional
set size (PSS: shared pages split between the processes that map them, so
the frames shared with the GL worker processes count once) of every process
in the tree, and their resident sizes. Prints each run's peak of the sum of
PSS, the peak of the sum of resident sizes and the largest peak of one
process (its VmHWM), then min/median/max of each.

Usage: bench/peak_memory.py [--build DIR] [--size WxH] [--frames N] [--runs N] [--cores LIST]
           [--env NAME=VALUE ...]
Defaults: 8192x8192, 30 frames, 3 runs, every core this script may use.
"""
import argparse
import os
import subprocess
import threading
import time

from bench_common import die, process_tree, resident_kib, spread

NAME = "peak_memory"


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        pass
    return 0


def run(command, env):
    proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    errors = []
    reader = threading.Thread(target=lambda: errors.append(proc.stderr.read()), daemon=True)
    reader.start()
    peak_pss = peak_rss = peak_one = 0
    processes = 0
    while proc.poll() is None:
        tree = process_tree(proc.pid)
        processes = max(processes, len(tree))
        peak_pss = max(peak_pss, sum(pss_kib(p) for p in tree))
        peak_rss = max(peak_rss, sum(resident_kib(p) for p in tree))
        peak_one = max(peak_one, max(resident_kib(p, "VmHWM:") for p in tree))
        time.sleep(0.02)
    reader.join()
    if proc.returncode != 0:
        die(NAME, f"the render failed ({proc.returncode}): {errors[0].decode(errors='replace')[-600:]}")
    return peak_pss / 1024, peak_rss / 1024, peak_one / 1024, processes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    parser.add_argument("--size", default="8192x8192")
    parser.add_argument("--frames", type=int, default=30)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cores", default=None)
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for Zelmor's environment")
    args = parser.parse_args()
    width, height = args.size.split("x")
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="offscreen")
    env.update(dict(e.split("=", 1) for e in args.env))
    cores = args.cores or ",".join(map(str, sorted(os.sched_getaffinity(0))))
    base = ["taskset", "-c", cores, os.path.join(args.build, "zelmor"), "--headless", "--fast", "--demo",
            "--frames", str(args.frames), "-w", width, "-h", height]
    kinds = {"no recording": base, "y4m to /dev/null": base + ["--record", "-"]}
    results = {k: [] for k in kinds}
    print(f"{args.size}, {args.frames} frames of the demo, cores {cores}"
          + (f", Zelmor with {' '.join(args.env)}" if args.env else ""))
    for r in range(args.runs):
        for kind, command in kinds.items():
            got = run(command, env)
            results[kind].append(got)
            print(f"  run {r + 1} {kind:17s} peak PSS {got[0]:7.0f} MiB, resident {got[1]:7.0f} MiB, "
                  f"largest process {got[2]:7.0f} MiB, {got[3]} processes", flush=True)
    print(f"{'':20s}{'min  median     max (MiB)':>27s}")
    for kind, values in results.items():
        print(f"  {kind}")
        print(f"    peak PSS, tree    {spread([v[0] for v in values], 8, 0)}")
        print(f"    peak resident     {spread([v[1] for v in values], 8, 0)}")
        print(f"    largest process   {spread([v[2] for v in values], 8, 0)}")


if __name__ == "__main__":
    main()
