#!/usr/bin/env bash
# Fetches a real Elixir corpus for bench/elixir_clojure_bench.py: the .ex and .exs files of the
# Elixir sources, Debian bookworm's `elixir-lang` source package (1.14.0.dfsg). Only those files
# are kept; nothing from the package is built or run.
#   bench/fetch_elixir_corpus.sh /tmp/ex && python3 bench/elixir_clojure_bench.py --elixir /tmp/ex/elixir
set -euo pipefail
out=${1:?usage: bench/fetch_elixir_corpus.sh OUT_DIR}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/debian_source.sh"
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/elixir"
tarball=$(fetch_debian_source elixir-lang "$out/apt")
[ -n "$tarball" ] || { echo "no elixir-lang orig tarball downloaded" >&2; exit 1; }
mkdir -p "$out/elixir"
tar xf "$tarball" -C "$out/elixir" --strip-components=1 --no-same-owner --no-same-permissions \
  --wildcards "*.ex" "*.exs"
rm -rf "$out/apt"
# Regular files only: a link in a tarball must not lead the benchmark outside the corpus.
find "$out/elixir" ! -type f ! -type d -delete
echo "$(find "$out/elixir" -type f | wc -l) files, $(du -sh "$out/elixir" | cut -f1) in $out/elixir"
