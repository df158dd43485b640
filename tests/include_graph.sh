#!/bin/bash
# The code's folders depend one way: driver/ on kernel/ and platform/,
# platform/ on the kernel's plain types only, kernel/ on nothing of ours.
# Reads every quoted include of the three folders, finds the folder of the
# header it names, and fails on an arrow the layout does not allow. Prints
# the graph it found.
# Usage: include_graph.sh SOURCE_DIR
set -u
cd "${1:?usage: $0 SOURCE_DIR}" || exit 1

# The folder that holds header $1 (kernel, driver, platform), or "?" for none.
ownerOf() {
    local found
    found=$(find kernel driver platform -name "$1" -print -quit)
    [ -n "$found" ] && echo "${found%%/*}" || echo "?"
}

# The kernel headers that hold plain types (no code the platform could call).
kernelTypes=' kernel.h run_state.h '

failures=0
declare -A edges
for folder in kernel driver platform; do
    while IFS=: read -r file _ line; do
        header=$(echo "$line" | sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p')
        [ -n "$header" ] || continue
        owner=$(ownerOf "$(basename "$header")")
        allowed=no
        case "$folder>$owner" in
            kernel\>kernel | driver\>kernel | driver\>driver | platform\>platform) allowed=yes ;;
            driver\>platform) [ "$header" = platform.h ] && allowed=yes ;;
            platform\>kernel) [[ $kernelTypes == *" $header "* ]] && allowed=yes ;;
        esac
        [ "$owner" = "$folder" ] || edges["$folder -> $owner"]=1
        if [ "$allowed" = no ]; then
            echo "FAIL: $file includes \"$header\" ($folder -> $owner)"
            failures=$((failures + 1))
        fi
    done < <(grep -rn --include='*.h' --include='*.cpp' '#[[:space:]]*include' "$folder")
done

echo "include graph (folder -> folders it includes):"
for edge in "${!edges[@]}"; do echo "  $edge"; done | sort
[ "$failures" -eq 0 ] && echo "passed: the includes point one way"
exit $((failures > 0))
