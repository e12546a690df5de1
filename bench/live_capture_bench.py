#!/usr/bin/env python3
"""Live capture from a sound server: wake-ups, following the default output,
the picture's level at every volume, and a live recording's sync.

Starts a private PulseAudio daemon (or, with --pipewire, PipeWire with its
PulseAudio service on a bus of its own) with three null sinks and plays music
into the default one, then measures `zelmor --headless --capture`:

- wake-ups: voluntary context switches per frame shown (15 a second) of each
  thread, over --seconds after a warm-up; the capture stream's thread is
  "zelmor capture"; beside it SDL's capture from the same server in the same
  build (SDL_AUDIODRIVER=alsa,pulseaudio), whose thread is "SDLAudioC...",
  and an older build given with --before;
- follow: the time from `pactl set-default-sink` to the capture stream on
  the new default output's monitor, with the default input set to a source
  of its own (a microphone, as on most desktops: the server then moves no
  stream by itself);
- luma: the mean luma of the recorded frames (y4m, after 3 s) at 35, 50, 70
  and 100 % volume (`pactl set-sink-volume`), with the default gain and with
  --gain off, interleaved;
- sync: clicks (0.2 s of a loud square wave, every 0.93 s) played while
  `--capture --record live.mp4` records 10 s; in the decoded file, each
  click's start in the sound and the first brighter frame's time.

Every figure is min / median / max of --runs runs.

Usage: bench/live_capture_bench.py [--build DIR] [--before DIR] [--runs N] [--seconds S]
                                   [--pipewire] [--only wakeups,follow,luma,sync]
Needs pulseaudio (or pipewire, wireplumber, pipewire-pulse, dbus-daemon), pactl,
paplay and ffmpeg (scripts/install-deps.sh --test).
"""
import argparse
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import wave

from bench_common import FPS, make_music, process_cpu, spread

RATE = 44100


