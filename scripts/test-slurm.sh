#!/usr/bin/env bash
# usage: test-slurm.sh [BUILD_DIR]     (as root; not part of the test script)
#
# Renders the demo tune through slurm-render.sh on a one-node Slurm started here, and
# checks the joined video against a single render of it (compare-videos.sh): the same
# number of frames, identical decoded frames, and audio of the same length.
# Installs slurm-wlm and munge when they are missing. munged, slurmctld and slurmd run
# from a temporary folder with a generated key and slurm.conf, on free ports of this
# machine; they, and only they, are stopped when the test ends, also on Ctrl-C.
# BUILD_DIR defaults to build/release; LUMOR_TEST_SIZE (default 800x600) is the size.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -- "${1:-$repo/build/release}")
lumor=$build/bin/lumor
size=${LUMOR_TEST_SIZE:-800x600}
[ -x "$lumor" ] || { echo "test-slurm: no $lumor; build first" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "test-slurm: run as root (it starts the Slurm daemons)" >&2; exit 1; }

missing=()
for package in slurm-wlm munge; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "test-slurm: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq -o DPkg::Lock::Timeout=300 --no-install-recommends "${missing[@]}"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/lumor-slurm-XXXXXX")
chmod 755 "$work"  # the tasks' side of munge reaches its socket through it
daemons=()         # the pids this test started, in start order
cleanup() {
  local status=$?
  trap - INT TERM
  if [ ${#daemons[@]} -gt 0 ] && [ -n "${SLURM_CONF:-}" ]; then
    scancel --quiet --user=root 2>/dev/null || true  # only this cluster: SLURM_CONF is ours
  fi
  local i
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
    kill -TERM "${daemons[$i]}" 2>/dev/null || true
    wait "${daemons[$i]}" 2>/dev/null || true
  done
  [ ${#daemons[@]} -eq 0 ] || echo "test-slurm: stopped slurmd, slurmctld and munged (pids ${daemons[*]})"
  if [ "$status" -ne 0 ] && [ -d "$work/log" ]; then
    echo "test-slurm: failed; the daemons' logs:" >&2
    tail -n 20 "$work"/log/*.log >&2 || true
  fi
  rm -rf -- "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'echo "test-slurm: interrupted" >&2; exit 130' INT
trap 'echo "test-slurm: interrupted" >&2; exit 143' TERM

# Two ports no one listens on, for slurmctld and slurmd.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 30000))
    ss -Htln "sport = :$port" | grep -q . || { echo "$port"; return; }
  done
}
ctld_port=$(free_port)
slurmd_port=$(free_port)
[ "$slurmd_port" != "$ctld_port" ] || slurmd_port=$((ctld_port + 1))

mkdir -p "$work"/{munge,state,spool,log,farm}
chmod 700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
socket=$work/munge/munge.socket
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$socket" \
  --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/seed" \
  --log-file="$work/log/munged.log" > "$work/log/munged.out" 2>&1 &
daemons+=($!)
for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || { echo "test-slurm: munged did not start" >&2; exit 1; }

cores=$(nproc)
cat > "$work/slurm.conf" <<EOF
ClusterName=lumortest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
ReturnToService=2
InactiveLimit=0
MinJobAge=300
NodeName=lumor-node NodeHostname=$(hostname) NodeAddr=127.0.0.1 CPUs=$cores State=UNKNOWN
PartitionName=lumor Nodes=lumor-node Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$work/slurm.conf
slurmctld -D -i -f "$SLURM_CONF" > "$work/log/slurmctld.out" 2>&1 &
daemons+=($!)
slurmd -D -N lumor-node -f "$SLURM_CONF" > "$work/log/slurmd.out" 2>&1 &
daemons+=($!)
for _ in $(seq 60); do
  [ "$(sinfo -h -N -o '%t' 2>/dev/null)" = idle ] && break
  sleep 0.5
done
[ "$(sinfo -h -N -o '%t' 2>/dev/null)" = idle ] || { echo "test-slurm: the node did not come up" >&2; exit 1; }
echo "test-slurm: one-node Slurm up (munged, slurmctld on port $ctld_port, slurmd on port $slurmd_port, $cores cores)"

# The shared folder: here one machine's, with the plug-in and its settings in it.
shared=$work/farm
cp "$build/bin/Lumor.so" "$shared/"
printf '[Lumor]\nScreenX=%s\nScreenY=%s\n' "${size%x*}" "${size#*x}" > "$shared/kestrel7.ini"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

start=$(date +%s)
"$lumor" render -o "$shared/single.mp4" --jobs 1 --quiet --plugin "$shared/Lumor.so"
echo "test-slurm: single render of the demo tune in $(($(date +%s) - start)) s"

start=$(date +%s)
submitted=$(LUMOR="$lumor" LUMOR_PLUGIN="$shared/Lumor.so" LUMOR_CPUS=$((cores / 4 > 0 ? cores / 4 : 1)) \
  "$repo/scripts/slurm-render.sh" --demo "$shared/farm.mp4" 4)
echo "$submitted"
join_job=$(printf '%s\n' "$submitted" | sed -n 's/.*joined by job \([0-9]*\) .*/\1/p')
[ -n "$join_job" ] || { echo "test-slurm: slurm-render.sh gave no job" >&2; exit 1; }
squeue -h -o '  job %i %j %T' || true
while [ -n "$(squeue -h -j "$join_job" -o %i 2>/dev/null)" ]; do sleep 1; done
echo "test-slurm: Slurm render and join in $(($(date +%s) - start)) s"
cat "$shared/farm.mp4.parts/join.log"
for log in "$shared"/farm.mp4.parts/part-*.log; do
  head -n 1 "$log"
done
[ -f "$shared/farm.mp4" ] || { echo "test-slurm: no joined video" >&2; tail -n +1 "$shared"/farm.mp4.parts/*.log >&2; exit 1; }

"$repo/scripts/compare-videos.sh" "$shared/single.mp4" "$shared/farm.mp4"
echo "test-slurm: passed"
