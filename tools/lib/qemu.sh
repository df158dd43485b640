# Sourced by the scripts that run the Linux program on a real kernel with as
# many processors as they ask for: qemu-system-x86_64 emulating them (TCG,
# every virtual processor a host thread), Debian's kernel, and an initramfs of
# busybox, the programs and every shared library they load.
#
#   image=$(mktemp) && qemuInitramfs "$image" jobs.sh build/linux/driver/zrtbench
#   qemuBoot "$image" 48 console.log 900
#   qemuSection console.log json       # what the job "json" wrote on standard output
#
# With qemuModules set to a folder of kernel modules and their load order
# (qemuModulesDir: a virtio disk with ext4), the initramfs holds them and /init
# loads them first; qemuExtraArgs (an array) go on qemu's command line, and
# qemuLogLevel (default 0) is the kernel's console log level.
#
# jobs.sh is a busybox sh script that /init sources once the machine is up. In
# it, `section NAME COMMAND...` runs a command and prints its standard output,
# its standard error, its exit code and its time on the serial console between
# markers, for the functions below to take out of the console's log.

# The kernel to boot: $ZRT_QEMU_KERNEL, else the one tools/install-deps takes
# out of Debian's linux-image-amd64 package, else the newest in /boot.
# Returns 1, saying so, where there is none.
qemuKernel() {
  local kernel
  if [ -n "${ZRT_QEMU_KERNEL:-}" ]; then
    echo "$ZRT_QEMU_KERNEL"
    return 0
  fi
  kernel=$(ls -1 /var/cache/zrtbench/kernel/*/vmlinuz 2>/dev/null | sort -V | tail -1)
  [ -n "$kernel" ] || kernel=$(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V | tail -1)
  if [ -z "$kernel" ]; then
    echo "no kernel to boot: tools/install-deps puts Debian's in /var/cache/zrtbench/kernel" >&2
    return 1
  fi
  echo "$kernel"
}

# The modules beside the kernel that tools/install-deps keeps: a virtio disk
# and ext4, each NAME.ko, and `order`, their names in the order they load.
# Returns 1, saying so, where there are none.
qemuModulesDir() {
  local kernel dir
  kernel=$(qemuKernel) || return 1
  dir=$(dirname "$kernel")/modules
  if [ ! -s "$dir/order" ]; then
    echo "no kernel modules beside $kernel: tools/install-deps puts them in $dir" >&2
    return 1
  fi
  echo "$dir"
}

# The /init of the machine: mounts what the programs read (/proc, /sys, /dev,
# a /tmp), sources the jobs and powers off. Kernel messages are kept off the
# console (loglevel=0 below), so that what lies between the markers is the
# jobs' own output.
qemuInitScript() {
  cat <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin HOME=/root TMPDIR=/tmp
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
if [ -f /lib/modules/order ]; then
  while read -r module; do insmod "/lib/modules/$module.ko" || echo "insmod $module failed"; done </lib/modules/order
fi
read up _ </proc/uptime
# On a line of its own: the firmware leaves the console's line unended.
echo
echo "@@zrt-init uptime=$up processors=$(nproc)@@"

# Runs "$@": its standard output, its standard error, then its exit code and
# seconds, each part after its marker.
section() {
  local name=$1 start end rc
  shift
  read start _ </proc/uptime
  "$@" >/tmp/section.out 2>/tmp/section.err </dev/null
  rc=$?
  read end _ </proc/uptime
  echo "@@zrt-out $name@@"
  cat /tmp/section.out
  echo "@@zrt-err $name@@"
  cat /tmp/section.err
  echo "@@zrt-end $name rc=$rc seconds=$(awk "BEGIN {printf \"%.2f\", $end - $start}")@@"
}

. /jobs.sh
echo "@@zrt-done@@"
sync
poweroff -f
reboot -f
EOF
}

# Makes the initramfs $1 (an uncompressed cpio: quicker for an emulated
# processor to unpack than to inflate): busybox, /init, the jobs script $2 as
# /jobs.sh, and each program after them in /bin under its own name, with every
# shared library that ldd finds for it at the path where ldd finds it.
qemuInitramfs() {
  local image=$1 jobs=$2 root program library
  shift 2
  root=$(mktemp -d "${TMPDIR:-/tmp}/zrt-initramfs.XXXXXX") || return 1
  mkdir -p "$root"/{bin,proc,sys,dev,tmp,root,etc}
  cp /bin/busybox "$root/bin/busybox" || { rm -rf "$root"; return 1; }
  qemuInitScript >"$root/init"
  cp "$jobs" "$root/jobs.sh"
  chmod 755 "$root/init" "$root/jobs.sh"
  if [ -n "${qemuModules:-}" ]; then
    mkdir -p "$root/lib/modules"
    cp "$qemuModules"/order "$qemuModules"/*.ko "$root/lib/modules/" || { rm -rf "$root"; return 1; }
  fi
  for program in "$@"; do
    cp "$program" "$root/bin/" || { rm -rf "$root"; return 1; }
    for library in $(ldd "$program" | awk '$2 == "=>" && $3 ~ /^\// {print $3} $1 ~ /^\// {print $1}'); do
      cp -L --parents "$library" "$root" || { rm -rf "$root"; return 1; }
    done
  done
  (cd "$root" && find . | cpio -o -H newc --quiet) >"$image"
  local rc=$?
  rm -rf "$root"
  return $rc
}

# Boots the initramfs $1 on $2 emulated processors with $5 MiB (default 2048)
# and writes the serial console to $3, carriage returns dropped, and to $3.host
# each marker line as it passes, after the host's seconds since qemu started
# (the machine's own clock is no measure of the host's time while its
# processors outnumber the host's). The machine is ended after $4 seconds. Returns 0 where the jobs
# ran to their end, 124 on the time-out, 1 otherwise.
qemuBoot() {
  local image=$1 processors=$2 log=$3 seconds=$4 memory=${5:-2048} kernel rc start line
  kernel=$(qemuKernel) || return 1
  start=$(date +%s.%N)
  : >"$log.host"
  timeout -k 10 "$seconds" qemu-system-x86_64 -accel tcg,thread=multi -cpu max -smp "$processors" \
    -m "$memory" -nographic -no-reboot -nic none -kernel "$kernel" -initrd "$image" ${qemuExtraArgs[@]+"${qemuExtraArgs[@]}"} \
    -append "console=ttyS0 loglevel=${qemuLogLevel:-0} quiet panic=-1 rdinit=/init" </dev/null 2>&1 |
    while IFS= read -r line || [ -n "$line" ]; do
      line=${line%$'\r'}
      printf '%s\n' "$line"
      case $line in
        @@zrt-*) awk -v start="$start" -v now="$(date +%s.%N)" -v line="$line" \
                   'BEGIN {printf "%.1f %s\n", now - start, line}' >>"$log.host" ;;
      esac
    done >"$log"
  rc=${PIPESTATUS[0]}
  [ "$rc" -eq 124 ] && return 124
  grep -q '^@@zrt-done@@$' "$log" || return 1
  return 0
}

# The host's seconds from qemu's start to the marker that begins with $2 (e.g.
# "@@zrt-init", "@@zrt-end json "), from the log $1 of qemuBoot.
qemuHostSeconds() {
  awk -v marker="$2" '{rest = substr($0, index($0, " ") + 1)} index(rest, marker) == 1 {print $1; exit}' "$1.host"
}

# What the job $2 wrote on standard output ($3 = err: standard error), from the
# console log $1.
qemuSection() {
  local part=${3:-out}
  awk -v name="$2" -v part="$part" '
    $0 == "@@zrt-" part " " name "@@" {on = 1; next}
    /^@@zrt-/ {on = 0}
    on' "$1"
}

# The exit code of the job $2, from the console log $1; empty where it never ended.
qemuSectionCode() { sed -n "s/^@@zrt-end $2 rc=\([0-9]*\) .*@@$/\1/p" "$1"; }

# The seconds the job $2 took, by the machine's clock.
qemuSectionSeconds() { sed -n "s/^@@zrt-end $2 rc=[0-9]* seconds=\([0-9.]*\)@@$/\1/p" "$1"; }

# The seconds from the kernel's start to /init, by the machine's clock.
qemuBootSeconds() { sed -n 's/^@@zrt-init uptime=\([0-9.]*\) .*@@$/\1/p' "$1"; }
