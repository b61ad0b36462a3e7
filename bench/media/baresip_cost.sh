#!/usr/bin/env bash
# The anchor of the call cost: CPU of one baresip leg of a two-way PCMU call with 60 ms
# packets over 127.0.0.1 (WAV file as the source, no sound card, no echo canceller), as
# call_cost.sh measures the dialer's own legs; with --callgrind, the instructions that leg
# executed under valgrind instead, with --syscalls the system calls it made (strace -c).
# Ports are chosen free at run time.
#
#   bench/media/baresip_cost.sh [--callgrind|--syscalls] [SECONDS]
set -euo pipefail
mode=cpu
if [[ ${1:-} == --callgrind || ${1:-} == --syscalls ]]; then
  mode=${1#--}
  shift
fi
seconds=${1:-20}
command -v baresip >/dev/null || { echo "baresip is not installed"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$seconds" <<'PY'
import math, random, struct, sys, wave
folder, seconds = sys.argv[1], int(sys.argv[2])
random.seed(1)
for name, pitch in (("a", 140.0), ("b", 210.0)):
    frames = []
    for i in range(8000 * (seconds + 10)):
        t = i / 8000.0
        syllable = 0.5 + 0.5 * math.sin(2 * math.pi * 3 * t)
        voice = sum(math.sin(2 * math.pi * pitch * k * t) / k for k in range(1, 12))
        frames.append(int(max(-32767, min(32767, 5000 * syllable * voice + random.gauss(0, 300)))))
    with wave.open(f"{folder}/{name}.wav", "wb") as out:
        out.setnchannels(1); out.setsampwidth(2); out.setframerate(8000)
        out.writeframes(struct.pack(f"<{len(frames)}h", *frames))
PY

# A free UDP port and, for RTP, the ten above it.
free_port() {
  python3 -c 'import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1] & ~1)'
}
sip_b=$(free_port)
for side in a b; do
  sip=$([[ $side == a ]] && free_port || echo "$sip_b")
  rtp_low=$(free_port)
  rtp="$rtp_low-$((rtp_low + 10))"
  mkdir -p "$work/$side"
  cat > "$work/$side/config" <<CONF
poll_method		epoll
net_interface		127.0.0.1
sip_listen		127.0.0.1:$sip
rtp_ports		$rtp
audio_player		aubridge,sink$side
audio_alert		aubridge,alert$side
audio_source		aufile,$work/$side.wav
audio_srate		8000
audio_channels		1
module_path		/usr/lib/baresip/modules
module			g711.so
module			aufile.so
module			aubridge.so
module_app		account.so
module_app		menu.so
CONF
  echo "<sip:$side@127.0.0.1:$sip>;regint=0;audio_codecs=PCMU;answermode=auto;ptime=60" \
    > "$work/$side/accounts"
  touch "$work/$side/contacts"
done

timeout $((seconds + 20)) baresip -f "$work/b" -t $((seconds + 4)) >"$work/b.log" 2>&1 &
sleep 1
python3 - "$work" "$seconds" "$sip_b" "$mode" "${CALLGRIND_OUT:-$work/cg.out}" <<'PY'
import re, resource, subprocess, sys
work, seconds, sip_b, mode, out = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
command = ["baresip", "-f", f"{work}/a", "-e", f"/dial sip:b@127.0.0.1:{sip_b}", "-t", str(seconds + 1)]
if mode == "callgrind":
    command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + command
elif mode == "syscalls":
    command = ["strace", "-f", "-c", "-o", f"{work}/strace.txt"] + command
subprocess.run(command, stdout=open(f"{work}/a.log", "w"), stderr=subprocess.STDOUT, check=False)
if mode == "callgrind":
    summary = re.search(r"^summary: (\d+)", open(out).read(), re.M)
    print("baresip PCMU  instructions/leg %s over %d s" % (summary.group(1), seconds + 1))
elif mode == "syscalls":
    total = [line.split() for line in open(f"{work}/strace.txt") if line.rstrip().endswith("total")][0]
    print("baresip PCMU  syscalls/leg %s over %d s" % (total[3], seconds + 1))
else:
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    print("baresip PCMU  CPU s/leg %.3f over %d s" % (usage.ru_utime + usage.ru_stime, seconds + 1))
PY
grep -ao "Call with .* terminated (duration: [0-9]* secs)" "$work/a.log" || echo "the call did not happen"
wait
