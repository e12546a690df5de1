#!/usr/bin/env python3
"""An offline render into an mp4 file beside ffmpeg encoding the same frames.

Zelmor renders the music once into a YUV4MPEG2 file (the frames). Then, on
the same cores, interleaved and each --runs times:

  zelmor mp4       `zelmor --fast --play MUSIC --record out.mp4`: drawing,
                   conversion and encoding (H.264 and AAC)
  ffmpeg           ffmpeg encoding those very frames from the y4m file and
                   the music into an mp4 file with the settings Zelmor uses
                   (libx264 preset medium, CRF 20, a key frame every 10 s,
                   limited-range yuv420p with the same tags, AAC 192 kb/s,
                   fragments of a second), at its own choice of threads
  ffmpeg 1 thread  the same with `-threads 1`
  zelmor y4m       the render into y4m alone, for scale

A speed is the video seconds written per wall second (the frames each file
holds, counted by ffprobe after the run, over 15); CPU is that of the whole
process tree, per frame. Prints every run, then min/median/max of each and
the ratios of Zelmor's mp4 speed to each ffmpeg's (runs paired in order).

Usage: bench/video_file_bench.py [--build DIR] [--music FILE] [--runs N] [--size WxH]
           [--cores LIST] [--out DIR] [--env NAME=VALUE ...] [--baseline DIR]
           [--baseline-env NAME=VALUE ...]
--baseline runs another build's zelmor into mp4 as one more peer in the same runs (--env is
not passed to it; --baseline-env is).
Defaults: 640x480 on cores 12,13, a generated 30 s piece, files in a
temporary directory (--out /dev/shm keeps the disk out of it).
Needs ffmpeg (scripts/install-deps.sh --bench).
"""
import argparse
import os
import subprocess
import tempfile

from bench_common import FPS, music_and_length, run_measured, spread, y4m_frames

NAME = "video_file_bench"


def mp4_frames(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                          "stream=nb_read_packets", "-of", "csv=p=0", path], capture_output=True, text=True, check=True)
    return int(out.stdout.strip())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    parser.add_argument("--music", help="a music file (default: a generated 30 s piece)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--size", default="640x480")
    parser.add_argument("--cores", default="12,13")
    parser.add_argument("--out", help="where the files go (default: a temporary directory)")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for Zelmor's environment")
    parser.add_argument("--baseline", help="another build's directory, run as one more peer (before and after)")
    parser.add_argument("--baseline-env", action="append", default=[], help="NAME=VALUE for the baseline's environment")
    args = parser.parse_args()
    width, height = args.size.split("x")
    zelmor = os.path.join(args.build, "zelmor")
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="offscreen")
    env.update(dict(e.split("=", 1) for e in args.env))
    pin = ["taskset", "-c", args.cores]
    with tempfile.TemporaryDirectory(prefix="video-bench-") as scratch:
        out = args.out or scratch
        base = os.path.join(out, f"video-bench-{os.getpid()}")
        music, seconds, what = music_and_length(args.music, scratch)
        render = pin + [zelmor, "--headless", "--fast", "--play", music, "-w", width, "-h", height, "--record"]
        frames_y4m = base + "-frames.y4m"
        run_measured(NAME, render + [frames_y4m], env)
        hd = int(height) >= 720
        matrix = "bt709" if hd else "bt601"
        ffmpeg = pin + ["ffmpeg", "-v", "error", "-y", "-i", frames_y4m, "-i", music, "-map", "0:v", "-map", "1:a",
                        "-vf", f"scale=out_range=tv:out_color_matrix={matrix}:flags=bilinear+accurate_rnd",
                        "-c:v", "libx264", "-preset", "medium", "-crf", "20", "-g", str(10 * FPS),
                        "-pix_fmt", "yuv420p", "-color_range", "tv", "-colorspace", "bt709" if hd else "smpte170m",
                        "-color_primaries", "bt709", "-color_trc", "bt709", "-c:a", "aac", "-b:a", "192k",
                        "-movflags", "+empty_moov+delay_moov+default_base_moof", "-frag_duration", "1000000"]
        mp4 = base + ".mp4"
        y4m = base + ".y4m"
        runs = {
            "zelmor mp4": (render + [mp4], env, mp4),
            "ffmpeg": (ffmpeg + [mp4], None, mp4),
            "ffmpeg 1 thread": (ffmpeg + ["-threads", "1", mp4], None, mp4),
            "zelmor y4m": (render + [y4m], env, y4m),
        }
        if args.baseline:
            before = [os.path.join(args.baseline, "zelmor") if c == zelmor else c for c in render]
            base_env = dict(os.environ, SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="offscreen")
            base_env.update(dict(e.split("=", 1) for e in args.baseline_env))
            runs["baseline mp4"] = (before + [mp4], base_env, mp4)
        results = {name: [] for name in runs}
        extra = f", Zelmor with {' '.join(args.env)}" if args.env else ""
        print(f"music: {what}, {seconds:.1f} s; {width}x{height} at {FPS} fps, cores {args.cores}{extra}")
        try:
            for run in range(args.runs):
                for name, (command, run_env, path) in runs.items():
                    m = run_measured(NAME, command, run_env)
                    frames = y4m_frames(path) if path.endswith(".y4m") else mp4_frames(path)
                    os.remove(path)
                    speed = frames / FPS / m.wall
                    results[name].append((speed, 1000 * m.cpu / frames, frames))
                    print(f"  run {run + 1} {name:16s} {frames:5d} frames in {m.wall:6.2f} s: {speed:6.2f}x real "
                          f"time, CPU {m.cpu:6.2f} s, {1000 * m.cpu / frames:6.2f} ms a frame", flush=True)
        finally:
            for path in (mp4, y4m, frames_y4m):
                if os.path.exists(path):
                    os.remove(path)
    print(f"{'':18s}{'speed, x real time':>24s}   {'CPU per frame, ms':>23s}   frames")
    print(f"{'':18s}{'min  median     max':>24s}   {'min  median     max':>23s}")
    for name, values in results.items():
        print(f"  {name:16s}{spread([v[0] for v in values])}   {spread([v[1] for v in values])}"
              f"   {'/'.join(sorted({str(v[2]) for v in values}))}")
    for peer in [p for p in results if p.startswith(("ffmpeg", "baseline"))]:
        ratios = [z[0] / p[0] for z, p in zip(results["zelmor mp4"], results[peer])]
        print(f"  zelmor mp4 / {peer:15s} speed {spread(ratios)}  (paired runs)")


if __name__ == "__main__":
    main()
