#!/usr/bin/env bash
# Fetches a large TypeScript/JavaScript corpus from the npm registry for the build benchmark
# (packages are only unpacked and parsed, never installed or run). effect's sources use
# variance annotations (`<in out A>`) and generic call signatures on their own lines, which
# the pinned grammar cannot parse: its files exercise the recovery after a swallowing error.
#   bench/fetch_ts_corpus.sh /tmp/tscorpus && python3 bench/build_bench.py /tmp/tscorpus/typescript
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: bench/fetch_ts_corpus.sh OUT_DIR}
mkdir -p "$out"
cd "$out"
# shellcheck source=npm_package.sh
source "$here/npm_package.sh"
for spec in typescript@5.6.3 rxjs@7.8.1 @angular/core@18.2.0 effect@3.19.0; do
  fetch_npm_package "$spec"
done
du -sh "$out"/*/
