#!/usr/bin/env bash
# bench/fuzz.sh [SECONDS] [TARGET...]: builds the fuzz targets (build/fuzz) and runs each for
# SECONDS (default 600), VESK_JOBS at a time, from its seeds and the corpus of earlier runs
# (build/fuzz/long/<target>). Prints one line per target: executions and crashes. Exits
# non-zero when any target found a crash, a sanitizer report or a leak.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-600}
shift || true
bdir="$root/build/fuzz"
"$root/scripts/setup"
cmake -S "$root" -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_FUZZ=ON \
  -DPython3_EXECUTABLE="$(command -v python3)" >/dev/null
cmake --build "$bdir" -j "${VESK_JOBS:-$(nproc)}" --target vesk_fuzz_all >/dev/null
want=" $* "
jobs=${VESK_JOBS:-$(nproc)}
pids=() outs=()
while read -r name exe seeds; do
  [ -z "$name" ] && continue
  if [ $# -gt 0 ] && [[ "$want" != *" $name "* ]]; then continue; fi
  out="$bdir/long/$name.out"
  mkdir -p "$bdir/long"
  # shellcheck disable=SC2086
  "$root/fuzz/run.sh" "$exe" "$bdir/long/$name" "$secs" $seeds >"$out" 2>&1 &
  pids+=($!) outs+=("$out")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
done <"$bdir/fuzz/targets.txt"
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
  head -1 "${outs[$i]}"
done
exit $status
