#!/bin/bash
# A real Slurm cluster on this machine: munged, slurmctld and seven slurmd
# nodes, each slurmd in network, UTS and mount namespaces of its own (its own
# host name and address on a bridge; the bridge and the controller in a
# namespace of the test's own), from a configuration the test writes. Two
# partitions: batch, the default, holds n1 and n7; screen holds n1-n6, so
# that a screen of -p screen runs where it was asked, not in the default.
# n2 has the fault build installed (processor ordinal 1 miscomputes), n5's
# zrtbench hangs (a screen that never comes back). One cluster for every case:
# - the one-shot form (-w with a range, as JSON): n2 and its processor named,
#   exit 3;
# - the one-shot form of -p screen with n4's slurmd ended: n4 and n5 "no
#   result" by its --timeout, their jobs cancelled, exit 3; then the health
#   check, run by slurmd as its HealthCheckProgram, drains n2 with its reason
#   (sinfo -R shows it), leaves n1 idle and leaves n3, drained by hand for
#   another reason, as it was;
# - a screen that outlives its command: n3 busy with another job, n6 drained,
#   the one-shot form killed (SIGKILL) once its jobs are queued, n5 crashing
#   (slurmd and its job killed) while its screen runs; `report` later, and
#   from another node, gives every node's row: n3 screened after the other
#   job ended, n5 a node failure, n6 pending;
# - an interrupt (two SIGINTs) of the one-shot form: its job cancelled and
#   ended before it exits with 130;
# - every mode of the screen through submit and report on n1 and n2: n1
#   sound, n2 naming its processor.
# Needs root (namespaces, slurmd as root); skipped, with exit code 77, without it.
# Usage: slurm_fleet.sh ZRTBENCH ZRTBENCH_FAULT_ORDINAL SOURCE_DIR
set -u
bench=$1 faulty=$2 source=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ "$(id -u)" = 0 ] || { echo "skipped: the namespaces and slurmd need root"; exit 77; }
for command in munged slurmctld slurmd srun sbatch squeue scancel sinfo scontrol nsenter unshare ip python3; do
    command -v "$command" >/dev/null || { echo "skipped: no $command (tools/install-deps installs it)"; exit 77; }
done

clusterPartitions="PartitionName=batch Nodes=n1,n7 Default=YES MaxTime=INFINITE State=UP
PartitionName=screen Nodes=n1,n2,n3,n4,n5,n6 MaxTime=INFINITE State=UP"
source "$source/tools/lib/cluster.sh"
clusterStart "$bench" "$faulty" n1 n2 n3 n4 n5 n6 n7 || { clusterLogs; exit 1; }
printf '#!/bin/sh\nexec sleep 600\n' >"$clusterWork/nodes/n5/bin/zrtbench"

# The nodes' zrtbench is their own bin/zrtbench, found from the PATH the jobs are given.
fleet() { onHead env PATH="$clusterWork/bin:$PATH" python3 "$source/tools/zrtbench-fleet" "$@"; }
# The same for a fleet started with &: its own process id in $! (the function's subshell replaced by it).
fleetAlone() { SLURM_CONF=$clusterWork/slurm.conf PATH="$clusterWork/bin:$PATH" exec nsenter --net="/run/netns/$clusterHead" \
    python3 "$source/tools/zrtbench-fleet" "$@"; }
row() { awk -v node="$1" '$1 == node' <<<"$2"; }

# ---- The one-shot form, as JSON, without metrics: the health checks meanwhile find no result.
json=$(fleet -w 'n[1-3]' --results "$clusterWork/first" --json --timeout 120 -- --each-processor --passes 1 2>/dev/null)
rc=$?
[ $rc -eq 3 ] || fail "zrtbench-fleet --json: exit code $rc, not 3"
python3 - "$clusterFaultyProcessor" "$json" <<'EOF' || fail "zrtbench-fleet --json: $json"
import json, sys
table = json.loads(sys.argv[2])
nodes = {row["node"]: row for row in table["nodes"]}
assert list(nodes) == ["n1", "n2", "n3"], list(nodes)
for sound in "n1", "n3":
    assert nodes[sound]["valid"] is True and nodes[sound]["failures"] == [], nodes[sound]
    assert nodes[sound]["speed"] > 0 and nodes[sound]["processors"] >= 2, nodes[sound]
