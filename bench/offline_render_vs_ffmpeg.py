#!/usr/bin/env python3
"""Offline renders of one music file beside ffmpeg's 2-D visualisers.

Makes a 30 s music file, then runs, interleaved and each --runs times on the
same cores, a headless offline render of it by Zelmor to a YUV4MPEG2 file
and ffmpeg's `showwaves` and `showcqt` rendering the same file at the same
size and frame rate into the same kind of file. Prints every run's speed (a
multiple of real time), then min/median/max of each and the ratios of
Zelmor's speed to each peer's (medians, and min/max over the runs paired in
order).

Usage: bench/offline_render_vs_ffmpeg.py [--build DIR] [--music FILE] [--runs N]
           [--size WxH] [--cores LIST] [--out DIR]
Defaults: 640x480 on cores 12,13 ("2 cores"); the figures in the README also
use --size 1920x1080 with --cores 12,13 and --cores 4-11 ("8 cores").
Needs ffmpeg (scripts/install-deps.sh --bench).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

from live_window_bench import music_and_length, spread

FPS = 15


def run_timed(command, env=None):
    start = time.monotonic()
    result = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.monotonic() - start
    if result.returncode != 0:
        sys.exit(f"offline_render_vs_ffmpeg: {command[0]} failed: {result.stderr.decode(errors='replace')[-400:]}")
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    parser.add_argument("--music", help="a music file (default: a generated 30 s piece)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--size", default="640x480")
    parser.add_argument("--cores", default="12,13")
    parser.add_argument("--out", help="where the videos go (default: a temporary directory)")
    args = parser.parse_args()
    width, height = args.size.split("x")
    zelmor = os.path.join(args.build, "zelmor")
    with tempfile.TemporaryDirectory(prefix="offline-bench-") as scratch:
        out = args.out or scratch
        music, seconds_of_audio = music_and_length(args.music, scratch)
        video = os.path.join(out, "video.y4m")
        pin = ["taskset", "-c", args.cores]
        runs = {
            "zelmor": (pin + [zelmor, "--headless", "--fast", "--play", music, "-w", width, "-h", height,
                              "--record", video], dict(os.environ, SDL_AUDIODRIVER="dummy")),
            "showwaves": (pin + ["ffmpeg", "-v", "error", "-y", "-i", music, "-filter_complex",
                                 f"showwaves=s={width}x{height}:rate={FPS}:mode=line", "-pix_fmt", "yuv420p",
                                 "-f", "yuv4mpegpipe", video], None),
            "showcqt": (pin + ["ffmpeg", "-v", "error", "-y", "-i", music, "-filter_complex",
                               f"showcqt=s={width}x{height}:r={FPS}", "-pix_fmt", "yuv420p",
                               "-f", "yuv4mpegpipe", video], None),
        }
        speeds = {name: [] for name in runs}
        print(f"{seconds_of_audio:.1f} s of audio at {width}x{height}, {FPS} fps, cores {args.cores}")
        for run in range(args.runs):
            for name, (command, env) in runs.items():
                seconds = run_timed(command, env)
                speeds[name].append(seconds_of_audio / seconds)
                print(f"  run {run + 1} {name:10s} {seconds:6.2f} s  {speeds[name][-1]:6.1f}x real time")
                os.remove(video)
        print("speed (x real time): min / median / max")
        for name, values in speeds.items():
            print(f"  {name:10s} {spread(values)}")
        for peer in ("showwaves", "showcqt"):
            ratios = [z / p for z, p in zip(speeds["zelmor"], speeds[peer])]
            print(f"  zelmor / {peer:9s} median {statistics.median(speeds['zelmor']) / statistics.median(speeds[peer]):.2f}"
                  f"  (paired runs {min(ratios):.2f} / {statistics.median(ratios):.2f} / {max(ratios):.2f})")


if __name__ == "__main__":
    main()
