#!/bin/bash
# zrtbench --metrics read by a real prometheus-node-exporter (its textfile
# collector, on 127.0.0.1 of a network namespace of the test's own) and
# scraped with curl in a loop while the file is rewritten after every
# processor's turn: every scrape has node_textfile_scrape_error 0 and either
# no zrtbench metrics yet or a whole set; the last has every metric with its
# value, for the sound build and for the fault build (processor ordinal 1).
# A second file in the same folder, a --stress's beside the --each-processor
# one (a nightly and a weekly screen): every series labelled with its mode,
# the exporter keeps both and logs no collision; the health check reads both.
# A metrics file that cannot be written (a full filesystem) ends the program
# with exit 1, the old file left whole.
# Needs root (namespaces, a mount); skipped, with exit code 77, without it.
# The same replacement of a large file (4096 processors' metrics), over and
# over while the scrapes run: each scrape has one whole result.
# Usage: node_exporter.sh ZRTBENCH ZRTBENCH_FAULT_ORDINAL METRICS_REWRITE
set -u
bench=$1 faulty=$2 rewrite=$3
here=$(cd "$(dirname "$0")" && pwd)
if [ "${ZRT_OWN_NAMESPACES:-}" != yes ]; then
    [ "$(id -u)" = 0 ] || { echo "skipped: the namespaces and the mount need root"; exit 77; }
    for command in prometheus-node-exporter curl unshare ip; do
        command -v "$command" >/dev/null || { echo "skipped: no $command (tools/install-deps installs it)"; exit 77; }
    done
    # A network namespace of its own (its own loopback and ports), and a
    # mount namespace for the full filesystem.
    ZRT_OWN_NAMESPACES=yes exec unshare --net --mount -- bash "$0" "$@"
fi
ip link set lo up
source "$here/../../tools/lib/exporter.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d "${TMPDIR:-/tmp}/zrt-exporter.XXXXXX")
pids=()
cleanUp() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    umount "$work/full" 2>/dev/null
    rm -rf "$work"
}
trap cleanUp EXIT
mkdir -p "$work/textfile" "$work/scrapes"
chmod 755 "$work" "$work/textfile"

port=9100
url=http://127.0.0.1:$port/metrics
startNodeExporter "$port" "$work/textfile" "$work/exporter.log" || { echo "FAIL: node_exporter does not answer on $url"; exit 1; }

# Scrapes, one after the other, until stopped.
scrapeLoop() {
    local i=0
    while :; do
        curl -sf "$url" -o "$work/scrapes/$1.$i" || true
        i=$((i + 1))
    done
}

# Checks each scrape $1.*: no scrape error, and the zrtbench metrics either
# absent or whole (as many turns' samples of each family as turns); with
# "one-speed", every processor's speed in a scrape the same.
checkScrapes() {
    python3 - "$work/scrapes" "$@" <<'EOF'
import glob, os, re, sys
folder, name, one_speed = sys.argv[1], sys.argv[2], sys.argv[3:] == ["one-speed"]
files = sorted(glob.glob(os.path.join(folder, name + ".*")))
bad = 0
seen = 0
for path in files:
    text = open(path).read()
    if "node_textfile_scrape_error 0\n" not in text:
        print("FAIL: %s: node_textfile_scrape_error is not 0" % path)
        bad += 1
    if "zrtbench_" not in text:
        continue
    seen += 1
    turns = re.search(r'^zrtbench_runs_total\{mode="each_processor"\} (\d+)$', text, re.M)
    families = ["zrtbench_cpu_speed_iterations_per_second", "zrtbench_cpu_ratio", "zrtbench_cpu_slow", "zrtbench_cpu_valid"]
    counts = [len(re.findall(r"^%s\{" % family, text, re.M)) for family in families]
    if not turns or "zrtbench_info{" not in text or "zrtbench_last_result_timestamp_seconds" not in text or \
            any(count != int(turns.group(1)) for count in counts):
        print("FAIL: %s: a part of the zrtbench metrics (turns %s, samples %s)" % (path, turns and turns.group(1), counts))
        bad += 1
    speeds = set(re.findall(r"^zrtbench_cpu_speed_iterations_per_second\{[^}]*\} (\S+)$", text, re.M))
    if one_speed and len(speeds) != 1:
        print("FAIL: %s: the processors' speeds of several results: %s" % (path, sorted(speeds)))
        bad += 1
print("%s: %d scrapes, %d with zrtbench metrics, %d bad" % (name, len(files), seen, bad))
sys.exit(1 if bad or seen == 0 else 0)
EOF
}

