#!/bin/bash
# A crash, for real: the long screen in a machine under qemu-system-x86_64
# (TCG, Debian's kernel, three processors), its log on a virtual disk (ext4 on
# virtio). While guest processor 1 is being tested, qemu's monitor injects an
# uncorrected machine check on it, which this kernel cannot recover from: it
# panics. The log read from the disk image on the host: every line parses and
# its last says processor 1 was running. A second boot with the same log
# reports that the machine stopped during processor 1's turn and has started
# again since (another boot id than its log's machine line names; a line of
# its own in the log, a row and a line in the summary, exit 3), tests processor 1
# again first, then 2; the turns carry the guest kernel's own machine-check
# counts (it shows MCE, DFR, THR and TRM).
# Usage: screen_crash.sh ZRTBENCH
set -u
unset DISPLAY WAYLAND_DISPLAY
source "$(dirname "$0")/../../tools/lib/qemu.sh"
source "$(dirname "$0")/../../tools/lib/bench.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

bench=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zrt-crash.XXXXXX")
boot=
trap '[ -n "$boot" ] && kill "$boot" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

for tool in qemu-system-x86_64 busybox cpio mkfs.ext4 e2fsck debugfs python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing: run tools/install-deps"; exit 1; }
done
qemuKernel >/dev/null || exit 1
qemuModules=$(qemuModulesDir) || exit 1

# The screen, each boot alike: the disk mounted, a line on the console once
# processor 1's turn has begun (its "running" line is on the disk), the screen.
cat >"$work/jobs.sh" <<'JOBS'
mkdir -p /mnt
mount -t ext4 /dev/vda /mnt || echo "@@zrt-no-disk@@"
watchTurn() {
  while :; do
    if tail -n 1 /mnt/screen.log 2>/dev/null | grep -q '"type":"running".*"processor":1[,}]'; then
      echo "@@zrt-testing 1@@"
      return
    fi
    sleep 0.2
  done
}
watchTurn &
watcher=$!
section screen zrtbench --headless --each-processor --stress 5s --cycles 1 --log /mnt/screen.log
kill $watcher 2>/dev/null
section log cat /mnt/screen.log
umount /mnt
JOBS
image=$work/initramfs.cpio
qemuInitramfs "$image" "$work/jobs.sh" "$bench" || { echo "FAIL: cannot make the initramfs"; exit 1; }
truncate -s 64M "$work/disk.img"
mkfs.ext4 -q -F "$work/disk.img" || { echo "FAIL: mkfs.ext4"; exit 1; }
qemuExtraArgs=(-drive "file=$work/disk.img,if=virtio,format=raw" -monitor "unix:$work/monitor.sock,server=on,wait=off")
qemuLogLevel=1  # the kernel's emergencies only: the machine check and the panic

# Every line of the log on the disk image as JSON: "type:cycle:processor" a
# line. Read from a copy whose journal e2fsck has replayed, as a host does
# after a crash (the lines' size is in the journal), the image itself left
# for the next boot to replay.
logOnDisk() {
  cp "$work/disk.img" "$work/read.img"
  e2fsck -fy "$work/read.img" >/dev/null 2>&1
  local rc=$?
  [ $rc -le 1 ] || echo "e2fsck of the disk image: exit $rc" >&2
  debugfs -R "cat /screen.log" "$work/read.img" 2>/dev/null >"$work/screen.log"
  screenLogEntries "$work/screen.log"
}

# Boot 1: the machine check once processor 1 runs.
started=$(date +%s)
qemuBoot "$image" 3 "$work/console1.log" 900 1024 &
boot=$!
for _ in $(seq 3000); do
  grep -q '^@@zrt-testing 1@@$' "$work/console1.log" 2>/dev/null && break
  kill -0 "$boot" 2>/dev/null || break
  sleep 0.2