failure = nodes["n2"]["failures"][0]
assert nodes["n2"]["valid"] is False and failure["processor"] == int(sys.argv[1]), nodes["n2"]
assert failure["view"] >= 0 and failure["row"] >= 0, failure
assert table["miscomputed"] == ["n2"] and table["no_result"] == [], table
EOF
grep -q 'no result' "$clusterWork/nodes/n1/healthcheck.log" || fail "the health check on n1 did not say 'no result' before any metrics"

# ---- The one-shot form of the partition screen, each node keeping its
# metrics; n4 (slurmd ended) and n5 (hung) give no result by the time.
clusterStopNode n4
start=$SECONDS
table=$(fleet -p screen --results "$clusterWork/second" --timeout 45 -- --each-processor --passes 1 \
    --metrics "$clusterWork/textfile/zrtbench.prom" 2>"$clusterWork/fleet.err")
rc=$?
took=$((SECONDS - start))
echo "zrtbench-fleet -p screen --timeout 45 -- --each-processor --passes 1 --metrics ... (exit $rc, $took s):"
echo "$table"
sed 's/^/  stderr: /' "$clusterWork/fleet.err"
[ $rc -eq 3 ] || fail "zrtbench-fleet: exit code $rc, not 3"
[[ $(row n2 "$table") == *"processor $clusterFaultyProcessor view "*" row "* ]] ||
    fail "the row of n2 does not name processor $clusterFaultyProcessor: '$(row n2 "$table")'"
for node in n1 n3 n6; do
    [[ $(row "$node" "$table") =~ [0-9]+\.[0-9]+ ]] && [[ $(row "$node" "$table") == *OK* ]] ||
        fail "the row of $node is not a sound result: '$(row "$node" "$table")'"
done
[ -z "$(row n7 "$table")" ] || fail "n7, of the default partition only, was screened"
[[ $(row n4 "$table") == *"no result ("*"cancelled at --timeout 45 s)"* ]] ||
    fail "the row of n4, whose slurmd is ended, is '$(row n4 "$table")'"
[[ $(row n5 "$table") == *"no result (ended by SIGTERM from Slurm"* ]] ||
    fail "the row of n5, whose screen hangs, is '$(row n5 "$table")'"
[ "$took" -le 100 ] || fail "the fleet took $took s, beyond its --timeout 45 and the time to cancel the jobs"
[ -z "$(onHead squeue -h -w n5)" ] || fail "n5's job is still there after the fleet: $(onHead squeue -h -w n5)"
[ -z "$(onHead squeue -h -n zrtbench-fleet)" ] || fail "jobs left after the fleet: $(onHead squeue -h -n zrtbench-fleet)"

# n3 drained by hand for a reason of its own, then given a miscomputing
# result (n2's): its health check must leave it as it is.
onHead scontrol update NodeName=n3 State=DRAIN Reason="memory test by hand"
cp "$clusterWork/nodes/n2/textfile/zrtbench.prom" "$clusterWork/nodes/n3/textfile/.copy"
mv "$clusterWork/nodes/n3/textfile/.copy" "$clusterWork/nodes/n3/textfile/zrtbench.prom"

# slurmd runs the health check every few seconds (slurmctld spaces the
# rounds out): wait until each node's check has seen the new result.
reason() { onHead sinfo -h -R -n "$1" -o '%E'; }
state() { onHead sinfo -h -N -n "$1" -o '%T' | head -n 1; }
for _ in $(seq 120); do
    [[ $(reason n2) == zrtbench:* ]] && grep -q 'sound result' "$clusterWork/nodes/n1/healthcheck.log" &&
        grep -q 'leaving it alone' "$clusterWork/nodes/n3/healthcheck.log" && break
    sleep 1
done
echo "sinfo -R -o '%60E %9u %19H %N':"
onHead sinfo -R -o '%60E %9u %19H %N'
[[ $(reason n2) =~ ^zrtbench:\ processor\ $clusterFaultyProcessor\ miscomputed\ at\ view\ [0-9]+\ row\ [0-9]+$ ]] ||
    fail "n2's reason is '$(reason n2)'"
