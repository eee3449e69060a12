#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (ASan + UBSan, library included) in
# a build directory of their own and runs each briefly on a copy of its seed
# corpus. Exits non-zero when a harness finds a crash, a leak, a hang or an
# out-of-memory, or when the build fails.
#
#   fuzz/run_short.sh                 # every harness, 30 s each
#   fuzz/run_short.sh tracking svm    # only these
#   KEM_FUZZ_SECONDS=120 KEM_FUZZ_BUILD_DIR=build-fuzz-ci fuzz/run_short.sh
#   KEM_FUZZ_ARCH=i686 fuzz/run_short.sh   # 32-bit build (-m32 -mssse3 -mfpmath=sse), dir build-fuzz-i686
#   KEM_FUZZ_FIXED=1 fuzz/run_short.sh      # fixed seed and a fixed number of runs per harness
#
# The fixed mode is what CI runs: the same inputs on every machine, so a
# result cannot change between two runs of the same commit. Exploratory runs
# (the default, time-bounded with a fresh seed) are for finding new faults.
#
# Findings are written to <build dir>/fuzz-findings/<harness>-crash-...; turn
# each into a regression input under tests/fuzz_regressions/inputs/<harness>/.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${KEM_FUZZ_ARCH:-native}
arch_flags=()
case "$arch" in
    native) default_build=build-fuzz ;;
    i686)
        default_build=build-fuzz-i686
        asm_dir="-idirafter $PWD/cmake/multilib"
        arch_flags=(-DCMAKE_C_FLAGS="-m32 -mssse3 -mfpmath=sse $asm_dir" -DCMAKE_CXX_FLAGS="-m32 -mssse3 -mfpmath=sse $asm_dir"
                    -DCMAKE_EXE_LINKER_FLAGS=-m32 -DCMAKE_SYSTEM_PROCESSOR=i686)
        ;;
    *) echo "fuzz: unknown KEM_FUZZ_ARCH $arch (native or i686)" >&2; exit 2 ;;
esac
build=${KEM_FUZZ_BUILD_DIR:-$default_build}
seconds=${KEM_FUZZ_SECONDS:-30}
jobs=${KEM_FUZZ_BUILD_JOBS:-4}
library=(tracking detector svm image)
# Runs per harness in the fixed mode: about 20 s each on the 32-bit build.
declare -A fixed_runs=([tracking]=1500 [detector]=700 [svm]=6000 [image]=35000 [y4m_reader]=1000000 [groundtruth]=450000)
readers=(y4m_reader groundtruth)
# Inputs of the stream harnesses may grow to many kilobytes at once (a long
# frame sequence per input); the others keep libFuzzer's gradual growth.
declare -A length_options=([tracking]="-max_len=16384 -len_control=0" [detector]="-max_len=16384 -len_control=0")
if [ $# -gt 0 ]; then harnesses=("$@"); else harnesses=("${library[@]}" "${readers[@]}"); fi

# Beyond clang's undefined set (which has float-cast-overflow), the library's
# own sources are checked for implicit conversions that change a value.
CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$build" -DKEM_BUILD_FUZZ=ON -DKEM_SANITIZE=address,undefined \
    -DKEM_SANITIZE_LIBRARY=implicit-conversion \
    -DKEM_BUILD_TESTS=OFF -DKEM_BUILD_BENCH=OFF -DKEM_BUILD_TOOLS=OFF ${arch_flags[@]+"${arch_flags[@]}"} >/dev/null
targets=()
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

findings="$build/fuzz-findings"
mkdir -p "$findings"
failed=()
for h in "${harnesses[@]}"; do
    exe=$(find "$build/fuzz" -type f -name "fuzz_$h" -perm -u+x | head -n 1)
    if [ -z "$exe" ] || [ ! -d "fuzz/corpus/$h" ]; then
        echo "fuzz: no harness or corpus for $h" >&2
        failed+=("$h")
        continue
    fi
    work=$(mktemp -d)
    cp fuzz/corpus/"$h"/* "$work"/
    if [ "${KEM_FUZZ_FIXED:-0}" = 1 ]; then
        runs=${fixed_runs[$h]:-10000}
        echo "fuzz: $h for $runs runs, seed ${KEM_FUZZ_SEED:-1}"
        budget=(-runs="$runs" -seed="${KEM_FUZZ_SEED:-1}" -reload=0)
    else
        echo "fuzz: $h for ${seconds}s"
        budget=(-max_total_time="$seconds")
    fi
    read -r -a lengths <<<"${length_options[$h]:--max_len=4096}"
    if ! "$exe" "$work" "${budget[@]}" -timeout=25 -rss_limit_mb=2048 "${lengths[@]}" \
            -print_final_stats=1 -artifact_prefix="$findings/$h-" >"$findings/$h.log" 2>&1; then
        failed+=("$h")
        grep -E "ERROR|SUMMARY|runtime error|fuzz check" "$findings/$h.log" | head -n 5 >&2 || true
    fi
    grep -E "stat::number_of_executed_units" "$findings/$h.log" | sed "s/^/fuzz: $h /" || true
    rm -rf "$work"
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: findings in: ${failed[*]} (see $findings)" >&2
    exit 1
fi
echo "fuzz: all harnesses clean"
