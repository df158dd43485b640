#!/bin/bash
# The shipped alerting rules in a real Prometheus server scraping a real
# node_exporter, on 127.0.0.1 of a network namespace of the test's own: the
# fault build (processor ordinal 1 miscomputes) screens two processors with
# --each-processor --metrics into the exporter's textfile folder; Prometheus
# (scraping and evaluating every second) loads every rule healthy, records
# the node's speed, and its HTTP API shows ZrtbenchMiscomputation firing
# for that node and processor, and no other alert (a slow processor aside,
# which this machine's load decides). The daemons end by their process ids, also when the test fails.
# Needs root (namespaces); skipped, with exit code 77, without it.
# Usage: prometheus_alert.sh ZRTBENCH_FAULT_ORDINAL SOURCE_DIR
set -u
faulty=$1 source=$2
if [ "${ZRT_OWN_NAMESPACES:-}" != yes ]; then
    [ "$(id -u)" = 0 ] || { echo "skipped: the network namespace needs root"; exit 77; }
    for command in prometheus prometheus-node-exporter promtool curl unshare ip taskset python3; do
        command -v "$command" >/dev/null || { echo "skipped: no $command (tools/install-deps installs it)"; exit 77; }
    done
    ZRT_OWN_NAMESPACES=yes exec unshare --net -- bash "$0" "$@"
fi
ip link set lo up
source "$source/tools/lib/exporter.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d "${TMPDIR:-/tmp}/zrt-prometheus-$$.XXXXXX")
pids=()
cleanUp() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanUp EXIT
mkdir -p "$work/textfile" "$work/data"
chmod 755 "$work" "$work/textfile"

# The fault build's processor ordinal 1 is the second of the set it may use.
processors=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')
faultyProcessor=${processors#*,}
taskset -c "$processors" "$faulty" --headless --each-processor --passes 1 --metrics "$work/textfile/zrtbench.prom" \
    >"$work/screen.out" 2>&1
rc=$?
[ $rc -eq 3 ] || { cat "$work/screen.out"; fail "the fault build on processors $processors: exit code $rc, not 3"; }
grep -qE "^zrtbench_miscomputation\{(.*,)?cpu=\"$faultyProcessor\"" "$work/textfile/zrtbench.prom" ||
    fail "the metrics file names no miscomputation of processor $faultyProcessor"

# Ports of this process (the namespace is its own too).
exporterPort=$((20000 + $$ % 20000)) prometheusPort=$((40000 + $$ % 20000))
startNodeExporter "$exporterPort" "$work/textfile" "$work/exporter.log" || fail "node_exporter does not answer"

rules=$source/tools/prometheus/zrtbench.rules.yml
cat >"$work/prometheus.yml" <<EOF
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - $rules
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ["127.0.0.1:$exporterPort"]
EOF
promtool check config "$work/prometheus.yml" >"$work/check.log" 2>&1 || { cat "$work/check.log"; fail "promtool check config"; }
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
    --web.listen-address="127.0.0.1:$prometheusPort" >"$work/prometheus.log" 2>&1 &
pids+=($!)
api=http://127.0.0.1:$prometheusPort/api/v1

# The alerts as Prometheus shows them, until the miscomputation fires.
state=""
for _ in $(seq 120); do
    curl -sf "$api/alerts" -o "$work/alerts.json" &&
        state=$(python3 - "$work/alerts.json" "$faultyProcessor" <<'EOF'
import json, sys
alerts = json.load(open(sys.argv[1]))["data"]["alerts"]
print(" ".join(a["state"] for a in alerts
               if a["labels"]["alertname"] == "ZrtbenchMiscomputation" and a["labels"].get("cpu") == sys.argv[2]))
EOF
)
    [ "$state" = firing ] && break
    sleep 0.5
done
[ "$state" = firing ] || { tail -20 "$work/prometheus.log"; fail "ZrtbenchMiscomputation of processor $faultyProcessor is '$state', not firing"; }
echo "curl $api/alerts:"
python3 -m json.tool "$work/alerts.json" | sed 's/^/  /'

# Every rule loaded and healthy; the alerts of this node only the fault's;
# the recorded speed the node's own.
curl -sf "$api/rules" -o "$work/rules.json" || fail "no answer from $api/rules"
# The recording rules' group is evaluated on its own round: until it has.
for _ in $(seq 60); do
    curl -sf "$api/query" --data-urlencode 'query=instance:zrtbench_speed_iterations_per_second:max' -o "$work/speed.json" &&
        grep -q '"value"' "$work/speed.json" && break
    sleep 0.5
done
curl -sf "http://127.0.0.1:$exporterPort/metrics" -o "$work/scrape.txt" || fail "no answer from the exporter"
python3 - "$work" "$faultyProcessor" <<'EOF' || fail "the rules, alerts or recorded speed in Prometheus"
import json, re, sys
work, cpu = sys.argv[1], sys.argv[2]
groups = json.load(open(work + "/rules.json"))["data"]["groups"]
rules = [rule for group in groups for rule in group["rules"]]
bad = [(rule["name"], rule.get("lastError")) for rule in rules if rule["health"] != "ok"]
assert len(rules) >= 11 and not bad, (len(rules), bad)
# A slow processor depends on this machine's load; every other alert is the fault's or none.
alerts = [alert for alert in json.load(open(work + "/alerts.json"))["data"]["alerts"]
          if alert["labels"]["alertname"] != "ZrtbenchSlowProcessor"]
names = sorted(alert["labels"]["alertname"] for alert in alerts)
assert names == ["ZrtbenchMiscomputation"], names
alert = alerts[0]
assert alert["labels"]["severity"] == "critical" and alert["labels"]["instance"].startswith("127.0.0.1:"), alert
assert "processor %s miscomputed" % cpu in alert["annotations"]["summary"], alert
speed = json.load(open(work + "/speed.json"))["data"]["result"]
scraped = float(re.search(r"^zrtbench_speed_iterations_per_second(?:\{[^}]*\})? (\S+)$", open(work + "/scrape.txt").read(),
                          re.M).group(1))
assert len(speed) == 1 and float(speed[0]["value"][1]) == scraped > 0, (speed, scraped)
print("rules: %d, all healthy; alerts: %s; recorded speed %s" % (len(rules), names, speed[0]["value"][1]))
EOF

[ "$failures" -eq 0 ] && echo "passed: Prometheus fires ZrtbenchMiscomputation for processor $faultyProcessor"
exit $((failures > 0))
