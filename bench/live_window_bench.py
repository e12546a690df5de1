#!/usr/bin/env python3
"""The live 640x480 window with music beside cava, on the same cores.

Starts a private X server (Xvfb, which picks its own display through
-displayfd) and a private PulseAudio daemon with a null sink, then runs, one
after the other and interleaved, on the same cores (taskset -c):

  zelmor        `zelmor --play MUSIC` in its 640x480 window, playing the music
                into the sound server
  cava raw      cava at its 60 fps, reading the sound server's monitor of the
                null sink while `paplay MUSIC` plays into it, its bars as text
                into a FIFO this script reads
  cava xterm    the same cava drawing in an xterm of 100x36 cells (6x13 font,
                600x468 pixels)

After a warm-up it measures each for a fixed time from /proc: the CPU of the
whole process tree (every thread of every process under the one started:
zelmor; cava; xterm and cava), and over the same time the CPU of the X server
and of the sound server, and of paplay where it plays for cava; the wake-ups
(voluntary context switches) of the tree's threads; the resident memory of
the tree; and the frames drawn: for windows the bursts of drawing the X
server reports (XDamage on the root window; a burst is drawing with no gap
of 4 ms), for cava raw the frames it writes into the FIFO.

Prints each run, then min/median/max of each figure, and the ratios of
Zelmor's CPU to each cava's, once for the trees alone and once with the X
and sound servers' share (and paplay's for cava) added.

Usage: bench/live_window_bench.py [--build DIR] [--music FILE] [--runs N] [--perf]
                                  [--seconds S] [--warmup S] [--core C] [--env NAME=VALUE ...]
                                  [--baseline DIR] [--baseline-env NAME=VALUE ...]
--baseline runs another build's zelmor as one more peer in the same runs (--env is not
passed to it; --baseline-env is).
Needs Xvfb, pulseaudio, paplay, ffmpeg, cava, xterm and libXdamage
(scripts/install-deps.sh --bench).
"""
import argparse
import ctypes
import os
import select
import shutil
import signal
import statistics
import subprocess
import tempfile
import threading
import time

from bench_common import FPS, TreeSample, cores, die as die_as, music_and_length, process_tree, resident_kib, spread

CAVA_FPS = 60
BURST_GAP = 0.004  # seconds without drawing that end a frame's burst of drawing


def die(message):
    die_as("live_window_bench", message)


