#!/bin/bash
# The processor gate runs before any instruction of an engine only if each
# lane engine, which runs in workers alone, holds all of its own. Each engine
# is told by its file's name: lane_engine_sse41, lane_engine_avx2 and
# lane_engine_avx512 (the Linux program's wide engines; the Windows program
# has the first alone). Checks the program and the objects it is linked from:
#   - the SSE4.1 engine object has SSE4.1 instructions (so this check sees
#     them) and nothing beyond SSE4.1 (SSE4.2, AVX);
#   - the AVX2 engine object has VEX instructions and none of AVX-512 (no
#     ZMM or mask register, no upper XMM/YMM); the AVX-512 one has ZMM;
#   - no engine object has a fused multiply-add;
#   - no other object of ours has any instruction beyond SSE2;
#   - the program has exactly the engines' instructions beyond SSE2, so none
#     comes from a library or from a shared inline copy the linker kept;
#   - no function of an engine object is also defined in another object.
#
// usage: sse41_confined.sh OBJDUMP NM PROGRAM OBJECT...
set -u
objdump=$1 nm=$2 program=$3
shift 3
# CMake passes each target's objects as one ;-separated argument.
IFS=';' read -r -a objects <<<"$(IFS=';'; echo "$*")"
set -- "${objects[@]}"

# Instructions of SSE3, SSSE3 and SSE4.1, which the engine may use (every
# processor with SSE4.1 has the other two).
gated='addsubpd addsubps haddpd haddps hsubpd hsubps lddqu movddup movshdup movsldup fisttp fisttps fisttpl fisttpll
pabsb pabsw pabsd palignr phaddw phaddd phaddsw phsubw phsubd phsubsw pmaddubsw pmulhrsw pshufb
psignb psignw psignd blendpd blendps blendvpd blendvps dppd dpps extractps insertps movntdqa mpsadbw
packusdw pblendvb pblendw pcmpeqq pextrb pextrd pextrq phminposuw pinsrb pinsrd pinsrq pmaxsb pmaxsd
pmaxud pmaxuw pminsb pminsd pminud pminuw pmovsxbw pmovsxbd pmovsxbq pmovsxwd pmovsxwq pmovsxdq
pmovzxbw pmovzxbd pmovzxbq pmovzxwd pmovzxwq pmovzxdq pmuldq pmulld ptest roundpd roundps roundsd roundss'
# SSE4.2 and the VEX-encoded instructions, which the gate does not cover.
ungated='crc32 pcmpestri pcmpestrm pcmpistri pcmpistrm pcmpgtq'

# Prints "address mnemonic" for every instruction beyond SSE2 in a file; fails
# where objdump cannot read it (an object of data alone has no instructions).
beyondSse2() {
    local listing
    listing=$("$objdump" -d --no-show-raw-insn "$1") || return 1
    awk -v gated="$gated" -v ungated="$ungated" <<<"$listing" '
        BEGIN { n = split(gated " " ungated, list, /[ \n]+/); for (i = 1; i <= n; ++i) wanted[list[i]] = 1 }
        /^ *[0-9a-f]+:\t/ {
            split($0, part, "\t"); split(part[2], word, " ")
            m = word[1]
            if (m == "lock" || m == "rep" || m == "repz" || m == "repnz" || m == "data16") m = word[2]
            if (m in wanted || (m ~ /^v/ && m != "verr" && m != "verw")) print part[1] " " m
        }'
}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

engine= avx2= avx512=
for object in "$@"; do
    case $object in
        */lane_engine_sse41.cpp.o | */lane_engine_sse41.cpp.obj) engine=$object ;;
        */lane_engine_avx2.cpp.o) avx2=$object ;;
        */lane_engine_avx512.cpp.o) avx512=$object ;;
    esac
done
[ -n "$engine" ] || { echo "FAIL: no lane engine object among the objects"; exit 1; }
engines=("$engine")
[ -n "$avx2" ] && engines+=("$avx2")
[ -n "$avx512" ] && engines+=("$avx512")
isEngine() { local e; for e in "${engines[@]}"; do [ "$1" = "$e" ] && return 0; done; return 1; }

engineList=$(beyondSse2 "$engine") || fail "the lane engine object cannot be read"
engineList=$(awk '{ print $2 }' <<<"$engineList" | sort)
echo "lane engine: $(echo "$engineList" | uniq -c | awk '{ printf "%s x%s  ", $2, $1 }')"
echo "$engineList" | grep -qx ptest || fail "the lane engine object has no ptest"
for m in $ungated; do
    echo "$engineList" | grep -qx "$m" && fail "the lane engine uses $m, which the gate does not cover"
