#!/usr/bin/env bash
# sitelink memory and idle cost (a probe for bench/, measures, asserts nothing):
#   scripts/in-netns.sh doc-drafts/sitelink-probe.sh x86 RESULTS IDLE_SECONDS
#   PARKCAM_ARM_SYSROOT=$PWD/build-armel/sysroot QEMU_GUEST_BASE=0x10000000000 \
#     scripts/in-netns.sh doc-drafts/sitelink-probe.sh arm RESULTS IDLE_SECONDS
set -eu
MODE=$1; N=$2; IDLE=$3
W=$(cd "$(dirname "$0")/.." && pwd)
BIN=$W/build/src/sitelink/sitelink; [ "$MODE" = arm ] && BIN=$W/build-armel/src/sitelink/sitelink
R=$(mktemp -d /tmp/parkcam-sitelink-probe-XXXXXX); mkdir -p $R/redis
sed "s|^log_dest.*||" $W/conf/mosquitto.conf > $R/bus.conf; echo "user root" >> $R/bus.conf
mosquitto -c $R/bus.conf > $R/bus.out 2>&1 & BUS=$!
redis-server $W/conf/redis.conf --dir $R/redis --logfile $R/redis.log & RED=$!
printf 'listener 1884 127.0.0.1\nallow_anonymous true\nuser root\n' > $R/site.conf
mosquitto -c $R/site.conf > $R/site.out 2>&1 & SITE=$!
# the site: acknowledges nothing, but subscribes, so batches are heard
until (exec 3<>/dev/tcp/127.0.0.1/1884) 2>/dev/null; do sleep 0.1; done
mosquitto_sub -V 5 -p 1884 -t 'site/v1/cam/+/ev' -q 1 > $R/site-events.txt & SUB=$!
sleep 1
KXLOG_FILE=$R/sitelink.log KXLOG_LEVEL=2 $BIN --camera-id MEM1 --outbox $R/outbox --site 127.0.0.1:1884 & SL=$!
sleep 3
PID=$SL

priv() {
  if [ "$MODE" = arm ]; then
    python3 - "$1" <<'PY'
import sys,re
base=0x10000000000; top=base+(1<<32); tot=0; inwin=False
for line in open('/proc/%s/smaps'%sys.argv[1]):
    m=re.match(r'^([0-9a-f]+)-([0-9a-f]+) ',line)
    if m: inwin = base <= int(m.group(1),16) < top; continue
    if inwin and line.startswith('Private_Dirty:'): tot+=int(line.split()[1])
print(tot)
PY
  else
    awk '/^Private_Dirty/ {s+=$2} END {print s}' /proc/$1/smaps
  fi
}
echo "after start: private_dirty_KiB=$(priv $PID) rss=$(awk '/VmRSS/ {print $2}' /proc/$PID/status)"
cpu0=$(awk '{print $1}' /proc/$PID/schedstat); cs0=$(awk '/^voluntary_ctxt_switches/ {print $2}' /proc/$PID/status)
sleep $IDLE
cpu1=$(awk '{print $1}' /proc/$PID/schedstat); cs1=$(awk '/^voluntary_ctxt_switches/ {print $2}' /proc/$PID/status)
echo "idle ${IDLE}s: cpu_ms=$(( (cpu1-cpu0)/1000000 )) wakes=$((cs1-cs0))"
for i in $(seq 1 $N); do
  $W/build/src/platform/dpctl result --name BUS_SIMULATOR_TRIGGER --space $(( i % 3 + 1 )) --plate A$((i % 97)) --status $(( i % 2 )) > /dev/null
done
sleep 3
echo "after $N results: private_dirty_KiB=$(priv $PID) rss=$(awk '/VmRSS/ {print $2}' /proc/$PID/status) outbox_bytes=$(du -sb $R/outbox | cut -f1) events_at_site=$(grep -o '"seq"' $R/site-events.txt | wc -l)"
kill $SL $SUB $SITE $RED $BUS 2>/dev/null || true
rm -rf "$R"
