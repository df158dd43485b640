#!/bin/bash
# The Debian package as a user gets it: built by cpack from the build
# folder, its dependencies declared, installed with dpkg -i into this
# machine, then zrtbench --version and its manual page found from the PATH
# alone, and the package removed again, leaving nothing behind.
# Needs root (dpkg); skipped, with exit code 77, without it.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$1 source=$2
source "$source/tools/lib/bench.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ "$(id -u)" = 0 ] || { echo "skipped: dpkg -i needs root"; exit 77; }
if dpkg-query -W -f='${Status}' zrtbench 2>/dev/null | grep -q 'installed'; then
    echo "FAIL: a zrtbench package is installed already; not replacing it"; exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zrt-package.XXXXXX")
installed=no
cleanUp() {
    [ "$installed" = yes ] && dpkg -r zrtbench >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanUp EXIT

# The pages themselves: man's own check of their roff finds nothing to say.
for page in zrtbench.1 zrtbench-fleet.1 zrtbench-healthcheck.8; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$source/docs/$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the manual page $page has roff warnings: $warnings"
done

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/zrtbench_*.deb 2>/dev/null | head -1)
[ -f "$deb" ] || { cat "$work/cpack.log"; echo "FAIL: no zrtbench_*.deb made"; exit 1; }
echo "package: $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ $depends == *libsdl2-2.0-0* ]] || fail "the package does not declare SDL2 (Depends: $depends)"
[[ $depends == *libc6* ]] || fail "the package does not declare the C library (Depends: $depends)"
[[ $depends == *python3* ]] || fail "the package does not declare Python 3, which its scripts run on (Depends: $depends)"
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ $recommends == *python3-matplotlib* ]] || fail "the package does not recommend zrtbench-plot's matplotlib (Recommends: $recommends)"
contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
for path in ./usr/bin/zrtbench ./usr/bin/zrtbench-plot ./usr/bin/zrtbench-fleet ./usr/sbin/zrtbench-healthcheck \
    ./usr/share/zrtbench/python/zrtbench_common.py ./usr/share/zrtbench/prometheus/zrtbench.rules.yml \
    ./usr/share/man/man1/zrtbench.1.gz ./usr/share/man/man1/zrtbench-fleet.1.gz ./usr/share/man/man8/zrtbench-healthcheck.8.gz; do
    grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done

# A container's dpkg may be told to leave manual pages out; this one is ours.
dpkg -i --path-include='/usr/share/man/man*/zrtbench*' "$deb" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; echo "FAIL: dpkg -i"; exit 1; }
installed=yes

# From the PATH of a fresh login, not from the build folder.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
[ "$(command -v zrtbench)" = /usr/bin/zrtbench ] || fail "zrtbench on the PATH is '$(command -v zrtbench)'"
version=$(zrtbench --version)
rc=$?
[ $rc -eq 0 ] || fail "zrtbench --version: exit code $rc"
[ "$(sed -n 1p <<<"$version")" = "$zrtCaptionLine" ] || fail "zrtbench --version: first line '$(sed -n 1p <<<"$version")'"
[[ $(sed -n 2p <<<"$version") == "built with "* ]] || fail "zrtbench --version: second line '$(sed -n 2p <<<"$version")'"
[ "$(command -v zrtbench-plot)" = /usr/bin/zrtbench-plot ] || fail "zrtbench-plot on the PATH is '$(command -v zrtbench-plot)'"
zrtbench-plot --help | grep -q '^usage: zrtbench-plot' || fail "zrtbench-plot --help does not show its usage"
page=$(man -w zrtbench 2>&1)
[ "$page" = /usr/share/man/man1/zrtbench.1.gz ] || fail "man -w zrtbench: '$page'"
shown=$(MANWIDTH=100 man -P cat zrtbench 2>/dev/null)
for want in --threads --runs 'EXIT STATUS' view_gap_us 'Result check : FAILED'; do
    grep -qF -- "$want" <<<"$shown" || fail "man zrtbench does not show '$want'"
done
# The cluster's scripts, from the PATH, with their pages; the health check
# with its shared module, a no-result line of its own from a missing file.
for script in zrtbench-fleet zrtbench-healthcheck; do
    [ -x "$(command -v "$script")" ] || fail "$script is not on the PATH"
    "$script" --help | grep -q "^usage: $script" || fail "$script --help does not show its usage"
done
# The installed rules as a Prometheus server loads them.
if command -v promtool >/dev/null; then
    promtool check rules /usr/share/zrtbench/prometheus/zrtbench.rules.yml >"$work/promtool.log" 2>&1 ||
        { cat "$work/promtool.log"; fail "promtool check rules of the installed rules"; }
fi
said=$(cd / && SLURMD_NODENAME=n1 zrtbench-healthcheck --metrics "$work/none.prom" 2>&1)
[ "$said" = "zrtbench-healthcheck: n1: no result ($work/none.prom: no file)" ] ||
    fail "the installed zrtbench-healthcheck on a missing file said '$said'"
[ "$(command -v zrtbench-healthcheck)" = /usr/sbin/zrtbench-healthcheck ] ||
    fail "zrtbench-healthcheck on the PATH is '$(command -v zrtbench-healthcheck)'"
[ "$(man -w zrtbench-fleet 2>&1)" = /usr/share/man/man1/zrtbench-fleet.1.gz ] || fail "man -w zrtbench-fleet: '$(man -w zrtbench-fleet 2>&1)'"
[ "$(man -w 8 zrtbench-healthcheck 2>&1)" = /usr/share/man/man8/zrtbench-healthcheck.8.gz ] ||
    fail "man -w 8 zrtbench-healthcheck: '$(man -w 8 zrtbench-healthcheck 2>&1)'"
MANWIDTH=100 man -P cat 8 zrtbench-healthcheck 2>/dev/null | grep -qF 'HealthCheckProgram=/usr/sbin/zrtbench-healthcheck' ||
    fail "man zrtbench-healthcheck does not show the slurm.conf line"
echo "installed: $(command -v zrtbench), $(sed -n 1p <<<"$version"); man -w: $page"

dpkg -r zrtbench >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r"; }
installed=no
[ -z "$(command -v zrtbench)" ] || fail "zrtbench is still on the PATH after dpkg -r"
[ -z "$(command -v zrtbench-plot)" ] || fail "zrtbench-plot is still on the PATH after dpkg -r"
[ -z "$(command -v zrtbench-fleet)$(command -v zrtbench-healthcheck)" ] || fail "a cluster script is still on the PATH after dpkg -r"
[ ! -e /usr/share/man/man1/zrtbench.1.gz ] || fail "the manual page is still there after dpkg -r"
[ ! -e /usr/share/zrtbench ] || fail "/usr/share/zrtbench is still there after dpkg -r: $(find /usr/share/zrtbench | head -5)"

[ "$failures" -eq 0 ] && echo "passed: the package installs, runs from the PATH, shows its page and goes"
exit $((failures > 0))
