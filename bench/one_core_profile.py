#!/usr/bin/env python3
"""Where one offline frame's time goes on one core.

Renders a 30 s music file headless in virtual time to a YUV4MPEG2 file on
one core (LP_NUM_THREADS=0 ZELMOR_GL_WORKERS=0 taskset -c CORE): first
--runs times plainly for the CPU time per frame (min/median/max), then once
under `perf record` with call graphs, and prints each part's share of the
samples:

  rasterising       llvmpipe drawing the binned triangles (under glFinish)
  Mesa front end    state, vertex shading, clipping, setup and binning (the
                    draws and every other GL call)
  read-back         glReadPixels into the bitmap
  y4m conversion    the recorder's conversion of the frame
  write             the recorder's writer thread (the file writes)
  soft renderer     the GL library's own renderer (ZELMOR_RENDERER=soft)
  our code          the program, the GL library's own code, the blit
  start-up          process start, EGL and shader compilation (once a run)

llvmpipe's compiled shaders cannot be unwound; their samples are counted in
the GL call that ran just before them (a few points of error at the
boundaries). Mesa's libraries carry no symbols here, so the parts are told
apart by the call of ours they run under.

Usage: bench/one_core_profile.py [--build DIR] [--size WxH] [--core N] [--runs N] [--music FILE]
           [--out DIR] [--env NAME=VALUE ...]
The README's figures use --out /dev/shm (the write then costs no disk).
Needs perf (linux-perf) and ffmpeg (scripts/install-deps.sh --bench).
"""
import argparse
import collections
import os
import re
import resource
import statistics
import subprocess
import tempfile

from bench_common import music_and_length, spread, y4m_frames

MESA_PARTS = ("rasterising", "Mesa front end", "read-back")
CONVERSION = ("lumaRow", "chromaOf", "convertToPlanar", "convertRows", "convertJob", "pictureRow", "rgbRow")
START_UP = ("glAttachBitMap", "glCreateContext", "loadLogoTexture", "tinygl::createContext",
            "platform::RecordingFile::create", "platform::tinyglCanStart", "initialiseOn")


def call_sites(binary):
    """Return address in the binary -> the function called there."""
    sites = {}
    lines = subprocess.run(["objdump", "-d", "-C", "--no-show-raw-insn", binary],
                           capture_output=True, text=True, check=True).stdout.splitlines()
    for i, line in enumerate(lines[:-1]):
        m = re.match(r"\s*([0-9a-f]+):\s+call\s+[0-9a-f]+ <(.*)>", line)
        n = re.match(r"\s*([0-9a-f]+):", lines[i + 1])
        if m and n:
            sites[int(n.group(1), 16)] = m.group(2)
    return sites


def part_of(chain, sites):
    """The part a sample belongs to; None for code that cannot be unwound."""
    ours = [f for f in chain if f[2].endswith("/zelmor")]
    leaf_dso = chain[0][2]
    if not ours:
        if "perf-" in leaf_dso or "[JIT]" in leaf_dso or leaf_dso == "[unknown]":
            return None
        return "start-up" if "ld-linux" in leaf_dso or "libLLVM" in leaf_dso else "other"
    names = [f[1] for f in ours]
    if any(any(c in n for c in CONVERSION) for n in names):
        return "y4m conversion"
    if any("FrameQueue::run" in n or "RecordingFile::write" in n for n in names):
        return "write"
    if any(n.startswith(START_UP) or "initialiseOn" in n for n in names):
        return "start-up"
    if any("player::" in n or "Player" in n for n in names):
        return "sound source"
    if any("tinygl::soft::" in n for n in names):
        return "soft renderer"
    if leaf_dso.endswith("/zelmor") or leaf_dso == "inlined":
        return "our code"
    # Mesa's entries are reached through the GL library's own (which load
    # Mesa on first use).
    if ours[0][1] == "glFinish":
        return "rasterising"
    if ours[0][1] == "glReadPixels":
        return "read-back"
    # perf gives each caller's address one byte into its call instruction.
    callee = sites.get(ours[0][0] + 1, "")
    if ours[0][1].startswith("glFinishFrame"):
        if callee.startswith("glFinish@"):
            return "rasterising"
        if callee.startswith("glReadPixels"):
            return "read-back"
    if callee.startswith(("memcpy", "memmove", "memset")):
        return "our code"
    if "libLLVM" in leaf_dso:
        return "start-up"
    if callee.startswith("gl") or "swrast" in leaf_dso or "libGL" in leaf_dso:
        return "Mesa front end"
    return "other"


def shares(binary, data):
    sites = call_sites(binary)
    script = subprocess.run(["perf", "script", "-i", data, "-F", "tid,period,ip,sym,dso"],
                            capture_output=True, text=True, check=True).stdout
    totals = collections.Counter()
    last = {}
    sample, chain = None, []

    def finish():
        if sample is None:
            return
        tid, period = sample
        part = part_of(chain, sites) if chain else None
        if part is None:
            part = last.get(tid, "other")
        elif part in MESA_PARTS:
            last[tid] = part
        totals[part] += period

    for line in script.splitlines():
        if not line.strip():
            finish()
            sample, chain = None, []
            continue
        head = re.match(r"\s*(\d+)\s+(\d+)\s*$", line)
        if head:
            finish()
            sample, chain = (int(head.group(1)), int(head.group(2))), []
            continue
        frame = re.match(r"\s*([0-9a-f]+)\s+(.*?)\s+\((.*)\)\s*$", line)
        if frame and sample is not None:
            chain.append((int(frame.group(1), 16), re.sub(r"\+0x[0-9a-f]+$", "", frame.group(2)), frame.group(3)))
    finish()
    return totals


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    parser.add_argument("--size", default="640x480")
    parser.add_argument("--core", default="11")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--music", help="a music file (default: a generated 30 s piece)")
    parser.add_argument("--out", help="where the video goes (default: a temporary directory)")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for Zelmor's environment")
    args = parser.parse_args()
    width, height = args.size.split("x")
    zelmor = os.path.abspath(os.path.join(args.build, "zelmor"))
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", LP_NUM_THREADS="0", ZELMOR_GL_WORKERS="0")
    env.update(dict(e.split("=", 1) for e in args.env))
    with tempfile.TemporaryDirectory(prefix="one-core-") as scratch:
        music, seconds, what = music_and_length(args.music, scratch)
        video = os.path.join(args.out or scratch, "video.y4m")
        render = [zelmor, "--headless", "--fast", "--play", music, "-w", width, "-h", height, "--record", video]
        cpu = []
        for _ in range(args.runs):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            subprocess.run(["taskset", "-c", args.core] + render, env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            used = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
            frames = y4m_frames(video)
            cpu.append(1000 * used / frames)
        data = os.path.join(scratch, "perf.data")
        subprocess.run(["taskset", "-c", args.core, "perf", "record", "-q", "--call-graph", "dwarf,8192",
                        "-F", "2000", "-o", data] + render, env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        totals = shares(zelmor, data)
        os.remove(video)
    median = statistics.median(cpu)
    print(f"music: {what}; {args.size}, one core ({args.core}), {frames} frames: CPU per frame "
          f"(min median max) {spread(cpu)} ms")
    total = sum(totals.values())
    for part, period in totals.most_common():
        share = period / total
        print(f"  {100 * share:5.1f} %  {median * share:6.2f} ms  {part}")


if __name__ == "__main__":
    main()
