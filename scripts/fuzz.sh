#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang, AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz/ (or
# $VERDALO_FUZZ_BUILD_DIR) and runs each for $VERDALO_FUZZ_SECONDS seconds (20 unless set) from its seed corpus in
# tests/fuzz/corpus/NAME. A crash, a sanitizer report, a leak, a hang or running out of memory fails the script;
# the input that did it is kept under build-fuzz/artifacts/. Extra arguments name the harnesses to run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VERDALO_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${VERDALO_FUZZ_SECONDS:-20}
# fuzz_freexl is left out: it runs the .xls library in-process, whose known faults the program keeps in the
# helper process; run it by hand (scripts/fuzz.sh fuzz_freexl).
harnesses=(fuzz_xlsx fuzz_xlsx_parts fuzz_xls_stream fuzz_xls_records fuzz_sql_params fuzz_ini fuzz_gbk_pinyin
           fuzz_text fuzz_money)
if [ $# -gt 0 ]; then
    harnesses=("$@")
fi

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is missing (apt-get install clang libclang-rt-14-dev)" >&2; exit 1; }
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DVERDALO_FUZZ=ON -DVERDALO_BUILD_TESTS=OFF
fi
cmake --build "$build" --parallel "$(nproc)" --target "${harnesses[@]}"

mkdir -p "$build/artifacts"
failed=()
for h in "${harnesses[@]}"; do
    work=$(mktemp -d)
    echo "== $h: ${seconds}s"
    # New inputs go to a scratch directory; the committed seeds are only read.
    if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$build/tests/fuzz/$h" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=1048576 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$h-" "$work" "$root/tests/fuzz/corpus/$h" \
        >"$build/artifacts/$h.log" 2>&1; then
        failed+=("$h")
        tail -n 60 "$build/artifacts/$h.log"
    else
        grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$build/artifacts/$h.log" | tr '\n' ' '
        echo
    fi
    rm -rf "$work"
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz.sh: failed: ${failed[*]} (inputs under $build/artifacts/)" >&2
    exit 1
fi
echo "fuzz.sh: every harness ran ${seconds}s without a fault"