def die(message):
    sys.exit(f"live_capture_bench: {message}")


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Server:
    """A private sound server with the null sinks bench_null (the default),
    bench_other and bench_microphone, whose monitor is the default input."""

    def __init__(self, directory, pipewire):
        self.procs = []
        self.env = dict(os.environ)
        for name in ("PULSE_SINK", "PULSE_SOURCE", "PIPEWIRE_REMOTE"):
            self.env.pop(name, None)
        if pipewire:
            runtime = os.path.join(directory, "run")
            os.makedirs(runtime, mode=0o700)
            self.env.update(XDG_RUNTIME_DIR=runtime, HOME=directory,
                            DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(runtime, "bus"),
                            PULSE_SERVER="unix:" + os.path.join(runtime, "pulse", "native"))
            for words, socket in ((["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                    "--address=" + self.env["DBUS_SESSION_BUS_ADDRESS"]], "bus"),
                                  (["pipewire"], "pipewire-0"), (["wireplumber"], None),
                                  (["pipewire-pulse"], "pulse/native")):
                self.procs.append(subprocess.Popen(words, env=self.env, stdout=subprocess.DEVNULL,
                                                   stderr=subprocess.DEVNULL))
                for _ in range(100):
                    if not socket or os.path.exists(os.path.join(runtime, socket)):
                        break
                    time.sleep(0.05)
        else:
            socket = os.path.join(directory, "native")
            self.env.update(PULSE_SERVER="unix:" + socket, PULSE_RUNTIME_PATH=directory,
                            PULSE_STATE_PATH=directory, HOME=directory)
            self.procs.append(subprocess.Popen(
                ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
                 "--disable-shm=yes", "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket],
                env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        for _ in range(50):
            if self.pactl("info", check=False).returncode == 0:
                break
            time.sleep(0.1)
        else:
            self.stop()
            die("the sound server did not start")
        for sink in ("bench_microphone", "bench_other", "bench_null"):
            self.pactl("load-module", "module-null-sink", "sink_name=" + sink, "rate=44100")
        self.pactl("set-default-sink", "bench_null")
        self.pactl("set-default-source", "bench_microphone.monitor")

    def pactl(self, *words, check=True):
        return subprocess.run(["pactl", *words], env=self.env, check=check, capture_output=True, text=True)

    def play(self, path, sink):
        """Plays `path` into `sink` over and over until stopped."""
        return subprocess.Popen(["sh", "-c", f'while paplay --device={sink} "$0"; do :; done', path],
                                env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)

    def capture_source(self):
        """The name of the source zelmor's capture stream records, or None."""
        sources = {}
        for line in self.pactl("list", "short", "sources").stdout.splitlines():
            fields = line.split("\t")
            sources[fields[0]] = fields[1]
        current = None
        for line in self.pactl("list", "source-outputs").stdout.splitlines():
            line = line.strip()
            if line.startswith("Source:"):
                current = sources.get(line.split()[1])
            if line.startswith("application.name") and '"Zelmor"' in line:
                return current
        return None

    def stop(self):
        for proc in reversed(self.procs):
            stop(proc)


def end_player(proc):
    """Ends a player started by Server.play (the shell and its paplay)."""
    try:
        os.killpg(proc.pid, 15)
    except ProcessLookupError:
        pass
    proc.wait()


def zelmor(build, env, *words):
    return subprocess.Popen([os.path.join(build, "zelmor"), "--headless", "--capture", *words], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def wait_for_capture(server, any_application=False):
    for _ in range(500):
        if any_application and server.pactl("list", "short", "source-outputs").stdout.strip():
            return
        if server.capture_source():
            return
        time.sleep(0.01)
    die("zelmor's capture stream did not appear")


def wakeups(args, server, build, extra):
    proc = zelmor(build, dict(server.env, **extra))
    try:
        wait_for_capture(server, any_application=bool(extra))
        time.sleep(args.warmup)
        t0, (_, threads0) = time.monotonic(), process_cpu(proc.pid)
        time.sleep(args.seconds)
        t1, (_, threads1) = time.monotonic(), process_cpu(proc.pid)
    finally:
        stop(proc)
    frames = FPS * (t1 - t0)
    per_name = {}
    for tid, (name, switches) in threads1.items():
        per_name[name] = per_name.get(name, 0) + (switches - threads0.get(tid, (name, 0))[1]) / frames
    return per_name


def follow(server, build):
    proc = zelmor(build, server.env)
    try:
        wait_for_capture(server)
        if server.capture_source() != "bench_null.monitor":
            die(f"the capture records {server.capture_source()}, not bench_null.monitor")
        start = time.monotonic()
        server.pactl("set-default-sink", "bench_other")
        while server.capture_source() != "bench_other.monitor":
            if time.monotonic() - start > 10:
                die("the capture did not follow the default output within 10 s")
            time.sleep(0.005)
        took = time.monotonic() - start
    finally:
        stop(proc)
        server.pactl("set-default-sink", "bench_null")
    return took


def mean_luma(path, skip_frames):
    """The mean luma of a y4m file's frames after the first `skip_frames`."""
    with open(path, "rb") as f:
        header = f.readline().split()
        width = int(next(w for w in header if w.startswith(b"W"))[1:])
        height = int(next(w for w in header if w.startswith(b"H"))[1:])
        plane = width * height
        frame_bytes = plane + 2 * ((width + 1) // 2) * ((height + 1) // 2)
        means = []
        while f.readline().startswith(b"FRAME"):
            data = f.read(frame_bytes)
            if len(data) < frame_bytes:
                break
            means.append(sum(data[:plane]) / plane)
    return statistics.mean(means[skip_frames:])


def luma(args, server, build, directory, volume, gain):
    server.pactl("set-sink-volume", "bench_null", f"{volume}%")
    out = os.path.join(directory, "luma.y4m")
    words = ["--frames", str(int(FPS * (3 + args.seconds))), "--record", out]
    if gain:
        words += ["--gain", gain]
    proc = zelmor(build, server.env, *words)
    _, err = proc.communicate(timeout=60 + args.seconds)
    if proc.returncode != 0:
        die(f"zelmor failed: {err.decode()}")
    return mean_luma(out, 3 * FPS)


def write_clicks(path, seconds):
    clicks = [0.7 + 0.93 * k for k in range(int(seconds / 0.93) + 1)]
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        frames = bytearray()
        for i in range(int(seconds * RATE)):
            t = i / RATE
            loud = any(c <= t < c + 0.2 for c in clicks)
            v = (20000 if (i // 50) % 2 == 0 else -20000) if loud else 0
            frames += struct.pack("<hh", v, v)
        w.writeframes(bytes(frames))


def sync(server, build, directory):
    """The offsets (s) of each click's first brighter frame from the click in
    the recorded sound, and the lengths of the recorded sound and video."""
    clicks = os.path.join(directory, "clicks.wav")
    if not os.path.exists(clicks):
        write_clicks(clicks, 13)
    video = os.path.join(directory, "live.mp4")
    proc = zelmor(build, server.env, "--frames", "150", "--record", video)
    wait_for_capture(server)
    player = subprocess.Popen(["paplay", "--device=bench_null", clicks], env=server.env)
    _, err = proc.communicate(timeout=60)
    stop(player)
    if proc.returncode != 0:
        die(f"zelmor failed: {err.decode()}")
    return analyse_sync(video, directory)


def analyse_sync(video, directory):
    def probe(*words):
        return subprocess.run(["ffprobe", "-v", "error", *words, video], check=True, capture_output=True,
                              text=True).stdout
    sound_start = float(probe("-select_streams", "a", "-show_entries", "stream=start_time", "-of", "csv=p=0"))
    raw = os.path.join(directory, "sound.raw")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", video, "-map", "0:a", "-f", "s16le", "-ac", "1",
                    "-ar", str(RATE), raw], check=True)
    with open(raw, "rb") as f:
        data = f.read()
    sound = struct.unpack(f"<{len(data) // 2}h", data)
    onsets, last = [], -RATE
    for i, v in enumerate(sound):
        if abs(v) > 5000:
            if i - last > 0.3 * RATE:
                onsets.append(sound_start + i / RATE)
            last = i
    pts = [float(t.strip(",")) for t in probe("-select_streams", "v", "-show_entries", "frame=pts_time",
                                               "-of", "csv=p=0").split()]
    grey = os.path.join(directory, "frames.raw")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", video, "-map", "0:v", "-fps_mode", "passthrough",
                    "-vf", "scale=64:48", "-f", "rawvideo", "-pix_fmt", "gray", grey], check=True)
    with open(grey, "rb") as f:
        frames = f.read()
    size = 64 * 48
    lumas = [sum(frames[k * size:(k + 1) * size]) / size for k in range(len(frames) // size)]
    threshold = min(lumas) + 0.1 * (max(lumas) - min(lumas))
    # A step right after a frame the machine could not draw in time (a gap
    # in the frames' times) is not counted: the frame that would have shown
    # the click is missing.
    steps = [pts[k] for k in range(1, len(lumas))
             if lumas[k] > threshold >= lumas[k - 1] and pts[k] - pts[k - 1] < 1.5 / FPS]
    offsets = [min(steps, key=lambda s: abs(s - t)) - t for t in onsets if steps]
    offsets = [o for o in offsets if abs(o) < 0.5]
    sound_length = len(sound) / RATE + sound_start
    video_length = pts[-1] + 1 / FPS - pts[0]
    return offsets, sound_length, video_length, len(pts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--before", help="an older build to measure beside it (wake-ups, luma)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--warmup", type=float, default=2.0)
    parser.add_argument("--pipewire", action="store_true")
    parser.add_argument("--only", default="wakeups,follow,luma,sync")
    args = parser.parse_args()
    parts = args.only.split(",")
    builds = [("zelmor", args.build, {})] + ([("before", args.before, {})] if args.before else [])
    # SDL's capture from the same server, in the same build: SDL_AUDIODRIVER
    # names another of SDL's drivers first (ALSA, which finds no device here).
    builds.append(("zelmor, SDL's capture", args.build, {"SDL_AUDIODRIVER": "alsa,pulseaudio"}))
    with tempfile.TemporaryDirectory() as directory:
        server = Server(directory, args.pipewire)
        music = os.path.join(directory, "music.wav")
        make_music(music, 30)
        player = server.play(music, "bench_null")
        try:
            if "wakeups" in parts:
                for label, build, extra in builds:
                    runs = [wakeups(args, server, build, extra) for _ in range(args.runs)]
                    names = sorted({n for r in runs for n in r}, key=lambda n: -statistics.median(
                        [r.get(n, 0) for r in runs]))
                    print(f"wake-ups per frame, {label} (min / median / max of {args.runs}):")
                    print(f"  {'all threads':24} {spread([sum(r.values()) for r in runs])}")
                    for name in names:
                        print(f"  {name:24} {spread([r.get(name, 0) for r in runs])}")
            if "follow" in parts:
                times = [follow(server, args.build) for _ in range(args.runs)]
                print(f"following the default output, seconds: {spread(times)}")
            if "luma" in parts:
                table = {}
                for _ in range(args.runs):
                    for volume in (35, 50, 70, 100):
                        for label, build, gain in [("default gain", args.build, None),
                                                   ("--gain off", args.build, "off")] + (
                                [("before", args.before, None)] if args.before else []):
                            table.setdefault((label, volume), []).append(
                                luma(args, server, build, directory, volume, gain))
                server.pactl("set-sink-volume", "bench_null", "100%")
                print("mean luma of the frames (min / median / max):")
                for label in dict.fromkeys(k[0] for k in table):
                    row = [statistics.median(table[(label, v)]) for v in (35, 50, 70, 100)]
                    print(f"  {label:14}" + "".join(f"  {v}%: {spread(table[(label, v)])}"
                                                    for v in (35, 50, 70, 100)) +
                          f"  (35 % / 100 %: {row[0] / row[3]:.2f})")
            if "sync" in parts:
                end_player(player)
                server.pactl("set-sink-volume", "bench_null", "100%")
                offsets, lengths = [], []
                for _ in range(args.runs):
                    run_offsets, sound_length, video_length, frames = sync(server, args.build, directory)
                    offsets += run_offsets
                    lengths.append((sound_length, video_length, frames))
                print(f"live recording: {len(offsets)} clicks, picture minus sound (ms): "
                      f"{spread([1000 * o for o in offsets])}")
                print("  sound / video length (s), frames of 150: " +
                      ", ".join(f"{s:.2f} / {v:.2f}, {n}" for s, v, n in lengths))
        finally:
            end_player(player)
            server.stop()


if __name__ == "__main__":
    main()
