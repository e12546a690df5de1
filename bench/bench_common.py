"""What the benchmarks share: the music they play, running a command for its
wall time and the CPU of its whole process tree, the CPU of live process
trees read from /proc, counting the frames of a YUV4MPEG2 file, and
min/median/max."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

FPS = 15
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

# The piece made when no music file is given, in words for the figures.
GENERATED_MUSIC = ("generated chords (110/165 Hz roots changing every half second, a 2 Hz beat, "
                   "880/1320 Hz clicks, a little noise)")


def die(name, message):
    sys.exit(f"{name}: {message}")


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
    in `scratch`), its length in seconds as ffprobe reads it, and what it is
    in words."""
    if music:
        what = os.path.basename(music)
    else:
        music = os.path.join(scratch, "music.wav")
        make_music(music, seconds)
        what = f"{seconds} s of {GENERATED_MUSIC}"
    length = float(subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", music],
        check=True, capture_output=True).stdout)
    return music, length, what


def spread(values, width=7, digits=2):
    return " ".join(f"{v:{width}.{digits}f}" for v in (min(values), statistics.median(values), max(values)))


def cores(spec):
    """The cores of a taskset list such as "9-10" or "3,5"."""
    chosen = set()
    for part in spec.split(","):
        first, _, last = part.partition("-")
        chosen.update(range(int(first), int(last or first) + 1))
    return chosen


class Measured:
    """A finished command: wall seconds and the CPU seconds (user + system)
    of it and every descendant it waited for."""

    def __init__(self, wall, cpu, stderr):
        self.wall, self.cpu, self.stderr = wall, cpu, stderr


def run_measured(name, command, env=None, stdout=subprocess.DEVNULL):
    """Runs `command` to its end; dies with its error output when it fails."""
    with tempfile.TemporaryFile() as errors:
        start = time.monotonic()
        proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=errors)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        errors.seek(0)
        stderr = errors.read().decode(errors="replace")
    if proc.returncode != 0:
        die(name, f"{command[0]} failed ({proc.returncode}): {stderr[-600:]}")
    return Measured(wall, usage.ru_utime + usage.ru_stime, stderr)


def y4m_frames(path):
    """The number of whole frames in a YUV4MPEG2 file (each frame checked
    for its FRAME mark); dies on a file that is not one."""
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        header = f.readline()
        if not header.startswith(b"YUV4MPEG2 "):
            die("y4m_frames", f"{path} is not a YUV4MPEG2 file")
        fields = {word[:1]: word[1:] for word in header.split()[1:]}
        width, height = int(fields[b"W"]), int(fields[b"H"])
        chroma = fields.get(b"C", b"420jpeg")
        if chroma.startswith(b"444"):
            picture = width * height * 3
        elif chroma.startswith(b"422"):
            picture = width * height + 2 * ((width + 1) // 2) * height
        else:
            picture = width * height + 2 * ((width + 1) // 2) * ((height + 1) // 2)
        frames, at = 0, len(header)
        while at < size:
            f.seek(at)
            mark = f.readline()
            if not mark.startswith(b"FRAME"):
                die("y4m_frames", f"{path}: no FRAME mark at byte {at}")
            at += len(mark) + picture
            if at > size:
                break  # a frame cut short is not counted
            frames += 1
    return frames


def process_tree(pid):
    """`pid` and every process below it."""
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        try:
            for tid in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{tid}/children") as f:
                    todo.extend(int(c) for c in f.read().split())
        except (FileNotFoundError, ProcessLookupError):
            pass
    return found


def process_cpu(pid):
    """CPU seconds of one process (every thread's time on a processor, in
    nanoseconds, and its reaped children's user + system time), and the
    voluntary context switches (wake-ups) of its threads, {(pid, tid):
    (thread name, switches)}; None when it has gone. A thread that ended
    since the last look is not counted."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
        fields = stat[stat.rfind(")") + 2:].split()
        seconds = (int(fields[13]) + int(fields[14])) / CLOCK_TICKS  # cutime cstime
        threads = {}
        for tid in os.listdir(f"/proc/{pid}/task"):
            base = f"/proc/{pid}/task/{tid}"
            try:
                with open(base + "/schedstat") as f:
                    seconds += int(f.read().split()[0]) / 1e9
                with open(base + "/comm") as f:
                    name = f.read().strip()
                with open(base + "/status") as f:
                    for line in f:
                        if line.startswith("voluntary_ctxt_switches:"):
                            threads[(pid, tid)] = (name, int(line.split()[1]))
            except (FileNotFoundError, ProcessLookupError):
                pass  # the thread ended between the listing and the read
        return seconds, threads
    except (FileNotFoundError, ProcessLookupError):
        return None


def resident_kib(pid, field="VmRSS:"):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return 0


class TreeSample:
    """The CPU seconds and thread wake-ups of the process trees below some
    roots at one moment."""

    def __init__(self, roots):
        self.time = time.monotonic()
        self.cpu = {}
        self.threads = {}
        for root in roots:
            for pid in process_tree(root):
                got = process_cpu(pid)
                if got:
                    self.cpu[pid], threads = got
                    self.threads.update(threads)

    def cpu_since(self, before):
        """CPU seconds used since `before` by the processes seen now (a
        process that started since counts from 0)."""
        return sum(cpu - before.cpu.get(pid, 0.0) for pid, cpu in self.cpu.items())

    def wakeups_since(self, before):
        """Wake-ups since `before` by thread name."""
        by_name = {}
        for key, (name, switches) in self.threads.items():
            by_name[name] = by_name.get(name, 0) + switches - before.threads.get(key, (name, 0))[1]
        return by_name
