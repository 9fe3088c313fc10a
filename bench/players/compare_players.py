#!/usr/bin/env python3
"""Whole-program cost of playing, against the players users would pick instead.

Every player plays the same file on one private desktop: an Xvfb server with
xcompmgr compositing, and a PulseAudio server with a null sink. The players
are started in turn, round after round interleaved. Each is left to settle
(moxvale2's intro splash included) before anything is measured; then each
state is measured for a fixed time:

- moxvale2: playing with its window shown, paused with the window shown (the
  pause button clicked), playing with the window hidden (minimized to the
  tray);
- Audacious with its window (when installed): playing and paused;
- the command-line players (openmpt123 or mpg123) and headless Audacious:
  playing.

For each state it reads the CPU time of every thread of the player, of the
sound server, of the X server and of the compositor from the scheduler's
nanosecond counters (/proc/PID/task/TID/schedstat, sampled every 250 ms so a
thread that ends inside the span is counted up to its last sample), the
player's wake-ups (voluntary context switches of all its threads) per
second, and at the end its peak resident memory and its proportional set
(PSS, shared pages divided among the processes that map them). The
reference players play at the sound server's rate (44,100 Hz), as moxvale2
does, so the server resamples for nobody.

The decoder's floor is the CPU of decoding the same span of the file with
no output at all (openmpt123 --stdout, mpg123 --test; the tool's start and
the file's loading taken off); each player's own CPU is also given as a
ratio to it.

Then each player is started once more on a second server whose null sink
does not rewind, and the first sample above -60 dBFS at its monitor is timed
from the exec (a rewinding null sink puts a starting stream's first frames
over a span its monitor has already passed on, so they would never be
recorded; such a sink costs the server more, so it is kept out of the costs).

    bench/players/compare_players.py --program after=build/release/src/app/moxvale2 \\
        --program before=/path/to/older/moxvale2 --demo build/release/demo

Needs Xvfb, xcompmgr, xdotool, pulseaudio, parec, openmpt123 and mpg123;
heroes-sound-tracks for the second module; Audacious when installed. Prints
one table per file with medians and spreads (lowest–highest), and the ratios
of the medians against the reference player of that file and against
Audacious's GUI.

With --dropouts it measures instead how each player holds up on a busy
machine: one busy loop per CPU runs while each player plays the demo XM or
MP3 (60 s unless --seconds says otherwise), and every run of at least 256
zero frames at the monitor between the music's first and last audible
frames counts as a dropout (the demo tracks have no such silence of their
own, and are longer than a minute).
"""

import argparse
import array
import math
import os
import resource
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

RATE = 44100
AUDIBLE = 10 ** (-60 / 20)  # -60 dBFS
DROPOUT_FRAMES = 256
SAMPLE_PERIOD = 0.25  # s between samples of the threads' counters
AUDACIOUS_GUI = "Audacious (GUI)"
PLAYER_SIZE = (321, 313)  # moxvale2's player window
PAUSE_BUTTON = (221, 216)  # in the player window
MINIMIZE_BUTTON = (232, 279)


# ---- what /proc tells of a process ----

