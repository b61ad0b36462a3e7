#!/usr/bin/env bash
# The logged-in dialer at rest: its main window shown under Xvfb, registered with the
# local testbed, nothing touched. Reports its memory (resident, proportional), the CPU it
# uses and how often its threads wake up, over a quiet period; then the same of baresip
# registered with the same testbed, as the anchor (when baresip is installed).
# Usage: bench/ui/idle_dialer.sh [build folder] [seconds]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
seconds="${2:-30}"
work=$(mktemp -d)
trap 'kill "$testbed" 2>/dev/null || true; rm -rf "$work"' EXIT

# The testbed on ports of its own choosing.
python3 - "$work/testbed.json" <<'PY'
import json, sys
config = json.load(open("testbed/demo.json"))
for section in ("web", "sip", "relay"):
    config[section]["port"] = 0
config["stun"]["ports"] = [0, 0]
json.dump(config, open(sys.argv[1], "w"))
PY
python3 -m testbed --config "$work/testbed.json" --ignore-stdin \
  --max-seconds $((seconds + 60)) >"$work/testbed.log" 2>&1 &
testbed=$!
for _ in $(seq 100); do grep -q '^testbed ready' "$work/testbed.log" && break; sleep 0.1; done
sip=$(grep -o 'sip=[0-9]*' "$work/testbed.log" | cut -d= -f2)
local_port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

mkdir -p "$work/config/dialer" "$work/data"
uid=$("$build/tools/dialer-cli/dialer-cli" encrypt "1001:2468")
printf '%s\n' "dialer-registry 1" "[Software\\VOIP\\VOIP]" "dword SIPProxy 0" \
  "dword SIPProxyPort $sip" "dword LocalPort $local_port" "dword RTPPortLow 20000" \
  "dword RTPPortHigh 20100" "dword MD 4957" "dword ChkBox 1" "sz UID $uid" \
  >"$work/config/dialer/registry"

# measure.sh NAME COMMAND...: starts COMMAND, lets it settle, and measures it at rest.
cat >"$work/measure.sh" <<EOS
#!/usr/bin/env bash
set -eu
name=\$1
shift
"\$@" >"$work/\$name.log" 2>&1 &
pid=\$!
sleep 8  # start, skin, registration
ticks() { awk '{print \$14 + \$15}' /proc/\$pid/stat; }
wakeups() { cat /proc/\$pid/task/*/status | awk '/^voluntary_ctxt_switches/ {s += \$2} END {print s}'; }
main_wakeups() { awk '/^voluntary_ctxt_switches/ {print \$2}' /proc/\$pid/status; }
t0=\$(ticks); w0=\$(wakeups); m0=\$(main_wakeups)
sleep $seconds
t1=\$(ticks); w1=\$(wakeups); m1=\$(main_wakeups)
hz=\$(getconf CLK_TCK)
echo "\$name:"
echo "resident memory: \$(awk '/^VmRSS/ {print \$2}' /proc/\$pid/status) kB"
echo "proportional memory: \$(awk '/^Pss:/ {print \$2}' /proc/\$pid/smaps_rollup) kB"
echo "threads: \$(ls /proc/\$pid/task | wc -l)"
awk -v t=\$((t1 - t0)) -v hz=\$hz -v s=$seconds 'BEGIN {printf "CPU: %.2f %% of a core\\n", 100 * t / hz / s}'
awk -v w=\$((w1 - w0)) -v m=\$((m1 - m0)) -v s=$seconds \\
  'BEGIN {printf "wake-ups: %.1f per second (main thread %.1f)\\n", w / s, m / s}'
kill \$pid
wait \$pid 2>/dev/null || true
EOS
chmod +x "$work/measure.sh"
xvfb-run -a -s "-screen 0 1280x800x24" "$work/measure.sh" dialer env XDG_CONFIG_HOME="$work/config" \
  XDG_DATA_HOME="$work/data" DIALER_AUDIO=null QT_QPA_PLATFORM=xcb "$PWD/$build/bin/dialer"

command -v baresip >/dev/null || exit 0
# baresip as the same subscriber's number, registered with the testbed, no call.
mkdir -p "$work/baresip"
baresip_port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '%b' "poll_method\tepoll\nnet_interface\t127.0.0.1\nsip_listen\t127.0.0.1:$baresip_port\n" \
  "audio_player\taubridge,sink\naudio_source\taubridge,source\naudio_srate\t8000\n" \
  "module_path\t/usr/lib/baresip/modules\nmodule\tg711.so\nmodule\taubridge.so\n" \
  "module_app\taccount.so\nmodule_app\tmenu.so\n" >"$work/baresip/config"
printf '%s\n' "<sip:2001@127.0.0.1>;auth_user=1001;auth_pass=2468;outbound=\"sip:127.0.0.1:$sip\";regint=3600;audio_codecs=PCMU" \
  >"$work/baresip/accounts"
: >"$work/baresip/contacts"
"$work/measure.sh" baresip baresip -f "$work/baresip"
grep -q "200 OK" "$work/baresip.log" || echo "(baresip did not register: see its log)"
