# A Slurm cluster on one machine, for the tests: munged on a key of its own,
# slurmctld in a network namespace holding a bridge, and one slurmd per node,
# each in network, UTS and mount namespaces of its own (its host name, its
# address on the bridge, its own bin/ and textfile folder bound over the
# shared paths). slurmd runs with proctrack/linuxproc and task/none, entered
# with nsenter (ip netns exec remounts /sys, where slurmd then finds no
# cgroup filesystem). Every daemon is ended by its process id and every
# namespace removed on exit (a trap), also when the test fails.
#
# Sourced by the tests:
#   clusterStart ZRTBENCH FAULTY NODE...   the cluster, NODE n2 with FAULTY as zrtbench;
#                                          one partition "screen" of every node (the
#                                          default), or the lines in $clusterPartitions
#   onHead CMD...                          CMD in the controller's namespace, SLURM_CONF set
#   clusterStopNode NODE                   its slurmd ended
#   clusterCrashNode NODE                  its slurmd and its jobs killed at once
#   clusterLogs                            the daemons' logs, for a failure
# and sets clusterWork (the folder; $clusterWork/bin/zrtbench and
# $clusterWork/textfile/zrtbench.prom are each node's own), clusterHealthInterval
# and clusterFaultyProcessor (the processor number of ordinal 1).

clusterPids=()
clusterNamespaces=()
declare -A clusterNodePid

clusterStop() {
    local pid
    # The cluster's own jobs first, ended before their slurmd, so that no
    # slurmstepd outlives it.
    if [ -n "${clusterHead:-}" ] && [ -f "$clusterWork/slurm.conf" ]; then
        SLURM_CONF=$clusterWork/slurm.conf timeout 10 nsenter --net="/run/netns/$clusterHead" \
            scancel --quiet --user=root 2>/dev/null
        for _ in $(seq 20); do
            [ -z "$(SLURM_CONF=$clusterWork/slurm.conf timeout 5 nsenter --net="/run/netns/$clusterHead" \
                squeue -h 2>/dev/null)" ] && break
            sleep 0.5
        done
    fi
    for pid in "${clusterPids[@]}"; do
        kill -TERM "$pid" 2>/dev/null
    done
    for pid in "${clusterPids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    # What is left in the cluster's namespaces (a slurmstepd whose slurmd was
    # stopped mid-job, its tasks) is the cluster's own: ended by process id.
    local ns
    for ns in "${clusterNamespaces[@]}"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
        ip netns delete "$ns" 2>/dev/null
    done
    [ -n "${clusterWork:-}" ] && rm -rf "$clusterWork"
}
trap clusterStop EXIT

onHead() { SLURM_CONF=$clusterWork/slurm.conf nsenter --net="/run/netns/$clusterHead" "$@"; }

clusterLogs() {
    local log
    for log in "$clusterWork"/*.log "$clusterWork"/nodes/*/*.log; do
        [ -f "$log" ] || continue
        echo "--- $log"
        tail -n 40 "$log"
    done
}

# Waits up to $2 seconds for command $3... to succeed.
waitFor() {
    local what=$1 seconds=$2
    shift 2
    for _ in $(seq $((seconds * 5))); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    echo "cluster: no $what after $seconds s"
    return 1
}

