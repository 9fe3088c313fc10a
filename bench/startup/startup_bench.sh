#!/usr/bin/env bash
# The start-up of moxvale2 on a private Xvfb with xcompmgr and a PulseAudio
# null sink: the median over RUNS starts of exec -> first splash frame on
# screen and exec -> first audible sample at the sink, with openmpt123
# started on the same module in the same run as the reference for the
# audio.
#
#   bench/startup/startup_bench.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR (default build/release) must hold moxvale2, startup_probe and
# the demo collection (target demo_collection). Each start of moxvale2 is
# a later run (the first-run marker exists) playing a one-entry playlist of
# the first original module.
#
# BEFORE=/path/to/an/older/moxvale2 also starts that build in each run, in
# turn with the others, and reports it the same way: the way to compare two
# builds on a machine whose speed drifts.
#
# The null sink does not rewind (norewinds=1), so its monitor records what
# the sink plays: a rewinding null sink puts a starting stream's first
# frames over a span its monitor has already passed on, and they are never
# recorded. SINK_ARGS replaces the sink's arguments.
set -euo pipefail

build=$(realpath "${1:-build/release}")
runs=${2:-10}
program=${PROGRAM:-$build/src/app/moxvale2}
probe=$build/bench/startup/startup_probe
module=${MODULE:-$(ls "$build"/demo/Originals/* | head -n 1)}
before=${BEFORE:-}
for need in "$program" "$probe" "$module" ${before:+"$before"}; do
  [[ -e $need ]] || { echo "missing: $need" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/run" "$work/home" "$work/config" "$work/play"
chmod 700 "$work/run"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
export PULSE_RUNTIME_PATH=$work/run PULSE_SERVER=unix:$work/run/native SDL_AUDIODRIVER=pulseaudio
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=:$(head -n 1 "$work/display")
xcompmgr >/dev/null 2>&1 &
pids+=($!)
pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n --use-pid-file=no \
  --load="module-null-sink sink_name=bench ${SINK_ARGS-norewinds=1}" --load="module-native-protocol-unix auth-anonymous=1" \
  >"$work/pulseaudio.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -S $work/run/native ]] && break; sleep 0.05; done
sleep 0.5

cp "$module" "$work/play/"
printf '%s\n' "$(basename "$module")" >"$work/play/bench.m3u"
# One start of each first, not counted: it leaves the first-run marker (so
# the measured starts are later runs) and warms the file cache for both.
(cd "$work/play" && "$probe" --timeout 1000 --source bench.monitor -- "$program" >/dev/null)
(cd "$work/play" && "$probe" --timeout 1000 --source bench.monitor -- openmpt123 --batch --quiet \
  "$(basename "$module")" >/dev/null)
if [[ -n $before ]]; then
  (cd "$work/play" && "$probe" --timeout 1000 --source bench.monitor -- "$before" >/dev/null)
fi

# The splash covers the screen's centre from its first frame on.
centre=640,400
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/moxvale2.txt"
: >"$work/openmpt123.txt"
: >"$work/before.txt"
for run in $(seq "$runs"); do
  (cd "$work/play" && "$probe" --pixel $centre --source bench.monitor -- "$program") >>"$work/moxvale2.txt"
  sleep 0.5
  if [[ -n $before ]]; then
    (cd "$work/play" && "$probe" --pixel $centre --source bench.monitor -- "$before") >>"$work/before.txt"
    sleep 0.5
  fi
  (cd "$work/play" && "$probe" --source bench.monitor -- openmpt123 --batch --quiet "$(basename "$module")") \
    >>"$work/openmpt123.txt"
  sleep 0.5
done

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" "$2"; }
frame=$(field frame_ms "$work/moxvale2.txt" | median)
audio=$(field audio_ms "$work/moxvale2.txt" | median)
reference=$(field audio_ms "$work/openmpt123.txt" | median)
echo "module: $(basename "$module"), $runs starts each"
echo "moxvale2 exec -> first splash frame on screen: median ${frame} ms  (each: $(field frame_ms "$work/moxvale2.txt" | tr '\n' ' '))"
echo "moxvale2 exec -> first audible sample:         median ${audio} ms  (each: $(field audio_ms "$work/moxvale2.txt" | tr '\n' ' '))"
echo "openmpt123 exec -> first audible sample:       median ${reference} ms  (each: $(field audio_ms "$work/openmpt123.txt" | tr '\n' ' '))"
if [[ -n $before ]]; then
  echo "before: exec -> first splash frame on screen: median $(field frame_ms "$work/before.txt" | median) ms  (each: $(field frame_ms "$work/before.txt" | tr '\n' ' '))"
  echo "before: exec -> first audible sample:         median $(field audio_ms "$work/before.txt" | median) ms  (each: $(field audio_ms "$work/before.txt" | tr '\n' ' '))"
fi
awk -v a="$audio" -v r="$reference" 'BEGIN { if (r > 0) printf "audio ratio moxvale2 / openmpt123: %.2f\n", a / r }'
