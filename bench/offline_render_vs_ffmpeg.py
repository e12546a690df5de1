#!/usr/bin/env python3
"""Offline renders of one music file beside ffmpeg's 2-D visualisers.

Runs, interleaved and each --runs times on the same cores, a headless
offline render of the music by Zelmor to a YUV4MPEG2 file and ffmpeg's
`showwaves` and `showcqt` rendering the same music at the same size into the
same kind of file. Every peer writes 15 frames a second of sound: showwaves
draws a whole number of samples per column, so its own rate misses 15 at
most widths (13.8 at 640, 11.5 at 1920), and an `fps=15` filter behind each
peer makes its frames exactly those of the sound. The frames each writes are
counted in its file, and a speed is the video seconds written per wall
second (frames / 15 / wall time). CPU is that of the whole process tree
(user + system of the command and every process it waited for: Zelmor's GL
worker processes).

Prints every run, then min/median/max of speed and CPU per frame of each,
and the ratios of Zelmor's speed to each peer's (runs paired in order).

Usage: bench/offline_render_vs_ffmpeg.py [--build DIR] [--music FILE] [--runs N]
           [--size WxH] [--cores LIST] [--out DIR] [--env NAME=VALUE ...] [--baseline DIR]
           [--baseline-env NAME=VALUE ...]
           [--no-showcqt]
--baseline runs another build's zelmor as one more peer in the same runs (--env is not
passed to it; --baseline-env is).
Defaults: 640x480 on cores 12,13 ("2 cores"), the output in a temporary
directory (--out /dev/shm keeps the disk out of it); --music defaults to a
generated 30 s piece.
Needs ffmpeg (scripts/install-deps.sh --bench).
"""
import argparse
import os
import statistics
import tempfile

from bench_common import FPS, music_and_length, run_measured, spread, y4m_frames

NAME = "offline_render_vs_ffmpeg"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    parser.add_argument("--music", help="a music file (default: a generated 30 s piece)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--size", default="640x480")
    parser.add_argument("--cores", default="12,13")
    parser.add_argument("--out", help="where the videos go (default: a temporary directory)")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for Zelmor's environment")
    parser.add_argument("--no-showcqt", action="store_true", help="leave showcqt out")
    parser.add_argument("--baseline", help="another build's directory, run as one more peer (before and after)")
    parser.add_argument("--baseline-env", action="append", default=[], help="NAME=VALUE for the baseline's environment")
    args = parser.parse_args()
    width, height = args.size.split("x")
    zelmor = os.path.join(args.build, "zelmor")
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    env.update(dict(e.split("=", 1) for e in args.env))
    with tempfile.TemporaryDirectory(prefix="offline-bench-") as scratch:
        out = args.out or scratch
        music, seconds_of_audio, what = music_and_length(args.music, scratch)
        video = os.path.join(out, f"offline-bench-{os.getpid()}.y4m")
        pin = ["taskset", "-c", args.cores]
        ffmpeg = pin + ["ffmpeg", "-v", "error", "-y", "-i", music, "-filter_complex"]
        tail = ["-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", video]
        runs = {
            "zelmor": (pin + [zelmor, "--headless", "--fast", "--play", music, "-w", width, "-h", height,
                              "--record", video], env),
            "showwaves": (ffmpeg + [f"showwaves=s={width}x{height}:rate={FPS}:mode=line,fps={FPS}"] + tail, None),
            "showcqt": (ffmpeg + [f"showcqt=s={width}x{height}:r={FPS},fps={FPS}"] + tail, None),
        }
        if args.no_showcqt:
            del runs["showcqt"]
        if args.baseline:
            command, _ = runs["zelmor"]
            base_env = dict(os.environ, SDL_AUDIODRIVER="dummy")
            base_env.update(dict(e.split("=", 1) for e in args.baseline_env))
            runs["baseline"] = ([os.path.join(args.baseline, "zelmor") if c == zelmor else c for c in command], base_env)
        results = {name: [] for name in runs}
        extra = f", Zelmor with {' '.join(args.env)}" if args.env else ""
        print(f"music: {what}, {seconds_of_audio:.1f} s; {width}x{height} y4m at {FPS} fps, "
              f"cores {args.cores}{extra}")
        try:
            for run in range(args.runs):
                for name, (command, run_env) in runs.items():
                    m = run_measured(NAME, command, run_env)
                    frames = y4m_frames(video)
                    os.remove(video)
                    speed = frames / FPS / m.wall
                    per_frame = 1000 * m.cpu / frames
                    results[name].append((speed, per_frame, frames))
                    print(f"  run {run + 1} {name:10s} {frames:5d} frames in {m.wall:6.2f} s: {speed:6.2f}x real time,"
                          f" CPU {m.cpu:6.2f} s, {per_frame:6.2f} ms a frame", flush=True)
        finally:
            if os.path.exists(video):
                os.remove(video)
    print(f"{'':12s}{'speed, x real time':>24s}   {'CPU per frame, ms':>23s}   frames")
    print(f"{'':12s}{'min  median     max':>24s}   {'min  median     max':>23s}")
    for name, values in results.items():
        print(f"  {name:10s}{spread([v[0] for v in values])}   {spread([v[1] for v in values])}"
              f"   {'/'.join(sorted({str(v[2]) for v in values}))}")
    for peer in runs:
        if peer == "zelmor":
            continue
        ratios = [z[0] / p[0] for z, p in zip(results["zelmor"], results[peer])]
        cpu = [z[1] / p[1] for z, p in zip(results["zelmor"], results[peer])]
        print(f"  zelmor / {peer:9s} speed {spread(ratios)}   CPU per frame {spread(cpu)}  (paired runs)")
    medians = statistics.median(v[0] for v in results["zelmor"])
    print(f"  zelmor median speed {medians:.2f}x")


if __name__ == "__main__":
    main()
