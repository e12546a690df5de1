#!/usr/bin/env bash
# Hostile runs of the real binary, as a new user and then an attacker would
# try it: sound servers with nothing to open or that go away, threads that
# cannot start, start-ups that fail, playlists that are devices or huge,
# streams, signals at awkward moments, requesters killed, words the program
# does not know. Each case prints one line: "ok" or what went wrong (CRASH,
# ABORT, HANG, ORPHAN, FALSE SUCCESS, WRONG); the script ends with status 1
# when any case went wrong.
#
#   scripts/hostile.sh [ZELMOR]   (default: build/zelmor; an ASan build also
#                                  shows leaks as failures)
set -uo pipefail
cd "$(dirname "$0")/.."
zelmor=$(realpath "${1:-build/zelmor}")
[ -x "$zelmor" ] || { echo "hostile.sh: no binary at $zelmor (build first)"; exit 2; }
scratch=$(mktemp -d /tmp/zelmor-hostile-XXXXXX)
export SDL_VIDEODRIVER=offscreen
unset SDL_AUDIODRIVER DISPLAY WAYLAND_DISPLAY
bad=0
daemons=()
cleanup() {
  for pid in "${daemons[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# report NAME VERDICT: prints the line, counts a failure.
report() {
  if [ "$2" = ok ]; then printf '  ok    %s\n' "$1"; else printf '  %-5s %s\n' "$2" "$1"; bad=$((bad + 1)); fi
}
# await SECONDS COMMAND...: true as soon as COMMAND succeeds, false when it
# still fails after SECONDS (a ceiling against hanging only, far longer than
# anything takes on a loaded machine).
await() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.05
  done
}
# The verdict of a status: a crash, an abort or a hang, else the status.
judge() {  # status
  case $1 in
    124) echo HANG ;;
    134) echo ABORT ;;
    139 | 135 | 136 | 132) echo CRASH ;;
    *) echo "$1" ;;
  esac
}
# Processes of the binary (or its GL worker) still running: what a case
# left behind. Daemons of the script's own are not the binary's.
orphans() {
  local pid found="" worker
  worker=$(dirname "$zelmor")/zelmor-gl-worker
  for pid in $(pgrep -f -- "$scratch|$zelmor" 2>/dev/null); do
    case $(readlink "/proc/$pid/exe" 2>/dev/null) in "$zelmor" | "$worker") found="$found $pid" ;; esac
  done
  echo "$found"
}
# expect NAME WANTED-STATUS COMMAND...: runs it (at most 60 s), judges it.
expect() {
  local name=$1 want=$2 status verdict left
  shift 2
  timeout 60 "$@" >"$scratch/out" 2>"$scratch/err"
  status=$?
  verdict=$(judge "$status")
  # A process the run started may take a moment to end after it: left
  # running is one still there at the ceiling.
  await 60 eval '[ -z "$(orphans)" ]'
  left=$(orphans)
  if [ -n "$left" ]; then
    report "$name (left running:$left)" ORPHAN
    kill -9 $left 2>/dev/null
  elif [ "$verdict" = "$status" ] && [ "$status" = "$want" ]; then
    report "$name" ok
  elif [ "$verdict" != "$status" ]; then
    report "$name ($(head -c 200 "$scratch/err" | tr '\n' ' '))" "$verdict"
  elif [ "$want" != 0 ] && [ "$status" = 0 ]; then
    report "$name (status 0, wanted $want)" "FALSE SUCCESS"
  else
    report "$name (status $status, wanted $want: $(head -c 200 "$scratch/err" | tr '\n' ' '))" WRONG
  fi
}

run="$zelmor --headless"
fast="$run --fast"
ffmpeg -v error -y -f lavfi -i "sine=f=330:d=3" -ac 2 -c:a flac "$scratch/song.flac"
ffmpeg -v error -y -f lavfi -i "sine=f=330:d=60" -ac 2 -c:a flac "$scratch/long.flac"

echo "== sound servers"
pulse() {  # DIR EXTRA-MODULES...: a private PulseAudio daemon on DIR/native
  local dir=$1
  shift
  mkdir -p "$dir"
  HOME=$dir PULSE_RUNTIME_PATH=$dir PULSE_STATE_PATH=$dir pulseaudio --daemonize=no --exit-idle-time=-1 -n \
    --use-pid-file=no --disable-shm=yes "--load=module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
    "$@" >"$dir/log" 2>&1 &
  daemons+=($!)
  PULSE_SERVER=unix:$dir/native await 60 eval 'pactl info >/dev/null 2>&1'
}
# Whether the sound server of PULSE_SERVER plays a stream.
playing() { pactl list short sink-inputs 2>/dev/null | grep -q .; }
if command -v pulseaudio >/dev/null && pulse "$scratch/bare"; then
  export PULSE_SERVER=unix:$scratch/bare/native
  expect "no sink or source: the demo" 0 $run --demo --frames 5
  expect "no sink or source: --play" 0 $run --play "$scratch/song.flac" --frames 5
  expect "no sink or source: --capture" 2 $run --capture --frames 5
  expect "no sink or source: --list-devices" 0 "$zelmor" --list-devices
  unset PULSE_SERVER
