#!/bin/bash
# The lane engines end to end, on this machine and on emulated processors:
#   - bad --engine input ends with exit 2 and one line, nothing run;
#   - an engine the processor lacks is refused with exit 2 naming the
#     engines it has (qemu-user's Nehalem: SSE4.1 alone; Haswell: AVX2, no
#     AVX-512), and widest runs the widest it has, soundly;
#   - the AVX2 engine is exact under qemu-user's Haswell (the pinned rows);
#   - here, every engine the kernel shows in /proc/cpuinfo runs soundly with
#     its name in the JSON, and a wide engine's report has its line right
#     after the brand line.
# Usage: engines.sh ZRTBENCH KERNEL_WIDE_ENGINES_TESTS
set -u
unset DISPLAY WAYLAND_DISPLAY
bench=$1 wideTests=$2
source "$(dirname "$0")/../../tools/lib/bench.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
command -v qemu-x86_64 >/dev/null || { echo "skipped: qemu-x86_64 not installed (tools/install-deps installs it)"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zrt-engines.XXXXXX")
trap 'rm -rf "$work"' EXIT
# qemu-user's notes about features TCG lacks are not the program's.
quiet() { grep -v "^qemu-x86_64: warning: TCG doesn't support" "$1"; }

# name, text the line must hold, command...: exit 2, nothing on standard
# output, one line on standard error, before any run (no turn waited for).
refused() {
    local name=$1 text=$2 rc
    shift 2
    "$@" >"$work/out" 2>"$work/err"
    rc=$?
    quiet "$work/err" >"$work/line"
    [ $rc -eq 2 ] || fail "$name: exit $rc, not 2"
    [ -s "$work/out" ] && fail "$name: standard output not empty"
    [ "$(wc -l <"$work/line")" -eq 1 ] || fail "$name: not one line: $(cat "$work/line")"
    grep -qF -- "$text" "$work/line" || fail "$name: '$(cat "$work/line")' does not say '$text'"
    echo "ok $name: $(cat "$work/line")"
}

screen=(--each-processor --stress 10s)
refused "unknown engine" "no engine is named 'avx'" "$bench" --headless --engine avx
refused "empty list" "--engine takes sse4.1, avx2, avx512 or widest" "$bench" --headless --engine ""
refused "a name twice" "--engine names avx2 twice" "$bench" --headless "${screen[@]}" --engine avx2,sse4.1,avx2
refused "several outside the long screen" "several engines only with" "$bench" --headless --engine avx2,sse4.1
refused "widest in a list" "widest stands alone" "$bench" --headless "${screen[@]}" --engine sse4.1,widest

refused "Nehalem, avx2" "this processor has no AVX2 (engines here: sse4.1)" \
    qemu-x86_64 -cpu Nehalem "$bench" --headless --engine avx2
refused "Nehalem, avx512" "this processor has no AVX-512F (engines here: sse4.1)" \
    qemu-x86_64 -cpu Nehalem "$bench" --headless --json --engine avx512
refused "Haswell, avx512" "this processor has no AVX-512F (engines here: sse4.1, avx2)" \
    qemu-x86_64 -cpu Haswell "$bench" --headless --engine avx512
refused "Haswell, a list with avx512" "this processor has no AVX-512F" \
    qemu-x86_64 -cpu Haswell "$bench" --headless "${screen[@]}" --engine avx2,avx512

# name, the engine the JSON must name, command...: exit 0, that engine, valid.
soundRun() {
    local name=$1 want=$2 json rc engine valid
    shift 2
    json=$(runInTurn "$@" 2>"$work/err")
    rc=$?
    read -r engine valid < <(echo "$json" | jsonField engine valid | tr '\n' ' ')
    [ $rc -eq 0 ] && [ "$engine" = "$want" ] && [ "$valid" = true ] ||
        fail "$name: exit $rc, engine '$engine', valid '$valid' (want $want, valid): $(quiet "$work/err")"
    echo "ok $name: $engine, valid"
}

# widest on each model: one worker, a second of stress (the first views), sound.
soundRun "Nehalem, widest" sse4.1 qemu-x86_64 -cpu Nehalem "$bench" --headless --json --engine widest --stress 1s --threads 1
soundRun "Haswell, widest" avx2 qemu-x86_64 -cpu Haswell "$bench" --headless --json --engine widest --stress 1s --threads 1

# The AVX2 engine under an emulated processor that has AVX2 and no AVX-512.
qemu-x86_64 -cpu Haswell "$wideTests" --gtest_filter='WideEngines.PinnedRows*:WideEngines.Segment*' \
    >"$work/kernel" 2>&1 || fail "the wide engines' tests under Haswell: $(quiet "$work/kernel" | grep -m3 -E 'Failure|col')"
grep -q '^avx2: every pinned row exact' "$work/kernel" || fail "Haswell: the AVX2 engine did not run the pinned rows"
grep -q '^this machine has no avx512' "$work/kernel" || fail "Haswell: the AVX-512 engine was not left out"
echo "ok Haswell: $(grep -E '^avx2:|^this machine' "$work/kernel" | tr '\n' ';')"

# Here: the engines the kernel shows.
read -r -a engines < <(kernelEngines)
for engine in "${engines[@]}"; do
    soundRun "here, $engine" "$engine" "$bench" --headless --json --engine "$engine" --stress 1s --threads 2
done
widest=${engines[-1]}
declare -A title=([sse4.1]="" [avx2]="Engine : AVX2 (4 doubles a register)" [avx512]="Engine : AVX-512F (8 doubles a register)")
out=$(runInTurn "$bench" --headless --engine widest 2>"$work/err")
rc=$?
# The report's lines stand a blank line apart: the next one that is not blank.
after=$(echo "$out" | sed -n '/^CPU Brand detected : /,$p' | sed 1d | grep -m1 -v '^[[:space:]]*$')
[ $rc -eq 0 ] || fail "here, widest: exit $rc: $(cat "$work/err")"
if [ "$widest" = sse4.1 ]; then
    [[ $after != Engine* ]] || fail "here, widest is the six-lane engine, yet the report says '$after'"
else
    [ "$after" = "${title[$widest]}" ] || fail "here, widest ($widest): after the brand line '$after'"
fi
echo "$out" | grep -q '^Result check' && fail "here, widest: $(echo "$out" | grep '^Result check')"
echo "ok here, widest: ${after:-no engine line}"

[ "$failures" -eq 0 ] && echo "passed: every engine refused, chosen and run as it should"
exit $((failures > 0))