# The program and the scrapes at once; then the last scrape's metrics.
screen() {
    local name=$1 program=$2
    scrapeLoop "$name" &
    local loop=$!
    pids+=($loop)
    "$program" --headless --json --each-processor --passes 1 --metrics "$work/textfile/zrtbench.prom" >"$work/$name.json"
    local rc=$?
    sleep 0.3
    kill "$loop"
    wait "$loop" 2>/dev/null
    echo "$name: exit code $rc"
    checkScrapes "$name" || fail "$name: a scrape was not whole"
    curl -sf "$url" >"$work/$name.last"
    return $rc
}

processors=$(nproc)
screen sound "$bench"
rc=$?
[ $rc -eq 0 ] || fail "sound build: exit code $rc"
echo "curl $url (the sound build's result):"
grep -E '^(zrtbench_|node_textfile_scrape_error)' "$work/sound.last"
python3 - "$work/sound.last" "$processors" "$work/sound.json" <<'EOF' || fail "the sound build's metrics"
import json, re, sys
text, processors = open(sys.argv[1]).read(), int(sys.argv[2])
result = json.load(open(sys.argv[3]))
def value(key):
    """A sample's value; a zrtbench sample's key without its mode label, which it must have."""
    name, _, labels = key.partition("{")
    if name.startswith("zrtbench_"):
        labels = ",".join(sorted(([labels.rstrip("}")] if labels else []) + ['mode="each_processor"']))
        key = name + "{" + labels + "}"
    found = re.search(r"^%s (\S+)$" % re.escape(key), text, re.M)
    assert found, "no sample " + key
    return float(found.group(1))
assert value("node_textfile_scrape_error") == 0
assert value("zrtbench_valid") == 1 and value("zrtbench_running") == 0
assert value("zrtbench_miscomputations_total") == 0 and "zrtbench_miscomputation{" not in text
assert value("zrtbench_runs_total") == processors and value("zrtbench_logical_processors") == processors
assert value("zrtbench_workers_started") == 1 and value("zrtbench_workers_wanted") == 1
for run in result["processors"]:
    cpu = run["processor"]
    assert abs(value('zrtbench_cpu_speed_iterations_per_second{cpu="%d",engine="sse4.1"}' % cpu) - run["speed"] * 1e6) < 1, cpu
    assert value('zrtbench_cpu_valid{cpu="%d"}' % cpu) == 1
    assert value('zrtbench_cpu_slow{cpu="%d"}' % cpu) == (1 if run["slow"] else 0)
fastest = max(run["speed"] for run in result["processors"])
assert abs(value('zrtbench_speed_iterations_per_second{engine="sse4.1"}') - fastest * 1e6) < 1
import time
assert abs(value("zrtbench_last_result_timestamp_seconds") - time.time()) < 60
# The exporter gives the labels in the order of their names.
assert re.search(r'^zrtbench_info\{brand="[^"]*",build="[^"]+",engine="sse4.1",mode="each_processor",version="[^"]+"\} 1$', text, re.M)
assert re.search(r'^node_textfile_mtime_seconds\{file="[^"]*zrtbench.prom"\} ', text, re.M)
EOF

faultyProcessor=$(python3 -c 'import os; print(sorted(os.sched_getaffinity(0))[1])')
screen faulty "$faulty"
rc=$?
[ $rc -eq 3 ] || fail "fault build: exit code $rc, not 3"
echo "curl $url (the fault build's result, zrtbench_ lines of the miscomputation and processor $faultyProcessor):"
grep -E "^zrtbench_(valid|miscomputation|.*cpu=\"$faultyProcessor\")|^node_textfile_scrape_error" "$work/faulty.last"
each='mode="each_processor"'
grep -qE "^zrtbench_miscomputation\{cpu=\"$faultyProcessor\",$each,pass=\"1\",row=\"[0-9]+\",view=\"[0-9]+\"\} 1$" "$work/faulty.last" ||
    fail "the fault build's metrics do not name processor $faultyProcessor"
grep -qx "zrtbench_cpu_valid{cpu=\"$faultyProcessor\",$each} 0" "$work/faulty.last" || fail "processor $faultyProcessor is not cpu_valid 0"
grep -qx "zrtbench_valid{$each} 0" "$work/faulty.last" || fail "the fault build's zrtbench_valid is not 0"
grep -qx "zrtbench_miscomputations_total{$each} 1" "$work/faulty.last" || fail "the fault build's miscomputations are not 1"