def thread_cpu_ns(pid):
    """Nanoseconds on a CPU of each thread of `pid`, by thread id."""
    times = {}
    try:
        tasks = list(Path(f"/proc/{pid}/task").iterdir())
    except FileNotFoundError:
        return times
    for task in tasks:
        try:
            times[task.name] = int((task / "schedstat").read_text().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that just ended
    return times


def voluntary_switches(pid):
    """Voluntary context switches of each thread of `pid`: each is a sleep
    that ended in a wake-up."""
    counts = {}
    try:
        tasks = list(Path(f"/proc/{pid}/task").iterdir())
    except FileNotFoundError:
        return counts
    for task in tasks:
        try:
            for line in (task / "status").read_text().splitlines():
                if line.startswith("voluntary_ctxt_switches"):
                    counts[task.name] = int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return counts


def memory_mb(pid):
    """(peak resident, proportional set) in MB."""
    peak = pss = math.nan
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM"):
            peak = int(line.split()[1]) / 1024
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        if line.startswith("Pss:"):
            pss = int(line.split()[1]) / 1024
    return peak, pss


class ThreadCounter:
    """Follows a per-thread counter of some processes over a span: the sum
    of what each thread added, a thread that ends being counted up to its
    last sample and one that starts from zero."""

    def __init__(self, read, pids):
        self.read, self.pids = read, pids
        self.first = {}
        self.last = {}
        for pid in pids:
            for tid, value in read(pid).items():
                self.first[(pid, tid)] = value
                self.last[(pid, tid)] = value

    def sample(self):
        for pid in self.pids:
            for tid, value in self.read(pid).items():
                self.last[(pid, tid)] = value

    def total(self, pid):
        return sum(v - self.first.get(k, 0) for k, v in self.last.items() if k[0] == pid)


# ---- the private desktop ----

class Recorder:
    """Reads the monitor as parec delivers it, noting when each piece came."""

    def __init__(self, env, latency_msec=20):
        self.proc = subprocess.Popen(
            ["parec", "--device=bench.monitor", "--format=float32le", f"--rate={RATE}", "--channels=1",
             "--raw", f"--latency-msec={latency_msec}"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        self.data = bytearray()
        self.arrivals = []  # (arrival, bytes received by then)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        fd = self.proc.stdout.fileno()
        while True:
            piece = os.read(fd, 1 << 16)
            now = time.monotonic()
            if not piece:
                return
            self.data += piece
            self.arrivals.append((now, len(self.data)))

    def first_audible_arrival(self, instant):
        """Seconds from `instant` to the arrival of the first sample above
        -60 dBFS that arrived after it: when the sink had rendered it (late
        by at most the recorder's latency)."""
        begin = 0
        for arrival, end in self.arrivals:
            if arrival >= instant:
                for i in range(begin // 4, end // 4):
                    (value,) = struct.unpack_from("<f", self.data, 4 * i)
                    if abs(value) > AUDIBLE:
                        return arrival - instant
            begin = end
        return math.nan

    def dropouts(self):
        """The runs of zero frames, at least DROPOUT_FRAMES long, between the
        first and the last audible frame: (seconds after the first, frames)."""
        samples = array.array("f")
        samples.frombytes(self.data[:len(self.data) // 4 * 4])
        first = next((i for i, v in enumerate(samples) if abs(v) > AUDIBLE), None)
        if first is None:
            return []
        last = next(i for i in range(len(samples) - 1, -1, -1) if abs(samples[i]) > AUDIBLE)
        runs, zeros = [], 0
        for i in range(first, last + 1):
            if samples[i] == 0.0:
                zeros += 1
                continue
            if zeros >= DROPOUT_FRAMES:
                runs.append(((i - zeros - first) / RATE, zeros))
            zeros = 0
        return runs

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.thread.join()


class Session:
    """A private Xvfb with xcompmgr and a PulseAudio server with a null sink."""

    def __init__(self, directory, number, sink_args=""):
        self.dir = Path(directory)
        runtime = self.dir / "run"
        runtime.mkdir(mode=0o700, parents=True)
        # moxvale2's first run opens the credits after the intro; this is
        # any later run.
        (self.dir / "Quonley" / "Moxvale 2").mkdir(parents=True)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("PULSE_", "SDL_AUDIODRIVER", "DISPLAY", "WAYLAND_DISPLAY",
                                         "DBUS_SESSION_BUS_ADDRESS", "XDG_"))}
        self.env.update(HOME=str(self.dir), XDG_RUNTIME_DIR=str(runtime), XDG_CONFIG_HOME=str(self.dir),
                        PULSE_RUNTIME_PATH=str(runtime), PULSE_SERVER=f"unix:{runtime}/native")
        display = f":{90 + number + 2 * (os.getpid() % 100)}"
        self.xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env["DISPLAY"] = display
        self.server = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "-n", "--use-pid-file=no",
             f"--load=module-null-sink sink_name=bench rate={RATE} {sink_args}",
             "--load=module-native-protocol-unix auth-anonymous=1"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        deadline = time.monotonic() + 10
        while not (runtime / "native").exists() or not Path(f"/tmp/.X11-unix/X{display[1:]}").exists():
            if time.monotonic() > deadline:
                raise RuntimeError("Xvfb or pulseaudio did not start")
            time.sleep(0.05)
        self.compositor = subprocess.Popen(["xcompmgr", "-n"], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def servers(self):
        """The processes whose cost a player also causes, by name."""
        return {"sound": self.server.pid, "X": self.xvfb.pid, "compositor": self.compositor.pid}

    def close(self):
        for proc in (self.compositor, self.server, self.xvfb):
            proc.terminate()
            proc.wait()


def xdotool(session, *args):
    return subprocess.run(["xdotool", *args], env=session.env, capture_output=True, text=True).stdout


def player_window_origin(session):
    """The top left corner of moxvale2's player window on the screen."""
    for window in xdotool(session, "search", "--onlyvisible", "--name", "").split():
        geometry = dict(line.split("=", 1) for line in
                        xdotool(session, "getwindowgeometry", "--shell", window).split())
        if (int(geometry["WIDTH"]), int(geometry["HEIGHT"])) == PLAYER_SIZE:
            return int(geometry["X"]), int(geometry["Y"])
    return None


def click(session, origin, point):
    xdotool(session, "mousemove", str(origin[0] + point[0]), str(origin[1] + point[1]), "click", "1")
    # The pointer leaves the window, so no hover animation is measured.
    xdotool(session, "mousemove", "0", "0")


def busy_loops():
    """One busy loop per CPU."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(os.cpu_count() or 1)]


def start_recording(session, latency_msec=20):
    recorder = Recorder(session.env, latency_msec)
    deadline = time.monotonic() + 10
    while not recorder.data and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.3)  # the recording runs before the player starts
    return recorder


def launch(session, argv, cwd):
    return subprocess.Popen(argv, cwd=cwd, env=session.env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def end(player):
    player.send_signal(signal.SIGTERM)
    try:
        player.wait(timeout=5)
    except subprocess.TimeoutExpired:
        player.kill()
        player.wait()


# ---- measurements ----

def first_audible_ms(session, argv, cwd):
    """Exec -> first audible sample, from a start of its own on `session`."""
    recorder = start_recording(session, 5)
    exec_at = time.monotonic()
    player = launch(session, argv, cwd)
    time.sleep(1.5)
    end(player)
    time.sleep(0.2)
    recorder.stop()
    return recorder.first_audible_arrival(exec_at) * 1000


def measure_state(session, player, seconds):
    """The costs of `player` and of the servers over `seconds` from now."""
    servers = session.servers()
    pids = [player.pid, *servers.values()]
    cpu = ThreadCounter(thread_cpu_ns, pids)
    wakeups = ThreadCounter(voluntary_switches, [player.pid])
    deadline = time.monotonic() + seconds
    while (left := deadline - time.monotonic()) > 0:
        time.sleep(min(SAMPLE_PERIOD, left))
        cpu.sample()
        wakeups.sample()
    result = {"cpu": cpu.total(player.pid) / 1e9, "wakeups": wakeups.total(player.pid) / seconds}
    for name, pid in servers.items():
        result[name] = cpu.total(pid) / 1e9
    result["total"] = result["cpu"] + sum(result[name] for name in servers)
    result["peak"], result["pss"] = memory_mb(player.pid)
    return result


def measure(session, name, argv, cwd, seconds, settle):
    """Starts a player and measures each of its states: {state: result}."""
    player = launch(session, argv, cwd)
    time.sleep(settle)
    results = {"playing": measure_state(session, player, seconds)}
    if name.startswith("moxvale2"):
        origin = player_window_origin(session)
        if origin is None:
            print(f"note: {name} shows no player window; only its playing state is measured")
        else:
            click(session, origin, PAUSE_BUTTON)
            time.sleep(1)
            results["paused"] = measure_state(session, player, seconds)
            click(session, origin, PAUSE_BUTTON)
            click(session, origin, MINIMIZE_BUTTON)
            time.sleep(1)
            results["hidden"] = measure_state(session, player, seconds)
    elif name == AUDACIOUS_GUI:
        subprocess.run([argv[0], "--pause"], env=session.env, capture_output=True)
        time.sleep(1)
        results["paused"] = measure_state(session, player, seconds)
    end(player)
    return results


def decoding_cpu(path, seconds):
    """CPU seconds of a process that decodes the first `seconds` of the file
    with no output, as fast as it can."""
    if path.suffix.lower() == ".mp3":
        frames = max(1, math.ceil(seconds * RATE / 1152))
        argv = ["mpg123", "-q", "--test", "-r", str(RATE), "-n", str(frames), str(path)]
    else:
        argv = ["openmpt123", "--batch", "--quiet", "--samplerate", str(RATE), "--end-time", str(seconds),
                "--stdout", str(path)]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def decoder_floor(path, seconds):
    """CPU seconds of decoding `seconds` of the file with no output: the
    decoding tool's cost for that span less its cost for a twentieth of a
    second (starting the process and loading the file)."""
    return max(0.0, decoding_cpu(path, seconds) - decoding_cpu(path, 0.05))


def measure_dropouts(session, argv, cwd, seconds):
    """The dropouts at the monitor while busy loops load every CPU."""
    recorder = start_recording(session)
    loops = busy_loops()
    player = launch(session, argv, cwd)
    time.sleep(seconds)
    end(player)
    for loop in loops:
        loop.kill()
        loop.wait()
    time.sleep(0.2)
    recorder.stop()
    return recorder.dropouts()


# ---- reports ----

def spread(values, digits):
    """The median, and the lowest and highest value when they differ."""
    values = [v for v in values if not math.isnan(v)]
    if not values:
        return "–"
    median = f"{statistics.median(values):.{digits}f}"
    low, high = f"{min(values):.{digits}f}", f"{max(values):.{digits}f}"
    return median if low == high else f"{median} ({low}–{high})"


def report(title, path, seconds, floor, results, reference):
    print(f"\n### {title}: {path.name}, {seconds:g} s per state\n")
    print(f"Decoding {seconds:g} s with no output (the decoder's floor): {spread(floor, 3)} s CPU\n")
    print("| player | state | program CPU s | sound server s | X server s | compositor s | total s | "
          "÷ floor | wake-ups /s | peak RSS MB | PSS MB | exec → first audible ms |")
    print("| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |")
    floor_median = statistics.median(floor)
    for name, rounds in results.items():
        for state in rounds[0]["states"]:
            runs = [r["states"][state] for r in rounds if state in r["states"]]
            column = lambda key: [r[key] for r in runs]  # noqa: E731
            first = spread([r["first"] for r in rounds], 0) if state == "playing" else ""
            print(f"| {name} | {state} | {spread(column('cpu'), 3)} | {spread(column('sound'), 3)} | "
                  f"{spread(column('X'), 3)} | {spread(column('compositor'), 3)} | {spread(column('total'), 3)} | "
                  f"{statistics.median(column('cpu')) / floor_median:.2f}x | {spread(column('wakeups'), 1)} | "
                  f"{spread(column('peak'), 1)} | {spread(column('pss'), 1)} | {first} |")
    median = lambda rounds, state, key: statistics.median(r["states"][state][key] for r in rounds)  # noqa: E731
    references = [reference] + ([AUDACIOUS_GUI] if AUDACIOUS_GUI in results else [])
    for against in references:
        ref = results[against]
        print(f"\nRatios against {against} playing (medians, all-in: program, sound server, X server, "
              "compositor):")
        for name, rounds in results.items():
            # The second table of ratios is moxvale2's alone.
            if name == against or (against != reference and not name.startswith("moxvale2")):
                continue
            print(f"- {name}: total CPU {median(rounds, 'playing', 'total') / median(ref, 'playing', 'total'):.2f}x, "
                  f"program CPU {median(rounds, 'playing', 'cpu') / median(ref, 'playing', 'cpu'):.2f}x, "
                  f"peak RSS {median(rounds, 'playing', 'peak') / median(ref, 'playing', 'peak'):.2f}x, "
                  "first audible "
                  f"{statistics.median(r['first'] for r in rounds) - statistics.median(r['first'] for r in ref):+.0f} ms")


def report_dropouts(title, path, seconds, results):
    print(f"\n### {title}: {path.name}, {seconds:g} s of playing with every CPU busy\n")
    print(f"| player | recordings with dropouts | dropouts (runs of ≥ {DROPOUT_FRAMES} zero frames) | "
          "longest run, frames | first ones (s into the music: frames) |")
    print("| --- | --- | --- | --- | --- |")
    for name, found in results.items():
        every = [run for d in found for run in d]
        longest = max((frames for _, frames in every), default=0)
        first = ", ".join(f"{at:.2f}: {frames}" for at, frames in every[:4])
        print(f"| {name} | {sum(1 for d in found if d)} of {len(found)} | {len(every)} | {longest or '–'} | "
              f"{first or '–'} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", action="append", required=True, metavar="LABEL=PATH",
                        help="a moxvale2 binary to measure (repeatable)")
    parser.add_argument("--demo", required=True, help="the demo collection's directory")
    parser.add_argument("--seconds", type=float, help="time per state (default 30 s, 60 s with --dropouts)")
    parser.add_argument("--settle", type=float, default=9.0,
                        help="seconds between a start and the first measurement (moxvale2's intro ends by then)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", choices=["demo-xm", "heroes-xm", "demo-mp3"], action="append",
                        help="measure only these files (repeatable)")
    parser.add_argument("--dropouts", action="store_true",
                        help="count dropouts while busy loops load every CPU, instead of the costs")
    args = parser.parse_args()
    if args.seconds is None:
        args.seconds = 60.0 if args.dropouts else 30.0

    demo = Path(args.demo).resolve()
    xm = sorted(demo.rglob("*.xm"))
    mp3 = sorted(demo.rglob("*.mp3"))
    heroes = sorted(Path("/usr/share/games/heroes/mod").glob("*.xm"))
    files = []
    if xm:
        files.append(("demo-xm", "XM of the demo collection", xm[0], "openmpt123"))
    if heroes and not args.dropouts:
        files.append(("heroes-xm", "XM of heroes-sound-tracks", heroes[1 if len(heroes) > 1 else 0], "openmpt123"))
    elif not heroes:
        print("note: heroes-sound-tracks is not installed; its module is left out")
    if mp3:
        files.append(("demo-mp3", "MP3 of the demo collection", mp3[0], "mpg123"))
    if args.only:
        files = [f for f in files if f[0] in args.only]
    audacious = shutil.which("audacious")
    if not audacious:
        print("note: Audacious is not installed; it is left out")

    programs = [p.split("=", 1) for p in args.program]
    load = os.getloadavg()
    print(f"load average at the start: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} on {os.cpu_count()} CPUs; "
          f"{args.runs} interleaved rounds of {args.seconds:g} s per state after {args.settle:g} s to settle")

    with tempfile.TemporaryDirectory(prefix="moxvale-bench-") as scratch:
        session = Session(Path(scratch) / "costs", 0)
        starts = None if args.dropouts else Session(Path(scratch) / "starts", 1, "norewinds=1")
        try:
            for _, title, path, reference in files:
                cwd = Path(scratch) / path.stem
                cwd.mkdir(exist_ok=True)
                # moxvale2 plays the one-entry playlist of its working directory.
                (cwd / "bench.m3u").write_text(f"{path}\n")
                players = [(f"moxvale2 {label}", [str(Path(binary).resolve())]) for label, binary in programs]
                if reference == "openmpt123":
                    players.append(("openmpt123", ["openmpt123", "--batch", "--quiet", "--repeat", "-1",
                                                   "--samplerate", str(RATE), str(path)]))
                else:
                    players.append(("mpg123", ["mpg123", "-q", "--loop", "-1", "-r", str(RATE), "-o", "pulse",
                                               str(path)]))
                if audacious:
                    players.append((AUDACIOUS_GUI, [audacious, "-p", str(path)]))
                    players.append(("Audacious (headless)", [audacious, "--headless", "-p", str(path)]))
                if args.dropouts:
                    found = {name: [] for name, _ in players}
                    for _ in range(args.runs):
                        for name, argv in players:
                            found[name].append(measure_dropouts(session, argv, cwd, args.seconds))
                    report_dropouts(title, path, args.seconds, found)
                    continue
                results = {name: [] for name, _ in players}
                floor = []
                for _ in range(args.runs):
                    floor.append(decoder_floor(path, args.seconds))
                    for name, argv in players:
                        states = measure(session, name, argv, cwd, args.seconds, args.settle)
                        results[name].append({"states": states, "first": first_audible_ms(starts, argv, cwd)})
                report(title, path, args.seconds, floor, results, reference)
        finally:
            session.close()
            if starts:
                starts.close()
    load = os.getloadavg()
    print(f"load average at the end: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")


if __name__ == "__main__":
    sys.exit(main())
