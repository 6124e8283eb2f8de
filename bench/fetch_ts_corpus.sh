#!/usr/bin/env bash
# Fetches a large TypeScript/JavaScript corpus from the npm registry for the build benchmark
# (packages are only unpacked and parsed, never installed or run). effect's sources use
# variance annotations (`<in out A>`) and generic call signatures on their own lines, which
# the pinned grammar cannot parse: its files exercise the recovery after a swallowing error.
#   bench/fetch_ts_corpus.sh /tmp/tscorpus && python3 bench/build_bench.py /tmp/tscorpus/typescript
set -euo pipefail
out=${1:?usage: bench/fetch_ts_corpus.sh OUT_DIR}
mkdir -p "$out"
cd "$out"
for spec in typescript@5.6.3 rxjs@7.8.1 @angular/core@18.2.0 effect@3.19.0; do
  tgz=$(npm pack "$spec" --silent --ignore-scripts | tail -n 1)
  name=${spec%@*}
  name=${name//\//-}
  name=${name#@}
  rm -rf "$name"
  mkdir -p "$name"
  tar xzf "$tgz" -C "$name" --no-same-owner --no-same-permissions
  rm -f "$tgz"
done
du -sh "$out"/*/
