#!/usr/bin/env python3
"""Silence inside the played sound while every core is busy, beside paplay and ffplay.

Starts a private PulseAudio daemon with a null sink and records the sink's
monitor (parec) while each player plays the same tone (a 440 Hz sine, so any
stretch of near-zero samples is sound that did not arrive in time):

  zelmor    `zelmor --headless --play TONE` in real time (its own stream)
  paplay    `paplay TONE`
  ffplay    `ffplay -nodisp -autoexit TONE` (SDL's PulseAudio driver)

The players, the sound server and stress-ng with four CPU hogs per core
(--hogs-per-core) run
on the same cores (taskset -c, default 0-1), so that those cores are busy
the whole time; the recorder (parec) runs elsewhere. Each
run counts the milliseconds of silence (stretches of at least 1 ms below 1 %
of full scale) between the first and the last sound heard. The peers run
interleaved, --runs times; prints each run, then min/median/max per peer.

Usage: bench/sound_under_load.py [--build DIR] [--runs N] [--seconds S] [--cores LIST] [--hogs-per-core N]
                                  [--baseline DIR]
--baseline runs another build's zelmor as one more peer in the same runs.
Needs pulseaudio, pulseaudio-utils, ffmpeg and stress-ng (scripts/install-deps.sh --test).
"""
import argparse
import array
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_common import cores, die as die_as, spread

RATE = 44100
QUIET = 328  # 1 % of full scale
SHORTEST_GAP = RATE // 1000  # 1 ms


def die(message):
    die_as("sound_under_load", message)


class Pulse:
    def __init__(self, directory, core_list):
        socket = os.path.join(directory, "native")
        self.env = dict(os.environ, PULSE_SERVER="unix:" + socket, PULSE_RUNTIME_PATH=directory,
                        PULSE_STATE_PATH=directory, HOME=directory)
        self.env.pop("SDL_AUDIODRIVER", None)
        self.proc = subprocess.Popen(
            ["taskset", "-c", core_list, "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no", "--disable-shm=yes",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
             f"--load=module-null-sink sink_name=bench_null rate={RATE}"],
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


def silent_ms(raw_path):
    """Milliseconds of silence between the first and the last sound in a
    recording of 16-bit stereo, and the milliseconds of sound around them."""
    samples = array.array("h")
    with open(raw_path, "rb") as f:
        samples.frombytes(f.read())
    left = samples[0::2]
    loud = [i for i in range(0, len(left)) if abs(left[i]) >= QUIET]
    if not loud:
        return None, 0.0
    first, last = loud[0], loud[-1]
    gaps = 0
    run = 0
    for i in range(first, last + 1):
        if abs(left[i]) < QUIET:
            run += 1
        else:
            if run >= SHORTEST_GAP:
                gaps += run
            run = 0
    return 1000.0 * gaps / RATE, 1000.0 * (last - first) / RATE


def play(name, command, env, core_list, hogs_per_core, tone_seconds, directory, run):
    recording = os.path.join(directory, f"{name}-{run}.raw")
    taskset = ["taskset", "-c", core_list]
    hogs = hogs_per_core * len(cores(core_list))
    stress = subprocess.Popen(taskset + ["stress-ng", "--cpu", str(hogs), "--cpu-method", "matrixprod",
                                         "--timeout", str(int(tone_seconds) + 30), "--quiet"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    parec = subprocess.Popen(["parec", "--device=bench_null.monitor", "--format=s16le", f"--rate={RATE}",
                              "--channels=2", "--raw", recording], env=env)
    time.sleep(1.0)  # the hogs hold the cores before the sound starts
    player = subprocess.run(taskset + command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            timeout=tone_seconds + 60)
    time.sleep(0.5)  # what the sink still held reaches the monitor
    parec.terminate()
    parec.wait()
    stress.terminate()
    stress.wait()
    if player.returncode != 0:
        die(f"{name} ended with status {player.returncode}")
    gaps, heard = silent_ms(recording)
    os.remove(recording)
    if gaps is None:
        die(f"nothing of {name}'s sound reached the sink")
    return gaps, heard


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--build", default=os.path.join(here, "..", "build"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--cores", default="0-1")
    parser.add_argument("--hogs-per-core", type=int, default=4)
    parser.add_argument("--baseline", help="another build directory whose zelmor runs as one more peer")
    args = parser.parse_args()
    for tool in ("pulseaudio", "pactl", "parec", "paplay", "ffplay", "ffmpeg", "stress-ng", "taskset"):
        if not shutil.which(tool):
            die(f"{tool} is not installed (scripts/install-deps.sh --test)")
    directory = tempfile.mkdtemp(prefix="zelmor-sound-load-")
    tone = os.path.join(directory, "tone.wav")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"sine=f=440:r={RATE}:d={args.seconds}",
                    "-af", "volume=0.5", "-ac", "2", "-c:a", "pcm_s16le", tone], check=True)
    pulse = Pulse(directory, args.cores)
    zelmor_env = dict(pulse.env, SDL_VIDEODRIVER="offscreen")
    peers = [("zelmor", [os.path.join(args.build, "zelmor"), "--headless", "--play", tone], zelmor_env)]
    if args.baseline:
        peers.append(("baseline", [os.path.join(args.baseline, "zelmor"), "--headless", "--play", tone], zelmor_env))
    peers += [("paplay", ["paplay", tone], pulse.env),
              ("ffplay", ["ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", tone], pulse.env)]
    results = {name: [] for name, _, _ in peers}
    print(f"sound_under_load: {args.seconds:g} s of a 440 Hz tone on cores {args.cores}, "
          f"{args.hogs_per_core * len(cores(args.cores))} stress-ng CPU hogs and the sound server on them; "
          "silence (ms) inside the sound heard")
    try:
        for run in range(args.runs):
            for name, command, env in peers:
                gaps, heard = play(name, command, env, args.cores, args.hogs_per_core, args.seconds, directory, run)
                results[name].append(gaps)
                print(f"  run {run + 1} {name:9s} {gaps:8.1f} ms silent in {heard / 1000:5.2f} s heard")
                sys.stdout.flush()
    finally:
        pulse.stop()
        shutil.rmtree(directory, ignore_errors=True)
    print("silent ms, min / median / max:")
    for name, values in results.items():
        print(f"  {name:9s} {spread(values, 8, 1)}")


if __name__ == "__main__":
    main()
