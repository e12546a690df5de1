#!/usr/bin/env python3
"""The live 640x480 window with music beside cava, on the same core.

Starts a private X server (Xvfb, which picks its own display through
-displayfd) and a private PulseAudio daemon with a null sink, then runs, one
after the other and interleaved, `zelmor --play MUSIC` in its window and
cava at its default 60 fps reading the same music from a FIFO that
`ffmpeg -re` fills in real time (raw output to /dev/null). Both run pinned
to the same core. After a warm-up it measures each for a fixed time from
/proc: CPU time of all threads (schedstat), voluntary context switches of
each thread (its wake-ups) and resident memory. It prints each run, then
min/median/max of both CPU figures, their ratio, wake-ups per frame (per
thread and in all; frames are the frames shown in the time measured, 15 a
second for Zelmor, 60 for cava) and resident memory.

Usage: bench/live_window_bench.py [--build DIR] [--music FILE] [--runs N] [--perf]
                                  [--seconds S] [--warmup S] [--core C]
Needs Xvfb, pulseaudio, pactl, ffmpeg and cava (scripts/install-deps.sh --bench).
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ZELMOR_FPS = 15
CAVA_FPS = 60


def die(message):
    sys.exit(f"live_window_bench: {message}")


def make_music(path, seconds):
    # Chords that change every half second over a beat and a little noise:
    # loud and quiet parts, low and high bands.
    left = ("0.35*sin(2*PI*(110*(1+floor(mod(2*t,4))/4))*t)*(0.55+0.45*sin(2*PI*2*t))"
            "+0.25*sin(2*PI*880*t)*lt(mod(t,1),0.12)+0.05*(random(0)-0.5)")
    right = ("0.35*sin(2*PI*(165*(1+floor(mod(2*t,3))/3))*t)*(0.55+0.45*cos(2*PI*2*t))"
             "+0.25*sin(2*PI*1320*t)*lt(mod(t+0.5,1),0.12)+0.05*(random(1)-0.5)")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"aevalsrc=exprs='{left}|{right}':s=44100:d={seconds}",
                    "-c:a", "pcm_s16le", path], check=True)



def music_and_length(music, scratch, seconds=30):
    """The music file to use (`music`, else a generated piece of `seconds`
    in `scratch`) and its length in seconds, as ffprobe reads it."""
    if not music:
        music = os.path.join(scratch, "music.wav")
        make_music(music, seconds)
    length = float(subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", music],
        check=True, capture_output=True).stdout)
    return music, length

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


def sample(pid):
    """CPU nanoseconds of all threads, {tid: (name, voluntary switches)}, resident kB."""
    cpu = 0
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        base = f"/proc/{pid}/task/{tid}"
        try:
            with open(base + "/schedstat") as f:
                cpu += int(f.read().split()[0])
            with open(base + "/comm") as f:
                name = f.read().strip()
            with open(base + "/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        threads[tid] = (name, int(line.split()[1]))
        except (FileNotFoundError, ProcessLookupError):
            pass  # the thread ended between the listing and the read
    rss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return time.monotonic_ns(), cpu, threads, rss


def measure(proc, warmup, seconds, fps):
    time.sleep(warmup)
    if proc.poll() is not None:
        die(f"{proc.args[0]} ended early (exit code {proc.returncode})")
    t0, cpu0, threads0, _ = sample(proc.pid)
    time.sleep(seconds)
    if proc.poll() is not None:
        die(f"{proc.args[0]} ended early (exit code {proc.returncode})")
    t1, cpu1, threads1, rss = sample(proc.pid)
    wall = (t1 - t0) / 1e9
    frames = fps * wall
    per_name = {}
    for tid, (name, switches) in threads1.items():
        before = threads0.get(tid, (name, 0))[1]
        per_name[name] = per_name.get(name, 0) + (switches - before) / frames
    return {"cpu": 100.0 * (cpu1 - cpu0) / (t1 - t0), "wakeups": sum(per_name.values()),
            "threads": per_name, "rss": rss / 1024.0}


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def run_zelmor(args, env, music):
    proc = subprocess.Popen(["taskset", "-c", args.core, os.path.join(args.build, "zelmor"), "--play", music],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return measure(proc, args.warmup, args.seconds, ZELMOR_FPS)
    finally:
        stop(proc)


def profile_zelmor(args, env, music, directory):
    """One more run under perf (not counted in the figures); prints its top entries."""
    proc = subprocess.Popen(["taskset", "-c", args.core, os.path.join(args.build, "zelmor"), "--play", music],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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


def run_cava(args, directory, music):
    fifo = os.path.join(directory, "cava.fifo")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    config = os.path.join(directory, "cava.conf")
    with open(config, "w") as f:
        f.write(f"[input]\nmethod = fifo\nsource = {fifo}\nsample_rate = 44100\nsample_bits = 16\n\n"
                "[output]\nmethod = raw\nraw_target = /dev/null\n")
    proc = subprocess.Popen(["taskset", "-c", args.core, "cava", "-p", config], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The feeder is not measured; it runs off the measured core.
    feeder = subprocess.Popen(["taskset", "-c", args.feeder_cores, "ffmpeg", "-v", "error", "-re", "-i", music,
                               "-f", "s16le", "-ac", "2", "-ar", "44100", "-y", fifo],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return measure(proc, args.warmup, args.seconds, CAVA_FPS)
    finally:
        stop(proc)
        stop(feeder)


def cores(spec):
    """The cores of a taskset list such as "9-10" or "3,5"."""
    chosen = set()
    for part in spec.split(","):
        first, _, last = part.partition("-")
        chosen.update(range(int(first), int(last or first) + 1))
    return chosen


def spread(values):
    return f"{min(values):7.2f} {statistics.median(values):7.2f} {max(values):7.2f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--music", help="a sound file (default: 40 s made with ffmpeg)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--warmup", type=float, default=2.0)
    parser.add_argument("--core", default="14", help="the core(s) both run on (taskset -c)")
    parser.add_argument("--perf", action="store_true", help="also profile one more zelmor run with perf")
    parser.add_argument("--feeder-cores", help="cores of the FIFO feeder (not measured; default: the others)")
    args = parser.parse_args()
    if not args.feeder_cores:
        others = sorted(os.sched_getaffinity(0) - cores(args.core))
        args.feeder_cores = ",".join(map(str, others)) if others else args.core
    for tool in ("Xvfb", "pulseaudio", "pactl", "ffmpeg", "cava", "taskset"):
        if not shutil.which(tool):
            die(f"{tool} is missing (scripts/install-deps.sh --bench)")
    if not os.access(os.path.join(args.build, "zelmor"), os.X_OK):
        die(f"no {args.build}/zelmor: build first")

    with tempfile.TemporaryDirectory(prefix="zelmor-live-bench-") as directory:
        music = args.music
        if not music:
            music = os.path.join(directory, "music.wav")
            make_music(music, int(args.warmup + args.seconds) + 30)
        xvfb = Xvfb()
        pulse = Pulse(directory)
        env = dict(pulse.env, DISPLAY=xvfb.display, SDL_AUDIODRIVER="pulseaudio")
        env.pop("WAYLAND_DISPLAY", None)
        results = []
        try:
            for run in range(args.runs):
                zelmor = run_zelmor(args, env, music)
                cava = run_cava(args, directory, music)
                results.append((zelmor, cava))
                threads = ", ".join(f"{name} {value:.2f}" for name, value in sorted(zelmor["threads"].items()))
                print(f"run {run + 1}: zelmor {zelmor['cpu']:.2f} % CPU, {zelmor['wakeups']:.2f} wake-ups/frame "
                      f"({threads}), {zelmor['rss']:.1f} MiB; cava {cava['cpu']:.2f} % CPU, "
                      f"{cava['wakeups']:.2f} wake-ups/frame, {cava['rss']:.1f} MiB", flush=True)
            if args.perf:
                profile_zelmor(args, env, music, directory)
        finally:
            pulse.stop()
            xvfb.stop()

    print(f"\nlive 640x480 window with music, {args.seconds:g} s each after {args.warmup:g} s, "
          f"core {args.core}, {args.runs} interleaved runs")
    print(f"{'':34s}{'min':>7s} {'median':>7s} {'max':>7s}")
    rows = [
        ("zelmor CPU (% of a core)", [z["cpu"] for z, _ in results]),
        ("cava CPU at 60 fps (% of a core)", [c["cpu"] for _, c in results]),
        ("ratio zelmor / cava", [z["cpu"] / c["cpu"] for z, c in results]),
        ("zelmor wake-ups per frame", [z["wakeups"] for z, _ in results]),
        ("cava wake-ups per frame", [c["wakeups"] for _, c in results]),
        ("zelmor resident memory (MiB)", [z["rss"] for z, _ in results]),
        ("cava resident memory (MiB)", [c["rss"] for _, c in results]),
    ]
    for label, values in rows:
        print(f"{label:34s}{spread(values)}")
    names = sorted({name for z, _ in results for name in z["threads"]})
    print("zelmor wake-ups per frame by thread (median):")
    for name in names:
        print(f"  {name:32s}{statistics.median(z['threads'].get(name, 0.0) for z, _ in results):7.2f}")


if __name__ == "__main__":
    main()