done
if grep -q '^@@zrt-testing 1@@$' "$work/console1.log"; then
  sleep 1
  echo "processor 1 under test after $(($(date +%s) - started)) s: injecting the machine check"
  python3 - "$work/monitor.sock" <<'PY'
import socket, sys, time
monitor = socket.socket(socket.AF_UNIX)
monitor.connect(sys.argv[1])
monitor.sendall(b"mce 1 2 0xbd00000000000000 0x5 0x1000 0x8c\n")
time.sleep(1)
monitor.close()
PY
else
  fail "boot 1: processor 1's turn never began"
fi
wait "$boot"
rc=$?
boot=
echo "boot 1: qemu ended with $rc after $(($(date +%s) - started)) s; the kernel said:"
grep -aE 'Machine Check|Kernel panic|mce:' "$work/console1.log" | head -5
grep -aq 'Kernel panic' "$work/console1.log" || fail "boot 1: no panic on the console"
! grep -q '^@@zrt-end screen ' "$work/console1.log" || fail "boot 1: the screen ended; the machine did not crash in it"
got=$(logOnDisk | tr '\n' ' ')
[ "$got" = "machine:: running:1:0 turn:1:0 running:1:1 " ] ||
  fail "boot 1: the log on the disk is '$got', not its machine, processor 0's turn and processor 1 running"
echo "boot 1: the log on the disk: $got"
# The guest kernel shows every count: processor 0's turn has numbers, not nulls.
counts=$(python3 -c 'import json, sys; t = [json.loads(l) for l in open(sys.argv[1]) if "\"turn\"" in l][0]; print(t["mce"], t["dfr"], t["thr"], t["trm"])' "$work/screen.log" 2>&1)
[ "$counts" = "0 0 0 0" ] || fail "boot 1: processor 0's counts are '$counts', not 0 0 0 0"

# Boot 2: the same log; processor 1's stop reported, 1 tested again, then 2.
started=$(date +%s)
qemuBoot "$image" 3 "$work/console2.log" 900 1024
rc=$?
echo "boot 2: qemu ended with $rc after $(($(date +%s) - started)) s"
[ $rc -eq 0 ] || { fail "boot 2: the machine did not run its jobs to the end"; tail -20 "$work/console2.log"; }
qemuSection "$work/console2.log" screen err
said='the last entry was processor 1, running: the machine stopped during its turn (a crash, hang or reset), and it has started again since: resumed at 1'
grep -qx "zrtbench: $said" <(qemuSection "$work/console2.log" screen err) ||
  fail "boot 2: the screen does not say the machine stopped in processor 1's turn"
[ "$(qemuSectionCode "$work/console2.log" screen)" = 3 ] || fail "boot 2: the screen's exit code is '$(qemuSectionCode "$work/console2.log" screen)', not 3"
echo "boot 2: the resumed screen's report:"
qemuSection "$work/console2.log" screen | tee "$work/report2.txt"
grep -qx "Resumed : $said" "$work/report2.txt" || fail "boot 2: the report does not say where it resumed"
grep -qE '^ +1 +1 +[0-9-]+ +[0-9-]+ +- +0 .*  STOPPED: the machine stopped during its turn \(a crash, hang or reset\)$' "$work/report2.txt" ||
  fail "boot 2: no row of processor 1's stop"
grep -qx 'Processor 1 : stopped the machine once (a crash, hang or reset during its turn), first in cycle 1; then passed 1 turn' \
  "$work/report2.txt" || fail "boot 2: no line of processor 1's stop and its turn after"
got=$(logOnDisk | tr '\n' ' ')
[ "$got" = "machine:: running:1:0 turn:1:0 running:1:1 stopped:1:1 machine:: running:1:1 turn:1:1 running:1:2 turn:1:2 " ] ||
  fail "boot 2: the log on the disk is '$got', not processor 1's stop, then a turn of 1 and of 2"
echo "boot 2: the log on the disk: $got"

[ "$failures" -eq 0 ] && echo "PASS" || { echo "$failures failure(s)"; exit 1; }