class Xvfb:
    def __init__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"], pass_fds=[write],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.proc.kill()
            die("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class Pulse:
    def __init__(self, directory):
        self.env = dict(os.environ, PULSE_SERVER="unix:" + os.path.join(directory, "native"),
                        PULSE_RUNTIME_PATH=directory, PULSE_STATE_PATH=directory, HOME=directory)
        self.proc = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no", "--disable-shm=yes",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + os.path.join(directory, "native"),
             "--load=module-null-sink sink_name=bench_null rate=44100"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(50):
            if subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.1)
        else:
            self.stop()
            die("pulseaudio did not start")
        subprocess.run(["pactl", "set-default-sink", "bench_null"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class DamageCounter:
    """Records when the X server reports drawing on the screen (XDamage on
    the root window, one report each time the damage goes from none to
    some; the report is taken away at once, so the next drawing reports
    again)."""

    def __init__(self, display):
        x11 = ctypes.CDLL("libX11.so.6")
        damage = ctypes.CDLL("libXdamage.so.1")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x11.XPending.argtypes = [ctypes.c_void_p]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                 ctypes.POINTER(ctypes.c_int)]
        damage.XDamageCreate.restype = ctypes.c_ulong
        damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        damage.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
        self.x11, self.damage = x11, damage
        self.dpy = x11.XOpenDisplay(display.encode())
        if not self.dpy:
            die(f"cannot open the display {display}")
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not damage.XDamageQueryExtension(self.dpy, ctypes.byref(event_base), ctypes.byref(error_base)):
            die("the X server has no DAMAGE extension")
        self.notify = event_base.value  # XDamageNotify is the extension's first event
        report_non_empty = 3
        self.handle = damage.XDamageCreate(self.dpy, x11.XDefaultRootWindow(self.dpy), report_non_empty)
        x11.XFlush(self.dpy)
        self.times = []
        self.lock = threading.Lock()
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        event = ctypes.create_string_buffer(192)  # sizeof(XEvent)
        fd = self.x11.XConnectionNumber(self.dpy)
        while self.running:
            if not self.x11.XPending(self.dpy):
                select.select([fd], [], [], 0.1)
                continue
            self.x11.XNextEvent(self.dpy, event)
            if ctypes.c_int.from_buffer(event).value == self.notify:
                now = time.monotonic()
                self.damage.XDamageSubtract(self.dpy, self.handle, 0, 0)
                self.x11.XFlush(self.dpy)
                with self.lock:
                    self.times.append(now)

    def frames(self, start, end):
        """The bursts of drawing that began between `start` and `end`."""
        with self.lock:
            times = [t for t in self.times if start - 1 <= t <= end]
        bursts, last = 0, None
        for t in times:
            if (last is None or t - last > BURST_GAP) and t >= start:
                bursts += 1
            last = t
        return bursts

    def stop(self):
        self.running = False
        self.thread.join()
        self.x11.XCloseDisplay(self.dpy)


class FifoFrames:
    """Counts the frames (lines) cava writes as text into a FIFO."""

    def __init__(self, path):
        self.path = path
        self.times = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        with open(self.path, "rb", buffering=0) as fifo:
            while True:
                chunk = fifo.read(65536)
                if not chunk:
                    return
                now = time.monotonic()
                with self.lock:
                    self.times.extend([now] * chunk.count(b"\n"))

    def frames(self, start, end):
        with self.lock:
            return sum(1 for t in self.times if start <= t <= end)


class Peer:
    """One measured run: the process tree started, the processes measured
    beside it, and how its frames are counted."""

    def __init__(self, proc, servers, count_frames, player=None):
        self.proc, self.servers, self.count_frames, self.player = proc, servers, count_frames, player


def measure(peer, warmup, seconds):
    time.sleep(warmup)
    for p in (peer.proc, peer.player):
        if p is not None and p.poll() is not None:
            die(f"{p.args[0]} ended early (exit code {p.returncode})")
    roots = {"tree": [peer.proc.pid], "x": [peer.servers["x"]], "sound": [peer.servers["sound"]],
             "player": [peer.player.pid] if peer.player else []}
    before = {k: TreeSample(v) for k, v in roots.items()}
    time.sleep(seconds)
    after = {k: TreeSample(v) for k, v in roots.items()}
    if peer.proc.poll() is not None:
        die(f"{peer.proc.args[0]} ended early (exit code {peer.proc.returncode})")
    wall = after["tree"].time - before["tree"].time
    frames = peer.count_frames(before["tree"].time, after["tree"].time)
    cpu = {k: 100.0 * after[k].cpu_since(before[k]) / wall for k in roots}
    wakeups = after["tree"].wakeups_since(before["tree"])
    rss = sum(resident_kib(pid) for pid in process_tree(peer.proc.pid)) / 1024.0
    return {"cpu": cpu, "frames": frames, "fps": frames / wall,
            "wakeups": sum(wakeups.values()) / max(frames, 1),
            "threads": {name: n / max(frames, 1) for name, n in wakeups.items()}, "rss": rss}


def stop(proc):
    if proc is not None and proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def zelmor_command(args, music, build=None):
    return ["taskset", "-c", args.core, os.path.join(build or args.build, "zelmor"), "--play", music]


def run_zelmor(args, env, music, servers, damage, build=None):
    proc = subprocess.Popen(zelmor_command(args, music, build), env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        return measure(Peer(proc, servers, damage.frames), args.warmup, args.seconds)
    finally:
        stop(proc)


def profile_zelmor(args, env, music, directory):
    """One more run under perf (not counted in the figures); prints its top entries."""
    proc = subprocess.Popen(zelmor_command(args, music), env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    data = os.path.join(directory, "perf.data")
    try:
        time.sleep(args.warmup)
        subprocess.run(["perf", "record", "-q", "-g", "-o", data, "-p", str(proc.pid), "--",
                        "sleep", str(args.seconds)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        stop(proc)
    for sort in ("dso", "dso,sym"):
        report = subprocess.run(["perf", "report", "-i", data, "--no-children", "--stdio", "-g", "none",
                                 "--percent-limit", "1.5", "--sort", sort],
                                capture_output=True, text=True).stdout
        print(f"\nperf, one more run of zelmor, self time by {sort} (entries of 1.5 % and more):")
        print("\n".join(line for line in report.splitlines() if line.strip() and not line.startswith("#")))


def cava_config(directory, output):
    path = os.path.join(directory, f"cava-{'raw' if output else 'xterm'}.conf")
    with open(path, "w") as f:
        f.write("[general]\nframerate = 60\n\n[input]\nmethod = pulse\nsource = bench_null.monitor\n\n")
        if output:
            f.write(f"[output]\nmethod = raw\nraw_target = {output}\ndata_format = ascii\n"
                    "ascii_max_range = 1000\nbar_delimiter = 59\nframe_delimiter = 10\n")
        else:
            f.write("[output]\nmethod = ncurses\n")
    return path


def run_cava(args, env, directory, music, servers, damage, in_xterm):
    pin = ["taskset", "-c", args.core]
    if in_xterm:
        config = cava_config(directory, None)
        command = pin + ["xterm", "-geometry", "100x36+0+0", "-fn", "6x13", "-e", "cava", "-p", config]
        frames, fifo = damage.frames, None
    else:
        output = os.path.join(directory, "cava.fifo")
        if os.path.exists(output):
            os.remove(output)
        os.mkfifo(output)
        command = pin + ["cava", "-p", cava_config(directory, output)]
        fifo = None
    proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    if not in_xterm:
        fifo = FifoFrames(output)
        frames = fifo.frames
    # The player is measured beside cava, on the same cores.
    player = subprocess.Popen(pin + ["paplay", music], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return measure(Peer(proc, servers, frames, player), args.warmup, args.seconds)
    finally:
        stop(player)
        stop(proc)


def row(label, values, digits=2):
    print(f"{label:44s}{spread(values, digits=digits)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--music", help="a sound file (default: a generated piece)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--warmup", type=float, default=2.0)
    parser.add_argument("--core", default="14", help="the core(s) every peer runs on (taskset -c)")
    parser.add_argument("--perf", action="store_true", help="also profile one more zelmor run with perf")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for Zelmor's environment")
    parser.add_argument("--baseline", help="another build's directory, run as one more peer (before and after)")
    parser.add_argument("--baseline-env", action="append", default=[], help="NAME=VALUE for the baseline's environment")
    args = parser.parse_args()
    for tool in ("Xvfb", "pulseaudio", "pactl", "paplay", "ffmpeg", "cava", "xterm", "taskset"):
        if not shutil.which(tool):
            die(f"{tool} is missing (scripts/install-deps.sh --bench)")
    if not os.access(os.path.join(args.build, "zelmor"), os.X_OK):
        die(f"no {args.build}/zelmor: build first")
    # This script and its counters keep off the measured cores.
    others = os.sched_getaffinity(0) - cores(args.core)
    if others:
        os.sched_setaffinity(0, others)

    with tempfile.TemporaryDirectory(prefix="zelmor-live-bench-") as directory:
        music, length, what = music_and_length(args.music, directory, int(args.warmup + args.seconds) + 30)
        if length < args.warmup + args.seconds + 1:
            die(f"the music ({length:.0f} s) is shorter than the warm-up and the measured time")
        xvfb = Xvfb()
        pulse = Pulse(directory)
        servers = {"x": xvfb.proc.pid, "sound": pulse.proc.pid}
        env = dict(pulse.env, DISPLAY=xvfb.display, SDL_AUDIODRIVER="pulseaudio")
        env.pop("WAYLAND_DISPLAY", None)
        zelmor_env = dict(env)
        zelmor_env.update(dict(e.split("=", 1) for e in args.env))
        baseline_env = dict(env)
        baseline_env.update(dict(e.split("=", 1) for e in args.baseline_env))
        damage = DamageCounter(xvfb.display)
        results = []
        try:
            for run in range(args.runs):
                r = {"zelmor": run_zelmor(args, zelmor_env, music, servers, damage),
                     "cava raw": run_cava(args, env, directory, music, servers, damage, False),
                     "cava xterm": run_cava(args, env, directory, music, servers, damage, True)}
                if args.baseline:
                    r["baseline"] = run_zelmor(args, baseline_env, music, servers, damage, args.baseline)
                results.append(r)
                for name, m in r.items():
                    c = m["cpu"]
                    print(f"run {run + 1} {name:10s}: tree {c['tree']:5.2f} %, X {c['x']:5.2f} %, "
                          f"sound server {c['sound']:5.2f} %, paplay {c['player']:5.2f} % of a core; "
                          f"{m['fps']:5.1f} frames/s, {m['wakeups']:5.2f} wake-ups/frame, {m['rss']:6.1f} MiB",
                          flush=True)
            if args.perf:
                profile_zelmor(args, zelmor_env, music, directory)
        finally:
            damage.stop()
            pulse.stop()
            xvfb.stop()

    def total(m):
        return sum(m["cpu"].values())

    extra = f", Zelmor with {' '.join(args.env)}" if args.env else ""
    print(f"\nlive 640x480 window, music: {what}; {args.seconds:g} s each after {args.warmup:g} s, "
          f"cores {args.core}, {args.runs} interleaved runs{extra}")
    print(f"{'':44s}{'min':>7s} {'median':>7s} {'max':>7s}")
    for name in results[0]:
        row(f"{name}: tree CPU (% of a core)", [r[name]["cpu"]["tree"] for r in results])
        row(f"{name}: X server CPU", [r[name]["cpu"]["x"] for r in results])
        row(f"{name}: sound server CPU", [r[name]["cpu"]["sound"] for r in results])
        if name.startswith("cava"):
            row(f"{name}: paplay CPU", [r[name]["cpu"]["player"] for r in results])
        row(f"{name}: all of it", [total(r[name]) for r in results])
        row(f"{name}: frames drawn a second", [r[name]["fps"] for r in results], 1)
        row(f"{name}: CPU per frame, all of it (ms)",
            [10 * total(r[name]) / r[name]["fps"] for r in results])
        row(f"{name}: wake-ups per frame (tree)", [r[name]["wakeups"] for r in results])
        row(f"{name}: resident memory (MiB, tree)", [r[name]["rss"] for r in results], 1)
    for peer in [p for p in results[0] if p != "zelmor"]:
        row(f"ratio zelmor / {peer}, trees", [r["zelmor"]["cpu"]["tree"] / r[peer]["cpu"]["tree"] for r in results])
        row(f"ratio zelmor / {peer}, all of it", [total(r["zelmor"]) / total(r[peer]) for r in results])
    names = sorted({name for r in results for name in r["zelmor"]["threads"]})
    print("zelmor wake-ups per frame by thread (median):")
    for name in names:
        print(f"  {name:32s}{statistics.median(r['zelmor']['threads'].get(name, 0.0) for r in results):7.2f}")


if __name__ == "__main__":
    main()
