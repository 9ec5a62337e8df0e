#!/usr/bin/env bash
# Fuzzing of the loaders and of the tools (the inspector's walk and the
# exporter): builds the libFuzzer targets with clang in a build folder of
# their own, replays every regression input of fuzz/regress, then
# fuzzes each target for a bounded time from the generated seeds and the
# regression inputs. Fails on any crash, timeout, out-of-memory or broken
# check of the harness; the input that caused it is kept in the artifacts
# folder and replayed once more with its full report.
#
#   FUZZ_SECONDS  time per target, 30 by default; 0 replays only
#   FUZZ_RUNS     inputs per target at most (a long campaign stops at the
#                 first of the two limits); no limit by default
#   FUZZ_BUILD    build folder, build-fuzz by default
#   FUZZ_JOBS     targets fuzzed at once and build jobs, one a core by
#                 default (a shared machine may want fewer)
#   FUZZ_TARGETS  the targets to replay and fuzz, all that are built by
#                 default (e.g. "export render")
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
runs=${FUZZ_RUNS:--1}
build=${FUZZ_BUILD:-build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}
targets=(bed eor skl skn mtn startup import inspect export gallery manifest)
limits=(-timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=512)

# The largest input of each target. The work of the exporter, the gallery
# and the drawing grows with the character, and their seeds are small: the
# readers' limits are for the files the start-up target reads.
max_len() {
    case "$1" in
        bed) echo 2048 ;;
        eor | startup | import) echo 65536 ;;
        *) echo 16384 ;;
    esac
}

# The words the mutations insert: the data files' tags and keys, or glTF's.
dict() {
    case "$1" in
        import) echo fuzz/gltf.dict ;;
        manifest) echo fuzz/manifest.dict ;;
        *) echo fuzz/iff.dict ;;
    esac
}

echo "== fuzz build (clang, libFuzzer, ASan + UBSan)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DTALVO_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_all

rm -rf "$build/seeds" "$build/artifacts" "$build/logs"
mkdir -p "$build/artifacts" "$build/logs"
"$build/fuzz/fuzz_seeds" "$build/seeds"
# The drawing path is built where EGL is.
if [ -x "$build/fuzz/fuzz_render" ]; then targets+=(render); fi
if [ -n "${FUZZ_TARGETS:-}" ]; then
    read -r -a targets <<<"$FUZZ_TARGETS"
fi
"$build/fuzz/fuzz_import_seeds" "$build/seeds"

# The harness's own output (its loaders' fatal reports) is kept in the log.
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=0
echo "== replaying regression inputs"
for t in "${targets[@]}"; do
    inputs=()
    if [ -d "fuzz/regress/$t" ]; then
        while IFS= read -r -d '' f; do inputs+=("$f"); done < <(find "fuzz/regress/$t" -type f ! -name "*.expect" -print0 | sort -z)
    fi
    regress=("${inputs[@]}")
    inputs+=("$build/seeds/$t"/*)
    log="$build/logs/replay-$t.log"
    # Each regression input must also end as its .expect file says.
    if FUZZ_OUTCOME=1 "$build/fuzz/fuzz_$t" "${limits[@]}" "${inputs[@]}" >"$log" 2>&1 &&
        fuzz/expect.py "$log" "${regress[@]}" >&2; then
        echo "$t: ${#inputs[@]} inputs replayed"
    else
        echo "$t: replay FAILED, see $log" >&2
        tail -n 40 "$log" >&2
        failed=1
    fi
done
[ "$failed" = 0 ] || exit 1
[ "$seconds" -gt 0 ] || exit 0

echo "== fuzzing each target for ${seconds}s"
fuzz_one() {
    local t=$1 corpus="$build/corpus/$1" start=$SECONDS
    mkdir -p "$corpus"
    local dirs=("$corpus" "$build/seeds/$t")
    [ -d "fuzz/regress/$t" ] && dirs+=("fuzz/regress/$t")
    local status=0
    "$build/fuzz/fuzz_$t" "${limits[@]}" -max_total_time="$seconds" -runs="$runs" -max_len="$(max_len "$t")" \
        -dict="$(dict "$t")" -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
        "${dirs[@]}" >"$build/logs/fuzz-$t.log" 2>&1 || status=$?
    echo $((SECONDS - start)) >"$build/logs/fuzz-$t.seconds"
    return $status
}

# As many targets at once as there are cores.
pids=()
names=()
for t in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
    fuzz_one "$t" &
    pids+=($!)
    names+=("$t")
done
for i in "${!pids[@]}"; do
    t=${names[$i]}
    log="$build/logs/fuzz-$t.log"
    if wait "${pids[$i]}"; then
        units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
        cov=$(grep -E '^#[0-9]+.*DONE' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
        secs=$(cat "$build/logs/fuzz-$t.seconds")
        echo "$t: ok, ${units} inputs in ${secs}s ($((units / (secs > 0 ? secs : 1))) a second), peak ${rss} MB, ${cov}"
    else
        echo "$t: FAILED, see $log" >&2
        tail -n 60 "$log" >&2
        for a in "$build/artifacts/$t-"*; do
            [ -f "$a" ] || continue
            echo "-- replaying $a" >&2
            "$build/fuzz/fuzz_$t" "${limits[@]}" "$a" 2>&1 | tail -n 40 >&2 || true
        done
        failed=$((failed + 1))
    fi
done
echo "fuzz: $((${#names[@]} - failed)) passed, $failed failed"
[ "$failed" = 0 ]
