#!/usr/bin/env python3
"""Whole-program cost of playing, against the players users would pick instead.

Every player plays the same file on one private PulseAudio server with a
null sink (and moxvale2 on a private Xvfb), started in turn, run after run
interleaved, for a fixed time. For each run it reads from /proc the
player's CPU time (all threads), its context switches and peak RSS, and the
sound server's CPU time over the same span (nothing records that server
meanwhile: a recording costs the server too). Then it starts the player once
more on a second server whose null sink does not rewind, records that
sink's monitor and finds the first sample above -60 dBFS, timed from the
exec: a rewinding null sink puts a starting stream's first frames over a
span its monitor has already passed on, so they would never be recorded,
while one that does not rewind costs the server more than a device's sink
does, so it is kept out of the costs.

    bench/players/compare_players.py --program after=build/release/src/app/moxvale2 \\
        --program before=/path/to/older/moxvale2 --demo build/release/demo

Needs Xvfb, pulseaudio, parec, openmpt123 and mpg123; heroes-sound-tracks
for the second module, Audacious when installed (twice: with its window on
the Xvfb, the GUI player users would pick instead, and headless). Prints one
table per file and the ratios against the reference player of that file
and against Audacious's GUI.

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
AUDACIOUS_GUI = "Audacious (GUI)"
CLK_TCK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK  # utime + stime, all threads


def context_switches(pid):
    total = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            for line in (task / "status").read_text().splitlines():
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread that just ended
    return total


def peak_rss_mb(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM"):
            return int(line.split()[1]) / 1024
    return float("nan")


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
    """A private Xvfb and PulseAudio server with a null sink."""

    def __init__(self, directory, number, sink_args=""):
        self.dir = Path(directory)
        runtime = self.dir / "run"
        runtime.mkdir(mode=0o700, parents=True)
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
             f"--load=module-null-sink sink_name=bench {sink_args}", "--load=module-native-protocol-unix auth-anonymous=1"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        deadline = time.monotonic() + 10
        while not (runtime / "native").exists() or not Path(f"/tmp/.X11-unix/X{display[1:]}").exists():
            if time.monotonic() > deadline:
                raise RuntimeError("Xvfb or pulseaudio did not start")
            time.sleep(0.05)
        time.sleep(0.3)

    def close(self):
        for proc in (self.server, self.xvfb):
            proc.terminate()
            proc.wait()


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


def measure(session, argv, cwd, seconds, loaded=False):
    """The player's and the server's costs over `seconds` of playing; with
    `loaded`, the dropouts at the monitor while busy loops run instead (the
    recording itself costs the server, so it runs only then)."""
    recorder = start_recording(session) if loaded else None
    loops = busy_loops() if loaded else []
    server_cpu = cpu_seconds(session.server.pid)
    player = launch(session, argv, cwd)
    time.sleep(seconds)
    result = {
        "cpu": cpu_seconds(player.pid),
        "server": cpu_seconds(session.server.pid) - server_cpu,
        "switches": context_switches(player.pid),
        "rss": peak_rss_mb(player.pid),
    }
    end(player)
    for loop in loops:
        loop.kill()
        loop.wait()
    result["total"] = result["cpu"] + result["server"]
    if recorder:
        time.sleep(0.2)
        recorder.stop()
        result["dropouts"] = recorder.dropouts()
    return result


def span(values, digits):
    low, high = min(values), max(values)
    return f"{low:.{digits}f}" if f"{low:.{digits}f}" == f"{high:.{digits}f}" else \
        f"{low:.{digits}f}–{high:.{digits}f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", action="append", required=True, metavar="LABEL=PATH",
                        help="a moxvale2 binary to measure (repeatable)")
    parser.add_argument("--demo", required=True, help="the demo collection's directory")
    parser.add_argument("--seconds", type=float, help="playing time per run (default 20 s, 60 s with --dropouts)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--dropouts", action="store_true",
                        help="count dropouts while busy loops load every CPU, instead of the costs")
    args = parser.parse_args()
    if args.seconds is None:
        args.seconds = 60.0 if args.dropouts else 20.0

    demo = Path(args.demo).resolve()
    xm = sorted(demo.rglob("*.xm"))
    mp3 = sorted(demo.rglob("*.mp3"))
    heroes = sorted(Path("/usr/share/games/heroes/mod").glob("*.xm"))
    files = []
    if xm:
        files.append(("XM of the demo collection", xm[0], "openmpt123"))
    if heroes and not args.dropouts:
        files.append(("XM of heroes-sound-tracks", heroes[1 if len(heroes) > 1 else 0], "openmpt123"))
    elif not heroes:
        print("note: heroes-sound-tracks is not installed; its module is left out")
    if mp3:
        files.append(("MP3 of the demo collection", mp3[0], "mpg123"))
    audacious = shutil.which("audacious")
    if not audacious:
        print("note: Audacious is not installed; it is left out")

    programs = [p.split("=", 1) for p in args.program]
    load = os.getloadavg()
    print(f"load average at the start: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} on {os.cpu_count()} CPUs; "
          f"{args.runs} interleaved runs of {args.seconds:g} s")

    with tempfile.TemporaryDirectory(prefix="moxvale-bench-") as scratch:
        session = Session(Path(scratch) / "costs", 0)
        starts = None if args.dropouts else Session(Path(scratch) / "starts", 1, "norewinds=1")
        try:
            for title, path, reference in files:
                cwd = Path(scratch) / path.stem
                cwd.mkdir(exist_ok=True)
                # moxvale2 plays the one-entry playlist of its working directory.
                (cwd / "bench.m3u").write_text(f"{path}\n")
                players = [(f"moxvale2 {label}", [str(Path(binary).resolve())]) for label, binary in programs]
                if reference == "openmpt123":
                    players.append(("openmpt123", ["openmpt123", "--batch", "--quiet", "--repeat", "-1", str(path)]))
                else:
                    players.append(("mpg123", ["mpg123", "-q", "--loop", "-1", "-o", "pulse", str(path)]))
                if audacious:
                    players.append((AUDACIOUS_GUI, [audacious, "-p", str(path)]))
                    players.append(("Audacious (headless)", [audacious, "--headless", "-p", str(path)]))
                results = {name: [] for name, _ in players}
                for _ in range(args.runs):
                    for name, argv in players:
                        result = measure(session, argv, cwd, args.seconds, args.dropouts)
                        if starts:
                            result["first"] = first_audible_ms(starts, argv, cwd)
                        results[name].append(result)
                (report_dropouts if args.dropouts else report)(title, path, args.seconds, results, reference)
        finally:
            session.close()
            if starts:
                starts.close()
    load = os.getloadavg()
    print(f"load average at the end: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")


def report_dropouts(title, path, seconds, results, reference):
    print(f"\n### {title}: {path.name}, {seconds:g} s of playing with every CPU busy\n")
    print(f"| player | recordings with dropouts | dropouts (runs of ≥ {DROPOUT_FRAMES} zero frames) | "
          "longest run, frames | first ones (s into the music: frames) |")
    print("| --- | --- | --- | --- | --- |")
    for name, runs in results.items():
        found = [r["dropouts"] for r in runs]
        every = [run for d in found for run in d]
        longest = max((frames for _, frames in every), default=0)
        first = ", ".join(f"{at:.2f}: {frames}" for at, frames in every[:4])
        print(f"| {name} | {sum(1 for d in found if d)} of {len(found)} | {len(every)} | {longest or '–'} | "
              f"{first or '–'} |")


def report(title, path, seconds, results, reference):
    print(f"\n### {title}: {path.name}, {seconds:g} s of playing\n")
    print("| player | program CPU s | server CPU s | total s | context switches | peak RSS MB | "
          "exec → first audible ms |")
    print("| --- | --- | --- | --- | --- | --- | --- |")
    for name, runs in results.items():
        column = lambda key: [r[key] for r in runs]  # noqa: E731
        print(f"| {name} | {span(column('cpu'), 2)} | {span(column('server'), 2)} | {span(column('total'), 2)} | "
              f"{span(column('switches'), 0)} | {span(column('rss'), 1)} | {span(column('first'), 0)} |")
    median = lambda rs, key: statistics.median(r[key] for r in rs)  # noqa: E731
    references = [reference] + ([AUDACIOUS_GUI] if AUDACIOUS_GUI in results else [])
    for against in references:
        ref = results[against]
        print(f"\nRatios against {against} (medians):")
        for name, runs in results.items():
            # The second table of ratios is moxvale2's alone.
            if name == against or (against != reference and not name.startswith("moxvale2")):
                continue
            print(f"- {name}: total CPU {median(runs, 'total') / median(ref, 'total'):.2f}x, "
                  f"context switches {median(runs, 'switches') / median(ref, 'switches'):.2f}x, "
                  f"first audible {median(runs, 'first') - median(ref, 'first'):+.0f} ms")


if __name__ == "__main__":
    sys.exit(main())