done
echo "$engineList" | grep -q '^v' && fail "the lane engine uses VEX-encoded instructions"

# Operands of AVX-512: a ZMM or mask register, or XMM/YMM 16-31, which only
# its encoding reaches.
avx512Operands() { "$objdump" -d --no-show-raw-insn "$1" | grep -cE '%zmm|%k[0-7]|%[xy]mm(1[6-9]|2[0-9]|3[01])\b'; }
# A wide engine counts only where the program links it: its functions in
# the program's symbols.
linked() {
    local symbol
    symbol=$("$nm" --defined-only "$1" | awk '$2 == "T" { print $3; exit }')
    [ -n "$symbol" ] && "$nm" --defined-only "$program" | awk -v s="$symbol" '$3 == s { found = 1 } END { exit !found }'
}
fused() { "$objdump" -d --no-show-raw-insn "$1" | grep -cE '\bv?f(n)?m(add|sub|addsub|subadd)[0-9]{3}'; }
wideList=
if [ -n "$avx2" ]; then
    list=$(beyondSse2 "$avx2") || fail "the AVX2 engine object cannot be read"
    echo "AVX2 engine: $(awk '{ print $2 }' <<<"$list" | sort | uniq -c | awk '{ printf "%s x%s  ", $2, $1 }')"
    grep -q ' v' <<<"$list" || fail "the AVX2 engine object has no VEX instructions"
    [ "$(avx512Operands "$avx2")" -eq 0 ] || fail "the AVX2 engine object uses AVX-512"
    linked "$avx2" && wideList+=$(awk '{ print $2 }' <<<"$list")$'\n'
fi
if [ -n "$avx512" ]; then
    list=$(beyondSse2 "$avx512") || fail "the AVX-512 engine object cannot be read"
    echo "AVX-512 engine: $(awk '{ print $2 }' <<<"$list" | sort | uniq -c | awk '{ printf "%s x%s  ", $2, $1 }')"
    [ "$(avx512Operands "$avx512")" -gt 0 ] || fail "the AVX-512 engine object has no AVX-512 instruction"
    linked "$avx512" && wideList+=$(awk '{ print $2 }' <<<"$list")$'\n'
fi
for object in "${engines[@]}"; do
    [ "$(fused "$object")" -eq 0 ] || fail "$(basename "$object") has a fused multiply-add"
done
engineList=$(printf '%s\n%s' "$engineList" "$wideList" | grep -v '^$' | sort)

for object in "$@"; do
    isEngine "$object" && continue
    found=$(beyondSse2 "$object") || { fail "$(basename "$object") cannot be read"; continue; }
    [ -z "$found" ] || fail "$(basename "$object") has instructions beyond SSE2: $(echo "$found" | head -5 | tr '\n' ';')"
done

programList=$(beyondSse2 "$program") || fail "the program cannot be read"
programList=$(awk '{ print $2 }' <<<"$programList" | sort)
if [ "$programList" != "$engineList" ]; then
    fail "the program's instructions beyond SSE2 are not exactly the engines'"
    diff <(echo "$engineList" | uniq -c) <(echo "$programList" | uniq -c)
fi

# Code the engine defines for itself only: a weak or shared definition could
# be the copy the linker keeps for callers outside the workers.
# nm's own status is kept: a symbol list that could not be read is no list.
definedCode() { local list; list=$("$nm" --defined-only "$1") && awk '$2 ~ /^[TWi]$/ { print $3 }' <<<"$list" | sort -u; }
engineSymbols=
for object in "${engines[@]}"; do
    symbols=$(definedCode "$object") || fail "$nm cannot read $(basename "$object")"
    symbols=$(grep -v '^\.' <<<"$symbols")
    [ -n "$symbols" ] || fail "$(basename "$object") defines no functions"
    engineSymbols+=$symbols$'\n'
done
engineSymbols=$(grep -v '^$' <<<"$engineSymbols" | sort -u)
for object in "$@"; do
    isEngine "$object" && continue
    symbols=$(definedCode "$object") || { fail "$nm cannot read $(basename "$object")"; continue; }
    shared=$(comm -12 <(echo "$engineSymbols") <(echo "$symbols"))
    [ -z "$shared" ] || fail "$(basename "$object") also defines $(echo "$shared" | tr '\n' ' ')"
done

[ "$failures" -eq 0 ] || exit 1
echo "passed: $(basename "$program") has instructions beyond SSE2 only in its lane engines, each its own"
