# The one helper for the scripts that run the Linux program or read its
# figures: the caption, runs that wait for their turn on the machine (one
# benchmark runs per machine at a time, and one started meanwhile ends at
# once, saying so), and the fields of the program's --json output.
#
# Sourced by shell scripts; run as a command for other languages:
#   bash tools/lib/bench.sh caption            the caption with its version
#   bash tools/lib/bench.sh in-turn CMD...     CMD run once it has the machine
#   bash tools/lib/bench.sh await-turn         waits until no run holds it

# The product caption: the title of the boxes and the report's first line.
zrtCaption='Zelvik Mandelbrot Benchmark'
zrtCaptionLine="$zrtCaption V 2.71R-32b-MT_SSE4.1"
# The title of the benchmark's own window.
zrtWindowTitle='ZRT Benchmark'

# True while a run of the program holds the machine (its abstract socket).
benchmarkRunning() { grep -q ' @zrtbench-run$' /proc/net/unix 2>/dev/null; }

# Waits, for ten minutes at most, until no run holds the machine.
awaitTurn() {
  for _ in $(seq 6000); do benchmarkRunning || return 0; sleep 0.1; done
  return 1
}

# Runs "$@" once it has the machine: its standard output and error pass
# through, and a run that found the machine taken (it writes nothing on
# standard output) is started again.
runInTurn() {
  local err rc
  err=$(mktemp "${TMPDIR:-/tmp}/zrt-turn.XXXXXX")
  for _ in $(seq 100); do
    awaitTurn
    "$@" 2>"$err"
    rc=$?
    [ $rc -eq 1 ] && grep -q 'another benchmark is running' "$err" && continue
    break
  done
  cat "$err" >&2
  rm -f "$err"
  return $rc
}

# The lane engines whose instructions the kernel shows in /proc/cpuinfo, by
# the program's names: sse4.1, then avx2 and avx512 where shown.
kernelEngines() {
  local flags
  flags=$(grep -m1 '^flags' /proc/cpuinfo)
  echo "sse4.1$(grep -qw avx2 <<<"$flags" && echo ' avx2')$(grep -qw avx512f <<<"$flags" && echo ' avx512')"
}

# Prints the fields FIELD... of the JSON object on standard input, one per
# line (a nested one as a.b, an array's element as runs.0.speed); fails,
# saying so, where the input is no JSON object or lacks a field.
jsonField() {
  python3 -c '
import json, sys
try:
    value = json.load(sys.stdin)
except ValueError as e:
    sys.exit("jsonField: no JSON on the input (%s)" % e)
for path in sys.argv[1:]:
    v = value
    for key in path.split("."):
        try:
            v = v[int(key)] if isinstance(v, list) else v[key]
        except (KeyError, IndexError, ValueError, TypeError):
            sys.exit("jsonField: no field %s" % path)
    print(json.dumps(v) if isinstance(v, (dict, list, bool)) or v is None else v)
' "$@"
}

# Prints the Python expression $1 on `d`, the JSON object in file $2, for a
# test that checks several fields together (e.g. 'd["runs"] == len(d["run_speeds"])').
jsonEval() {
  python3 -c 'import json, sys; d = json.load(open(sys.argv[2])); print(eval(sys.argv[1]))' "$1" "$2"
}

# Runs the program "$@" --json in turn and prints its JSON; fails where the
# run gave none (the reason is on standard error).
benchJson() {
  local json
  json=$(runInTurn "$@" --json) || { echo "benchJson: $* --json failed" >&2; return 1; }
  echo "$json" | jsonField speed >/dev/null || return 1
  echo "$json"
}

# The lines of a long screen's log $1, each read as JSON: "type:cycle:processor"
# a line; fails at the first line that does not parse, naming it.
screenLogEntries() {
  python3 - "$1" <<'PY'
import json, sys
for number, line in enumerate(open(sys.argv[1]), 1):
    try:
        entry = json.loads(line)
    except ValueError:
        sys.exit("line %d does not parse: %r" % (number, line))
    print("%s:%s:%s" % (entry["type"], entry.get("cycle", ""), entry.get("processor", "")))
PY
}

# A topology of the caller's own, for the long screen's turns at once on a
# machine that lacks it: writes FOLDER $1, a copy of sysfs's cpu folder for
# every online processor, each its own core and complex (its own L3) but
# where CORES $2 and COMPLEXES $3 group them ("0,1 2,3": two groups), one
# package.
fakeTopology() {
  python3 - "$@" <<'PY'
import os, sys
folder, cores, complexes = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
def groups(words):
    of = {}
    for word in words:
        for p in word.split(","):
            of[int(p)] = word
    return of
coreOf, complexOf = groups(cores), groups(complexes)
os.makedirs(folder)
open(os.path.join(folder, "online"), "w").write(open("/sys/devices/system/cpu/online").read())
for p in sorted(int(d[3:]) for d in os.listdir("/sys/devices/system/cpu") if d.startswith("cpu") and d[3:].isdigit()):
    base = os.path.join(folder, "cpu%d" % p)
    os.makedirs(base + "/topology")
    os.makedirs(base + "/cache/index3")
    for name, value in (("thread_siblings_list", coreOf.get(p, str(p))), ("core_id", str(p)),
                        ("physical_package_id", "0"), ("die_id", "0")):
        open(base + "/topology/" + name, "w").write(value + "\n")
    open(base + "/cache/index3/level", "w").write("3\n")
    open(base + "/cache/index3/shared_cpu_list", "w").write(complexOf.get(p, str(p)) + "\n")
PY
}

# Runs COMMAND $3... once it has the machine, on processors CPUS $2 (a
# taskset list), seeing FOLDER $1 (fakeTopology's) as /sys/devices/system/cpu:
# mounted there in a mount namespace of the command's own (as root).
onTopology() {
  local folder=$1 cpus=$2
  shift 2
  runInTurn unshare -m bash -c 'mount --bind "$1" /sys/devices/system/cpu && exec taskset -c "$2" "${@:3}"' \
    _ "$folder" "$cpus" "$@"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case ${1:-} in
    caption) echo "$zrtCaptionLine" ;;
    in-turn) shift; runInTurn "$@" ;;
    await-turn) awaitTurn ;;
    *) echo "usage: bash $0 caption | in-turn COMMAND... | await-turn" >&2; exit 2 ;;
  esac
fi