fi
# A server that takes connections and never says a word, up until the
# script's end ends it.
python3 -c "import socket,sys,time; s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(4); time.sleep(3600)" \
  "$scratch/silent.sock" &
daemons+=($!)
await 60 test -S "$scratch/silent.sock" || report "the silent server's socket" WRONG
PULSE_SERVER=unix:$scratch/silent.sock expect "a sound server that never answers" 0 $run --demo --frames 5
if command -v pulseaudio >/dev/null && pulse "$scratch/live" --load="module-null-sink sink_name=hostile"; then
  export PULSE_SERVER=unix:$scratch/live/native
  $run --play "$scratch/long.flac" --frames 600 >"$scratch/restart.out" 2>"$scratch/restart.err" &
  player=$!
  await 60 playing || report "the player's stream on the first sound server" WRONG
  kill "${daemons[-1]}"; wait "${daemons[-1]}" 2>/dev/null
  # The server is started again once the player has seen it go.
  await 60 grep -q "no audio output" "$scratch/restart.err" || report "the player saw the sound server go" WRONG
  pulse "$scratch/live" --load="module-null-sink sink_name=hostile"
  back=no
  await 60 playing && back=yes
  wait "$player"
  status=$?
  if [ "$back" = yes ] && [ "$status" = 0 ]; then report "the sound server killed and started again" ok
  else report "the sound server killed and started again (stream back: $back, status $status)" WRONG; fi
  unset PULSE_SERVER
fi

echo "== threads that cannot start"
for thread in "zelmor player" "zelmor break" "zelmor writer" "zelmor pcm" "zelmor rows" "zelmor gl" "zelmor gl feed"; do
  want=1
  case $thread in "zelmor rows" | "zelmor gl" | "zelmor gl feed") want=0 ;; esac
  if [ "$thread" = "zelmor pcm" ]; then  # read on a thread of its own in real time only
    ZELMOR_FAULTS="StartThread:$thread" expect "no thread for $thread" $want $run --pcm /dev/zero --frames 4
    continue
  fi
  ZELMOR_FAULTS="StartThread:$thread" ZELMOR_GL_WORKERS=2 expect "no thread for $thread" $want $fast --demo \
    --frames 4 --record "$scratch/t.y4m"
done
ZELMOR_FAULTS="StartThread:zelmor timer" expect "no thread for zelmor timer (live)" 0 $run --demo --frames 4
ZELMOR_FAULTS="StartThread:zelmor encoder" expect "no thread for zelmor encoder" 1 $fast --demo --frames 4 \
  --record "$scratch/t.mp4"
expect "address space of 1 GiB (ulimit -v)" 0 sh -c "ulimit -v 1048576; exec $fast --demo --frames 4 -w 8000 -h 8000"
# 1 GiB holds the recording of 8000x8000 frames too; 768 MiB only the drawing.
expect "address space of 1 GiB (ulimit -v), recording" 0 sh -c \
  "ulimit -v 1048576; exec $fast --demo --frames 4 -w 8000 -h 8000 --record $scratch/big.y4m"
[ "$(grep -ac FRAME "$scratch/big.y4m")" = 4 ] || report "address space of 1 GiB, recording: not 4 whole frames" WRONG
expect "address space of 768 MiB (ulimit -v), recording" 1 sh -c \
  "ulimit -v 786432; exec $fast --demo --frames 4 -w 8000 -h 8000 --record $scratch/big.y4m"

echo "== start-ups that fail"
for words in "-w 0" "-w abc" "-w 16384 -h 16384"; do
  expect "$words" 1 $fast --demo --frames 3 $words
  expect "$words --record" 1 $fast --demo --frames 3 $words --record "$scratch/f.y4m"
  [ -s "$scratch/out" ] && report "$words: standard output holds the program's lines" WRONG
done
ZELMOR_FAULTS=OpenLibrary:tinygl.library expect "Cannot open libs!" 1 $fast --demo --frames 3

echo "== playlists"
ln -s /dev/zero "$scratch/zero.m3u"
ln -s /dev/urandom "$scratch/random.pls"
head -c 52428800 /dev/zero | tr '\0' 'a' >"$scratch/huge.m3u"
{ head -c 9000000 /dev/zero | tr '\0' 'b'; printf '\n%s\n' "$scratch/song.flac"; } >"$scratch/long-line.m3u"
for list in zero.m3u random.pls huge.m3u; do
  expect "a playlist that is $list" 2 sh -c "ulimit -v 4194304; exec $fast $scratch/$list"
  [ "$(wc -c <"$scratch/err")" -lt 1024 ] || report "$list: a message of $(wc -c <"$scratch/err") bytes" WRONG
