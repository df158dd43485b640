#!/bin/bash
# The code's folders depend one way: modes/ on results/, results/ on driver/,
# driver/ on kernel/ and platform/'s contract (platform.h; results/ and modes/
# also on the screening services, screening_services.h), platform/ on the
# kernel's plain types only, kernel/ on nothing of ours. driver/ and results/ name no
# operating system. Reads every include of the folders, quoted or in angle
# brackets, finds the folder of the header it names, and fails on an arrow
# the layout does not allow. Prints the graph it found.
# Usage: include_graph.sh SOURCE_DIR
set -u
cd "${1:?usage: $0 SOURCE_DIR}" || exit 1

folders=(kernel platform driver results modes)

# The folder that holds header $1 (one of $folders), or "?" for none of ours.
ownerOf() {
    local found
    found=$(find "${folders[@]}" -name "$1" -print -quit 2>/dev/null)
    [ -n "$found" ] && echo "${found%%/*}" || echo "?"
}

# The kernel headers that hold plain types (no code the platform could call).
kernelTypes=' kernel.h run_state.h '
# The platform's contract with the Linux program's results and modes: the
# driver's, and the services only the screening modes use (not the driver's,
# which both programs link).
linuxContract=' platform.h screening_services.h '

# Headers of no folder of ours that driver/ and results/ may include: the C++
# library's own (no extension), the compiler's processor query, and in
# results/ the JSON library. Any other (unistd.h, sys/*, windows.h, SDL.h, a
# C header) belongs to an operating system or a platform library.
portableHeader() {
    local folder=$1 header=$2
    case "$header" in
        *.h | *.hpp) ;;
        *) return 0 ;;
    esac
    [ "$header" = cpuid.h ] && return 0
    [ "$folder" = results ] && [ "$header" = nlohmann/json.hpp ] && return 0
    return 1
}

failures=0
declare -A edges
for folder in "${folders[@]}"; do
    while IFS=: read -r file _ line; do
        include=$(echo "$line" | sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*\(["<][^">]*[">]\).*/\1/p')
        [ -n "$include" ] || continue
        header=${include:1:-1}
        owner=$(ownerOf "$(basename "$header")")
        allowed=no
        case "$folder>$owner" in
            kernel\>kernel | platform\>platform | driver\>driver | driver\>kernel) allowed=yes ;;
            results\>results | results\>driver | results\>kernel) allowed=yes ;;
            modes\>modes | modes\>results | modes\>driver | modes\>kernel) allowed=yes ;;
            driver\>platform) [ "$header" = platform.h ] && allowed=yes ;;
            results\>platform | modes\>platform) [[ $linuxContract == *" $header "* ]] && allowed=yes ;;
            platform\>kernel) [[ $kernelTypes == *" $header "* ]] && allowed=yes ;;
            driver\>\? | results\>\?) portableHeader "$folder" "$header" && allowed=yes ;;
            *\>\?) allowed=yes ;;
        esac
        [ "$owner" = "$folder" ] || [ "$owner" = "?" ] || edges["$folder -> $owner"]=1
        if [ "$allowed" = no ]; then
            echo "FAIL: $file includes $include ($folder -> ${owner/\?/a system header})"
            failures=$((failures + 1))
        fi
    done < <(grep -rn --include='*.h' --include='*.cpp' '#[[:space:]]*include' "$folder" 2>/dev/null)
done

echo "include graph (folder -> folders it includes):"
for edge in "${!edges[@]}"; do echo "  $edge"; done | sort
[ "$failures" -eq 0 ] && echo "passed: the includes point one way"
exit $((failures > 0))
