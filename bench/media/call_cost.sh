#!/usr/bin/env bash
# CPU cost of a two-way loopback call per codec: two dialer-cli media-call legs on
# 127.0.0.1 with the file audio backend (a speech-like WAV as each microphone), SECONDS
# long. Prints the CPU seconds of one leg (user + system, from getrusage of the child);
# with --callgrind, the instructions it executed under valgrind instead (CALLGRIND_OUT
# keeps the profile); with --syscalls, the system calls it made (strace -c).
#
#   bench/media/call_cost.sh [--callgrind|--syscalls] [BUILD-DIR] [SECONDS]
#
# ECHO_MODE (default 2: echo canceller and residual echo suppression, as the dialer
# starts; 0: none) and CODECS (a list separated by commas) narrow the run.
set -euo pipefail
callgrind=0
syscalls=0
if [[ ${1:-} == --callgrind ]]; then
  callgrind=1
  shift
elif [[ ${1:-} == --syscalls ]]; then
  syscalls=1
  shift
fi
build=${1:-build}
seconds=${2:-20}
cli=$build/tools/dialer-cli/dialer-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$seconds" <<'PY'
import math, random, struct, sys, wave
folder, seconds = sys.argv[1], int(sys.argv[2])
random.seed(1)
for name, pitch in (("a", 140.0), ("b", 210.0)):
    frames = []
    for i in range(8000 * (seconds + 2)):
        t = i / 8000.0
        syllable = 0.5 + 0.5 * math.sin(2 * math.pi * 3 * t)  # syllables, three a second
        voice = sum(math.sin(2 * math.pi * pitch * k * t) / k for k in range(1, 12))
        frames.append(int(max(-32767, min(32767, 5000 * syllable * voice + random.gauss(0, 300)))))
    with wave.open(f"{folder}/{name}.wav", "wb") as out:
        out.setnchannels(1); out.setsampwidth(2); out.setframerate(8000)
        out.writeframes(struct.pack(f"<{len(frames)}h", *frames))
PY

free_pair() {
  python3 -c 'import socket
while True:
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1] & ~1; s.close()
    try:
        a = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); a.bind(("", p)); b = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); b.bind(("", p + 1))
        print(p); break
    except OSError: pass'
}

printf '%-12s %14s %16s\n' codec "CPU s/leg" "$([[ $syscalls == 1 ]] && echo "syscalls/leg" || echo "instructions/leg")"
IFS=, read -r -a codecs <<< "${CODECS:-G.711 uLaw,ALaw,G.729,G.723}"
echo_mode=${ECHO_MODE:-2}
for codec in "${codecs[@]}"; do
  pa=$(free_pair); pb=$(free_pair)
  export DIALER_AUDIO=file
  DIALER_AUDIO_IN=$work/b.wav DIALER_AUDIO_OUT=$work/b-out.wav \
    "$cli" media-call "$pb" "$pa" "$codec" "$seconds" "" "$echo_mode" >/dev/null &
  other=$!
  if [[ $callgrind == 1 ]]; then
    DIALER_AUDIO_IN=$work/a.wav DIALER_AUDIO_OUT=$work/a-out.wav \
      valgrind --tool=callgrind --callgrind-out-file="${CALLGRIND_OUT:-$work/cg.out}" \
      "$cli" media-call "$pa" "$pb" "$codec" "$seconds" "" "$echo_mode" >/dev/null 2>"$work/cg.log"
    instructions=$(grep -m1 "^summary:" "${CALLGRIND_OUT:-$work/cg.out}" | awk '{print $2}')
    cpu=-
  elif [[ $syscalls == 1 ]]; then
    DIALER_AUDIO_IN=$work/a.wav DIALER_AUDIO_OUT=$work/a-out.wav \
      strace -f -c -o "$work/strace.txt" \
      "$cli" media-call "$pa" "$pb" "$codec" "$seconds" "" "$echo_mode" >/dev/null
    instructions=$(awk '$NF == "total" {print $4}' "$work/strace.txt")
    cpu=-
  else
    cpu=$(DIALER_AUDIO_IN=$work/a.wav DIALER_AUDIO_OUT=$work/a-out.wav python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
u = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.3f" % (u.ru_utime + u.ru_stime))' "$cli" media-call "$pa" "$pb" "$codec" "$seconds" "" "$echo_mode")
    instructions=-
  fi
  wait "$other"
  printf '%-12s %14s %16s\n' "$codec" "$cpu" "$instructions"
done