done
expect "a 9 MB line before a good entry" 0 $fast "$scratch/long-line.m3u"
printf 'file://%s\nfile://localhost%s\n' "$scratch/song.flac" "$scratch/song.flac" >"$scratch/urls.m3u"
expect "file:// and file://localhost entries" 0 $fast "$scratch/urls.m3u"
printf '%s\0x\n' "$scratch/song.flac" >"$scratch/nul.m3u"
expect "an entry with a NUL byte (nothing else to play)" 2 $fast "$scratch/nul.m3u"

echo "== streams and signals"
expect "FLAC through a pipe" 0 sh -c "cat $scratch/song.flac | $fast --play - --record $scratch/pipe.y4m"
mkfifo "$scratch/pcm.fifo"
$fast --pcm "$scratch/pcm.fifo" --record "$scratch/fifo.y4m" >/dev/null 2>"$scratch/fifo.err" &
pid=$!
# Once the program holds the FIFO open, waiting for a writer.
await 60 eval 'ls -l /proc/$pid/fd 2>/dev/null | grep -q "$scratch/pcm.fifo"' ||
  report "--pcm opens a FIFO without a writer" WRONG
kill -TERM $pid
wait $pid
status=$?
if [ "$status" = 143 ] && grep -q "stopped by SIGTERM" "$scratch/fifo.err"; then report "SIGTERM while --pcm waits for its writer" ok
else report "SIGTERM while --pcm waits for its writer (status $status: $(head -c 120 "$scratch/fifo.err"))" WRONG; fi
# Ten minutes of sound at 1280x720 take longer than 5 s to render on any
# machine (a minute at 640x480 no longer does on a fast one).
ffmpeg -v error -y -f lavfi -i "sine=f=330:d=600" -ac 2 -c:a flac "$scratch/ten.flac"
expect "timeout 5 on a 10-minute render to mp4" 143 timeout --preserve-status -s TERM 5 $fast -w 1280 -h 720 \
  --play "$scratch/ten.flac" --record "$scratch/cut.mp4"
frames=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 \
  "$scratch/cut.mp4" 2>/dev/null)
if [ -n "$frames" ] && [ "$frames" -gt 0 ]; then report "the cut-short mp4 plays ($frames frames)" ok
else report "the cut-short mp4 does not play" WRONG; fi
printf 'OggS' >"$scratch/bad.ogg"
head -c 3000 /dev/urandom >>"$scratch/bad.ogg"
expect "a malformed .ogg" 2 $fast --play "$scratch/bad.ogg"

echo "== words"
for words in "-W 800" "-width 800" "-fs 800"; do expect "zelmor $words" 0 $fast --demo --frames 3 $words; done
expect "a missing song.mp3" 2 $fast "$scratch/gone.mp3"
printf '%s\n' "$scratch/song.flac" >"$scratch/l.m3u"
: >"$scratch/sm.info"
expect "--icon sm l.m3u plays the playlist" 0 $fast --icon "$scratch/sm" "$scratch/l.m3u" --record "$scratch/icon.y4m"
[ -s "$scratch/icon.y4m" ] || report "--icon sm l.m3u recorded nothing" WRONG
for value in abc 99999999999; do
  ZELMOR_GL_WORKERS=$value expect "ZELMOR_GL_WORKERS=$value" 0 $fast --demo --frames 3
  grep -q "ZELMOR_GL_WORKERS" "$scratch/err" || report "ZELMOR_GL_WORKERS=$value: no line says it is bad" WRONG
done

echo "== requesters"
if command -v Xvfb >/dev/null && command -v xwininfo >/dev/null; then
  exec 3< <(Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp 2>/dev/null & echo "pid $!"; wait)
  read -r _ xvfb <&3
  read -r number <&3
  daemons+=("$xvfb")
  for signal in KILL TERM; do
    DISPLAY=:$number SDL_VIDEODRIVER=x11 "$zelmor" --no-player >/dev/null 2>&1 &
    pid=$!
    shown=no
    await 60 eval "DISPLAY=:$number xwininfo -root -tree | grep -q '\"AmigaAMP Plugin\"'" && shown=yes
    child=$(pgrep -P $pid)
    kill -$signal $pid
    wait $pid 2>/dev/null
    if [ "$shown" = no ] || [ -z "$child" ]; then
      report "SIG$signal while a requester shows (shown: $shown, its process: ${child:-none})" WRONG
      continue
    fi
    await 60 eval '! kill -0 $child 2>/dev/null'
    if kill -0 $child 2>/dev/null; then
      report "SIG$signal while a requester shows (its process $child stayed)" ORPHAN
      kill -9 $child
    else
      report "SIG$signal while a requester shows" ok
    fi
  done
fi

echo "== $bad case(s) went wrong"
[ "$bad" -eq 0 ]