# A --stress's file beside it: both results scraped whole, told apart by
# their mode, no collision in the exporter's log.
"$bench" --headless --json --stress 5s --metrics "$work/textfile/zrtbench-stress.prom" >"$work/stress.json"
rc=$?
[ $rc -eq 0 ] || fail "--stress beside it: exit code $rc"
curl -sf "$url" >"$work/both.last"
echo "curl $url (two files, each mode's zrtbench_valid and zrtbench_runs_total):"
grep -E '^(zrtbench_(valid|runs_total)|node_textfile_scrape_error)' "$work/both.last"
python3 - "$work/both.last" "$work/faulty.json" "$work/stress.json" <<'EOF' || fail "two files in one folder"
import json, re, sys
text = open(sys.argv[1]).read()
each, stress = json.load(open(sys.argv[2])), json.load(open(sys.argv[3]))
assert re.search(r"^node_textfile_scrape_error 0$", text, re.M), "a scrape error"
for mode, result in (("each_processor", each), ("stress", stress)):
    valid = re.search(r'^zrtbench_valid\{mode="%s"\} (\S+)$' % mode, text, re.M)
    assert valid and float(valid.group(1)) == (1 if result["valid"] else 0), (mode, valid and valid.group(1))
    info = re.search(r'^zrtbench_info\{[^}]*mode="%s"[^}]*\} 1$' % mode, text, re.M)
    assert info, "no zrtbench_info of " + mode
runs = re.search(r'^zrtbench_runs_total\{mode="stress"\} (\S+)$', text, re.M)
assert runs and int(float(runs.group(1))) == stress["runs"], runs and runs.group(1)
for family in ("zrtbench_valid", "zrtbench_running", "zrtbench_last_result_timestamp_seconds", "zrtbench_elapsed_seconds"):
    assert len(re.findall(r"^%s\{" % family, text, re.M)) == 2, family
EOF
! grep -q "collected before" "$work/exporter.log" || fail "node_exporter: $(grep -m1 "collected before" "$work/exporter.log")"
# The health check reads both files (a stand-in scontrol of the test's own
# on the PATH): the faulty one drains, whichever comes first.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "NodeName=n1 State=IDLE Partitions=screen"\n' >"$work/bin/scontrol"
chmod 755 "$work/bin/scontrol"
for order in "zrtbench-stress.prom zrtbench.prom" "zrtbench.prom zrtbench-stress.prom"; do
    read -r first second <<<"$order"
    said=$(PATH="$work/bin:$PATH" SLURMD_NODENAME=n1 python3 "$here/../../tools/zrtbench-healthcheck" --dry-run \
        --metrics "$work/textfile/$first" --metrics "$work/textfile/$second" 2>&1)
    rc=$?
    echo "zrtbench-healthcheck --metrics $first --metrics $second: exit $rc, $said"
    [ $rc -eq 3 ] && [[ "$said" == *"processor $faultyProcessor miscomputed"* ]] ||
        fail "the health check over both files (exit $rc): $said"
done

# A large file replaced 400 times under the scrapes.
rm "$work/textfile/zrtbench.prom" "$work/textfile/zrtbench-stress.prom"
scrapeLoop rewrite &
loop=$!
pids+=($loop)
"$rewrite" "$work/textfile/zrtbench.prom" 4096 400 || fail "metrics_rewrite: exit code $?"
sleep 0.3
kill "$loop"
wait "$loop" 2>/dev/null
checkScrapes rewrite one-speed || fail "a scrape of the large file was not one whole result"

# A full filesystem: the temporary file cannot be written; exit 1, the old file whole.
mkdir "$work/full"
mount -t tmpfs -o size=8k tmpfs "$work/full"
head -c 6000 /dev/zero | tr '\0' x >"$work/full/zrtbench.prom"
old=$(sha256sum <"$work/full/zrtbench.prom")
"$bench" --headless --json --each-processor --passes 1 --metrics "$work/full/zrtbench.prom" >/dev/null 2>"$work/full.err"
rc=$?
echo "a full filesystem: exit code $rc, $(cat "$work/full.err")"
[ $rc -eq 1 ] || fail "a metrics file on a full filesystem: exit code $rc, not 1"
grep -q "zrtbench: cannot write the metrics to '$work/full/zrtbench.prom'" "$work/full.err" || fail "no clear message: $(cat "$work/full.err")"
[ "$(sha256sum <"$work/full/zrtbench.prom")" = "$old" ] || fail "the old metrics file was changed"
[ "$(ls -A "$work/full")" = zrtbench.prom ] || fail "left behind on the full filesystem: $(ls -A "$work/full")"

[ "$failures" -eq 0 ] && echo "passed: node_exporter reads every metric, never half a file"
exit $((failures > 0))