[[ $(state n2) == drain* ]] || fail "n2 is '$(state n2)', not drained"
[ "$(reason n3)" = "memory test by hand" ] || fail "n3's reason became '$(reason n3)'"
[ "$(state n1)" = idle ] || fail "n1 is '$(state n1)', not idle"
[ -z "$(reason n1)" ] || fail "n1 has a reason: '$(reason n1)'"
grep -q 'sound result' "$clusterWork/nodes/n1/healthcheck.log" || fail "the health check on n1 never saw its sound result"
for node in n1 n2 n3; do
    sort "$clusterWork/nodes/$node/healthcheck.log" | uniq -c | sed "s/^/  health check on $node: /"
done
grep -q 'leaving it alone' "$clusterWork/nodes/n3/healthcheck.log" ||
    fail "the health check on n3 did not say it left the node alone"

# The health check's drains undone, the metrics gone: the next cases screen these nodes again.
rm -f "$clusterWork"/nodes/*/textfile/zrtbench.prom
onHead scontrol update NodeName=n2,n3 State=RESUME
waitFor "n2 and n3 back" 30 sh -c "! SLURM_CONF=$clusterWork/slurm.conf nsenter --net=/run/netns/$clusterHead \
    sinfo -h -N -n n2,n3 -o %T | grep -qv idle" || fail "n2 and n3 are not idle again: $(onHead sinfo -N)"

# ---- A screen that outlives its command. n3 is busy with another job, n6
# drained; the fleet is killed once its jobs are queued; n5 crashes while
# its screen runs; the report, later and from another node, has every row.
onHead sbatch -p screen -w n3 --exclusive -o /dev/null -J other --wrap 'sleep 20' >/dev/null
waitFor "the other job on n3" 20 sh -c "SLURM_CONF=$clusterWork/slurm.conf nsenter --net=/run/netns/$clusterHead \
    squeue -h -n other -t running | grep -q ."
onHead scontrol update NodeName=n6 State=DRAIN Reason="fan replaced"
results=$clusterWork/survived
fleetAlone -p screen --results "$results" --timeout 600 -- --each-processor --passes 1 >/dev/null 2>&1 &
shot=$!
waitFor "the fleet's six jobs queued" 30 python3 -c "import json, sys; sys.exit(len(json.load(open('$results/fleet.json'))['jobs']) != 6)" ||
    fail "the fleet did not queue its six jobs"
kill -KILL "$shot"
wait "$shot" 2>/dev/null
waitFor "n5's screen running" 30 sh -c "SLURM_CONF=$clusterWork/slurm.conf nsenter --net=/run/netns/$clusterHead \
    squeue -h -w n5 -t running | grep -q ." || fail "n5's screen never ran"
clusterCrashNode n5
# slurmctld calls n5 down after SlurmdTimeout (30 s), and its job a node failure.
ended=0
for _ in $(seq 75); do
    python3 -c '
import json, sys
rows = {row["node"]: row for row in json.loads(sys.argv[1])["nodes"]}
sys.exit(not (all(rows[n]["result"] for n in ("n1", "n2", "n3")) and rows["n5"]["state"] == "NODE_FAIL"))' \
        "$(fleet report "$results" --json 2>/dev/null)" 2>/dev/null && { ended=1; break; }
    sleep 2
done
[ $ended -eq 1 ] || fail "n1-n3 without results or n5 not a node failure after 150 s"
table=$(fleet report "$results")
rc=$?
echo "zrtbench-fleet report (the fleet killed after submitting; n3 busy, n5 crashed, n6 drained; exit $rc):"
echo "$table"
[ $rc -eq 3 ] || fail "report: exit code $rc, not 3"
for node in n1 n3; do
    [[ $(row "$node" "$table") == *OK* ]] || fail "the row of $node is not a sound result: '$(row "$node" "$table")'"
done
[[ $(row n2 "$table") == *"processor $clusterFaultyProcessor view "* ]] || fail "the row of n2: '$(row n2 "$table")'"
[[ $(row n4 "$table") == *"no result (job "*" pending: "* ]] || fail "the row of n4, down: '$(row n4 "$table")'"
[[ $(row n5 "$table") == *"no result (the node failed during its job (job "*" NODE_FAIL)"* ]] ||
    fail "the row of n5, crashed: '$(row n5 "$table")'"
[[ $(row n6 "$table") == *"no result (job "*" pending: "*"ReqNodeNotAvail"* ]] ||
    fail "the row of n6, drained: '$(row n6 "$table")'"
python3 - "$results" <<'EOF' || fail "n3's screen did not wait for the other job"
import json, os, sys
record = json.load(open(os.path.join(sys.argv[1], "nodes", "n3.json")))
submitted = json.load(open(os.path.join(sys.argv[1], "fleet.json")))["submitted"]
# The other job held n3 for 20 s from before the submission.
assert record["started"] - submitted > 5, (record["started"], submitted)
print("n3's screen started %.1f s after the submission" % (record["started"] - submitted))
EOF
# From another node (n7's namespace, another host on the cluster's network): the same table.
elsewhere=$(SLURM_CONF=$clusterWork/slurm.conf nsenter --net="/run/netns/zrt-$$-n7" python3 "$source/tools/zrtbench-fleet" report "$results")
[ "$elsewhere" = "$table" ] || fail "the report from n7 differs: $elsewhere"
onHead scancel --quiet -n zrtbench-fleet
onHead scontrol update NodeName=n6 State=RESUME

# ---- Two interrupts of the one-shot form while its screen runs: its job
# cancelled and ended before the fleet exits with 130.
fleetAlone -w n1 --results "$clusterWork/interrupted" --timeout 600 -- --stress 5m >/dev/null 2>"$clusterWork/interrupt.err" &
shot=$!
waitFor "the screen on n1 running" 30 sh -c "SLURM_CONF=$clusterWork/slurm.conf nsenter --net=/run/netns/$clusterHead \
    squeue -h -w n1 -n zrtbench-fleet -t running | grep -q ." || fail "the interrupted screen never ran"
kill -INT "$shot"
sleep 0.3
kill -INT "$shot"
start=$SECONDS
wait "$shot"
rc=$?
[ $rc -eq 130 ] || fail "the interrupted fleet: exit code $rc, not 130 ($(cat "$clusterWork/interrupt.err"))"
[ $((SECONDS - start)) -le 60 ] || fail "the interrupted fleet took $((SECONDS - start)) s to end"
! grep -q Traceback "$clusterWork/interrupt.err" || fail "the interrupted fleet: $(cat "$clusterWork/interrupt.err")"
[ -z "$(onHead squeue -h -w n1 -n zrtbench-fleet)" ] || fail "the interrupted fleet's job is left: $(onHead squeue -h -w n1)"

# ---- Every mode through the fleet: n1 sound, n2 naming its processor.
modes=("plain:" "runs:--runs 2" "threads:--threads 2" "stress:--stress 3s" "each_processor:--each-processor --passes 1"
       "long_screen:--each-processor --stress 1s --cycles 1")
for entry in "${modes[@]}"; do
    name=${entry%%:*}
    # shellcheck disable=SC2086
    fleet submit -w n1,n2 --results "$clusterWork/mode-$name" -- ${entry#*:} 2>/dev/null || fail "submit of $name"
done
for entry in "${modes[@]}"; do
    name=${entry%%:*}
    json=$(fleet report "$clusterWork/mode-$name" --json --wait --timeout 240)
    rc=$?
    python3 - "$name" "$rc" "$clusterFaultyProcessor" "$json" <<'EOF' || fail "the mode $name through the fleet: $json"
import json, sys
name, rc, faulty, table = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), json.loads(sys.argv[4])
rows = {row["node"]: row for row in table["nodes"]}
mode = {"plain": "run", "threads": "run", "runs": "runs", "long_screen": "each_processor_stress"}.get(name, name)
assert rc == 3, rc
assert rows["n1"]["result"] and rows["n1"]["mode"] == mode and rows["n1"]["failures"] == [], rows["n1"]
assert rows["n1"]["speed"] > 0, rows["n1"]
assert rows["n2"]["result"] and rows["n2"]["mode"] == mode, rows["n2"]
assert [f["processor"] for f in rows["n2"]["failures"]] == [faulty], rows["n2"]
print("%-15s n1 %s M iterations/s OK; n2 %s" % (name, rows["n1"]["speed"], rows["n2"]["failures"][0]))
EOF
done

[ "$failures" -eq 0 ] || clusterLogs
[ "$failures" -eq 0 ] && echo "passed: the fleet's jobs name the node and processor and outlive it, the health check drains only it"
exit $((failures > 0))
