#!/usr/bin/env bash
# bench/build_cost.sh [COMMIT]: builds a fresh clone of this repository at COMMIT (default
# HEAD) from nothing, without the compiler cache, the way ./scripts/test does, and prints the
# processor seconds (user+sys) and wall seconds of each stage, then the ten slowest
# translation units (from .ninja_log). VESK_JOBS sets the job count (default: every core);
# VESK_COST_DIR keeps the clone there instead of a temporary folder that is removed.
# The grammar sources are hard-linked from this checkout when its lock file matches, so the
# setup stage measures the check, not the download. Other work on the machine inflates the
# figures: compare runs made under the same load.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/lib/stages.sh
source "$root/scripts/lib/stages.sh"
commit=${1:-HEAD}
jobs=${VESK_JOBS:-$(nproc)}
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER
export CCACHE_DISABLE=1

if [ -n "${VESK_COST_DIR:-}" ]; then
  work=$VESK_COST_DIR
  rm -rf "$work"
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/vesk-cost.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
src="$work/src"
git clone -q --no-checkout "$root" "$src"
git -C "$src" checkout -q "$(git -C "$root" rev-parse "$commit")"
nm="$root/third_party/grammars/node_modules"
if [ -f "$nm/.vesk-lock" ] && cmp -s "$nm/.vesk-lock" "$src/third_party/grammars/package-lock.json"; then
  cp -al "$nm" "$src/third_party/grammars/node_modules"
fi

export VESK_STAGE_LOG="$work/stages.txt"
: >"$VESK_STAGE_LOG"
py=$(command -v python3)
rel="$src/build/release"
log="$work/build.log"
# A failing stage is reported and the run goes on, so one failure still gives a full table.
stage() {
  local name=$1
  shift
  vesk_stage "$name" "$@" >>"$log" 2>&1 || echo "[build_cost] stage $name failed (see $log)" >&2
}
echo "[build_cost] $(git -C "$src" log -1 --format='%h %s') jobs=$jobs log=$log" >&2
stage setup "$src/scripts/setup"
stage configure cmake -S "$src" -B "$rel" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPython3_EXECUTABLE="$py"
stage module_and_libraries cmake --build "$rel" -j "$jobs" --target vesk_py
if [ -f "$src/fuzz/replay_main.cpp" ]; then
  # The fuzz targets are replay programs of the release build.
  stage fuzz_replay_build cmake --build "$rel" -j "$jobs" --target vesk_fuzz_all
fi
stage tests_and_rest_build cmake --build "$rel" -j "$jobs"
if [ -f "$src/fuzz/replay_main.cpp" ]; then
  stage ctest_units_python ctest --test-dir "$rel" -j "$jobs" --timeout 600 -E '^fuzz_'
  stage ctest_fuzz_replay ctest --test-dir "$rel" -j "$jobs" --timeout 600 -R '^fuzz_'
else
  stage ctest_units_python ctest --test-dir "$rel" -j "$jobs" --timeout 600
  fz="$src/build/fuzz"
  stage fuzz_instrumented_build bash -c "cmake -S '$src' -B '$fz' -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVESK_FUZZ=ON -DPython3_EXECUTABLE='$py' && cmake --build '$fz' -j '$jobs' --target vesk_fuzz_all"
  stage ctest_fuzz ctest --test-dir "$fz" -j "$jobs" --timeout 300
fi

vesk_stage_table "$VESK_STAGE_LOG"
echo
echo "ten slowest translation units (wall seconds, under the run's own load):"
cat "$src"/build/*/.ninja_log | awk '!/^#/ && $4 ~ /\.o$/ { printf "%8.1f %s\n", ($2 - $1) / 1000, $4 }' |
  sort -rn | head -10
echo "warnings: $(grep -c 'warning:' "$log" || true)"