clusterStart() {
    local bench=$1 faulty=$2
    shift 2
    local nodes=("$@")
    clusterWork=$(mktemp -d "${TMPDIR:-/tmp}/zrt-cluster.XXXXXX")
    chmod 755 "$clusterWork"
    clusterHead=zrt-$$-head
    clusterHealthInterval=3
    clusterFaultyProcessor=$(python3 -c 'import os; print(sorted(os.sched_getaffinity(0))[1])')
    local w=$clusterWork subnet=10.77.0

    # munged, on a key and socket of the test's own.
    mkdir -m 700 "$w/munge"
    dd if=/dev/urandom of="$w/munge/munge.key" bs=1024 count=1 status=none
    chmod 400 "$w/munge/munge.key"
    munged --foreground --force --socket="$w/munge/munge.socket" --key-file="$w/munge/munge.key" \
        --pid-file="$w/munge/munged.pid" --seed-file="$w/munge/munged.seed" --log-file="$w/munged.log" 2>>"$w/munged.log" &
    clusterPids+=($!)
    waitFor "munge socket" 10 test -S "$w/munge/munge.socket" || return 1

    # The controller's namespace and its bridge.
    ip netns add "$clusterHead" || return 1
    clusterNamespaces+=("$clusterHead")
    nsenter --net="/run/netns/$clusterHead" sh -e -c "
        ip link set lo up
        ip link add br0 type bridge
        ip addr add $subnet.1/24 dev br0
        ip link set br0 up" || return 1

    {
        echo "ClusterName=zrt"
        echo "SlurmctldHost=zhead($subnet.1)"
        echo "AuthType=auth/munge"
        echo "AuthInfo=socket=$w/munge/munge.socket"
        echo "CredType=cred/munge"
        echo "SlurmUser=root"
        echo "SlurmdUser=root"
        echo "StateSaveLocation=$w/state"
        echo "SlurmdSpoolDir=$w/nodes/%n/spool"
        echo "SlurmctldPidFile=$w/slurmctld.pid"
        echo "SlurmdPidFile=$w/nodes/%n/slurmd.pid"
        echo "SlurmctldLogFile=$w/slurmctld.log"
        echo "SlurmdLogFile=$w/nodes/%n/slurmd.log"
        echo "ProctrackType=proctrack/linuxproc"
        echo "TaskPlugin=task/none"
        echo "JobAcctGatherType=jobacct_gather/none"
        echo "AccountingStorageType=accounting_storage/none"
        echo "SelectType=select/linear"
        echo "MpiDefault=none"
        echo "ReturnToService=2"
        echo "SlurmdTimeout=30"
        echo "HealthCheckProgram=$w/healthcheck"
        echo "HealthCheckInterval=$clusterHealthInterval"
        echo "HealthCheckNodeState=ANY"
        local i=0 node
        for node in "${nodes[@]}"; do
            i=$((i + 1))
            echo "NodeName=$node NodeAddr=$subnet.$((10 + i)) CPUs=1 State=UNKNOWN"
        done
        # clusterNodeLines: more lines (nodes without a slurmd, limits) where a caller sets them.
        [ -n "${clusterNodeLines:-}" ] && printf '%s\n' "$clusterNodeLines"
        # clusterPartitions, where a test sets it, holds its own partition lines.
        if [ -n "${clusterPartitions:-}" ]; then
            printf '%s\n' "$clusterPartitions"
        else
            echo "PartitionName=screen Nodes=$(IFS=,; echo "${nodes[*]}") Default=YES MaxTime=INFINITE State=UP"
        fi
    } >"$w/slurm.conf"
    mkdir -p "$w/state" "$w/bin" "$w/textfile"

    # slurmd gives its health check no environment but the node's name.
    cat >"$w/healthcheck" <<EOF
#!/bin/sh
export SLURM_CONF=$w/slurm.conf PATH=/usr/sbin:/usr/bin:/sbin:/bin
exec python3 $(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/zrtbench-healthcheck --metrics $w/textfile/zrtbench.prom \
    2>>$w/nodes/\$SLURMD_NODENAME/healthcheck.log
EOF
    chmod 755 "$w/healthcheck"

    # Started straight, not through a function, so that $! is the daemon's own id.
    SLURM_CONF=$w/slurm.conf nsenter --net="/run/netns/$clusterHead" unshare --uts \
        sh -c 'hostname zhead && exec slurmctld -D -f "$SLURM_CONF"' >>"$w/slurmctld.log" 2>&1 &
    clusterPids+=($!)

    i=0
    for node in "${nodes[@]}"; do
        i=$((i + 1))
        local ns=zrt-$$-$node
        ip netns add "$ns" || return 1
        clusterNamespaces+=("$ns")
        ip -n "$clusterHead" link add "v$i" type veth peer name eth0 netns "$ns" || return 1
        ip -n "$clusterHead" link set "v$i" master br0 up
        ip -n "$ns" link set lo up
        ip -n "$ns" addr add "$subnet.$((10 + i))/24" dev eth0
        ip -n "$ns" link set eth0 up
        mkdir -p "$w/nodes/$node/bin" "$w/nodes/$node/textfile" "$w/nodes/$node/spool"
        touch "$w/nodes/$node/healthcheck.log"
        if [ "$node" = n2 ]; then cp "$faulty" "$w/nodes/$node/bin/zrtbench"; else cp "$bench" "$w/nodes/$node/bin/zrtbench"; fi
        SLURM_CONF=$w/slurm.conf nsenter --net="/run/netns/$ns" unshare --uts --mount sh -c '
            hostname "$1" && mount --bind "$2/nodes/$1/bin" "$2/bin" && mount --bind "$2/nodes/$1/textfile" "$2/textfile" &&
            exec slurmd -D -f "$SLURM_CONF"' sh "$node" "$w" >>"$w/nodes/$node/slurmd.log" 2>&1 &
        clusterNodePid[$node]=$!
        clusterPids+=($!)
    done
    local node
    for node in "${nodes[@]}"; do
        waitFor "idle $node" 60 sh -c "SLURM_CONF=$w/slurm.conf nsenter --net=/run/netns/$clusterHead sinfo -h -N -n $node -o %T | grep -qx idle" ||
            return 1
    done
    echo "cluster: slurmctld and ${#nodes[@]} slurmd nodes (${nodes[*]}) idle"
}

# A node's crash: its slurmd and every process in its namespace (its
# jobs' slurmstepd and tasks) killed at once.
clusterCrashNode() {
    local pid
    for pid in $(ip netns pids "zrt-$$-$1"); do kill -KILL "$pid" 2>/dev/null; done
}

clusterStopNode() {
    local pid=${clusterNodePid[$1]}
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
}
