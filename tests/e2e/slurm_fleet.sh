#!/bin/bash
# A real Slurm cluster on this machine: munged, slurmctld and five slurmd
# nodes, each slurmd in network, UTS and mount namespaces of its own (its own
# host name and address on a bridge; the bridge and the controller in a
# namespace of the test's own), from a configuration the test writes. Node
# n2 has the fault build installed (processor ordinal 1 miscomputes), n4's
# slurmd is ended, n5's zrtbench hangs (a screen that never comes back).
# Through srun:
# - zrtbench-fleet (-w with a range, as JSON; -p, as the table) names n2 and
#   its processor, n4 and n5 "no result" within its --timeout, and exits 3;
# - the health check, run by slurmd as its HealthCheckProgram, drains n2 with
#   its reason (sinfo -R shows it), leaves n1 idle and leaves n3, drained by
#   hand for another reason, as it was.
# Needs root (namespaces, slurmd as root); skipped, with exit code 77, without it.
# Usage: slurm_fleet.sh ZRTBENCH ZRTBENCH_FAULT_ORDINAL SOURCE_DIR
set -u
bench=$1 faulty=$2 source=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ "$(id -u)" = 0 ] || { echo "skipped: the namespaces and slurmd need root"; exit 77; }
for command in munged slurmctld slurmd srun sinfo scontrol nsenter unshare ip python3; do
    command -v "$command" >/dev/null || { echo "skipped: no $command (tools/install-deps installs it)"; exit 77; }
done

source "$source/tools/lib/cluster.sh"
clusterStart "$bench" "$faulty" n1 n2 n3 n4 n5 || { clusterLogs; exit 1; }
clusterStopNode n4
printf '#!/bin/sh\nexec sleep 600\n' >"$clusterWork/nodes/n5/bin/zrtbench"

# The nodes' zrtbench is their own bin/zrtbench, found from the PATH srun passes on.
fleet() { onHead env PATH="$clusterWork/bin:$PATH" python3 "$source/tools/zrtbench-fleet" "$@"; }

# First as JSON, without metrics: the health checks meanwhile find no result.
json=$(fleet -w 'n[1-3]' --json --timeout 120 -- --each-processor --passes 1 2>/dev/null)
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

# Then as the table of the partition's five nodes, each keeping its metrics;
# n4 and n5 give no result, n5's when the time is up (its job then ended).
start=$SECONDS
table=$(fleet -p screen --timeout 45 -- --each-processor --passes 1 --metrics "$clusterWork/textfile/zrtbench.prom" 2>"$clusterWork/fleet.err")
rc=$?
took=$((SECONDS - start))
echo "zrtbench-fleet -p screen --timeout 45 -- --each-processor --passes 1 --metrics ... (exit $rc, $took s):"
echo "$table"
sed 's/^/  stderr: /' "$clusterWork/fleet.err"
[ $rc -eq 3 ] || fail "zrtbench-fleet: exit code $rc, not 3"
row() { awk -v node="$1" '$1 == node' <<<"$table"; }
[[ $(row n2) == *"processor $clusterFaultyProcessor view "*" row "* ]] ||
    fail "the row of n2 does not name processor $clusterFaultyProcessor: '$(row n2)'"
for node in n1 n3; do
    [[ $(row "$node") =~ [0-9]+\.[0-9]+ ]] && [[ $(row "$node") == *OK* ]] ||
        fail "the row of $node is not a sound result: '$(row "$node")'"
done
[[ $(row n4) == *"no result"* ]] || fail "the row of n4, whose slurmd is ended, is '$(row n4)', not 'no result'"
[[ $(row n5) == *"no result (no answer within 45 s)"* ]] || fail "the row of n5, whose screen hangs, is '$(row n5)'"
[ "$took" -le 60 ] || fail "the fleet took $took s, beyond its --timeout 45 and the time to end srun"
for _ in $(seq 30); do [ -z "$(onHead squeue -h -w n5)" ] && break; sleep 1; done
[ -z "$(onHead squeue -h -w n5)" ] || fail "n5's job is still there after the fleet: $(onHead squeue -h -w n5)"

# n3 drained by hand for a reason of its own, then given a miscomputing
# result (n2's): its health check must leave it as it is.
onHead scontrol update NodeName=n3 State=DRAIN Reason="memory test by hand"
cp "$clusterWork/nodes/n2/textfile/zrtbench.prom" "$clusterWork/nodes/n3/textfile/.copy"
mv "$clusterWork/nodes/n3/textfile/.copy" "$clusterWork/nodes/n3/textfile/zrtbench.prom"

# slurmd runs the health check every few seconds (slurmctld spaces the
# rounds out): wait until each node's check has seen the new result.
reason() { onHead sinfo -h -R -n "$1" -o '%E'; }
state() { onHead sinfo -h -N -n "$1" -o '%T'; }
for _ in $(seq 120); do
    [[ $(reason n2) == zrtbench:* ]] && grep -q 'sound result' "$clusterWork/nodes/n1/healthcheck.log" &&
        grep -q 'leaving it alone' "$clusterWork/nodes/n3/healthcheck.log" && break
    sleep 1
done
echo "sinfo -R:"
onHead sinfo -R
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

[ "$failures" -eq 0 ] || clusterLogs
[ "$failures" -eq 0 ] && echo "passed: the fleet names the node and processor, the health check drains only it"
exit $((failures > 0))
