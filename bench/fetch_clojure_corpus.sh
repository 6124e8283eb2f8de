#!/usr/bin/env bash
# Fetches a real Clojure corpus for bench/elixir_clojure_bench.py from Debian source packages:
# Clojure itself (trixie 1.12.0), Leiningen (bookworm `leiningen-clojure` 2.10.0), Compojure
# (bookworm 1.6.0: verb-form routes) and clj-http (trixie 3.12.3: the client library and its
# calls). Bookworm's clojure 1.11.1 and puppetdb 7.12.1 sources are no longer served by the
# archive, hence trixie for those two that still are. Only the .clj, .cljs and .cljc files are
# kept, each package under its own folder; nothing is built or run.
#   bench/fetch_clojure_corpus.sh /tmp/clj && python3 bench/elixir_clojure_bench.py --clojure /tmp/clj/clojure
set -euo pipefail
out=${1:?usage: bench/fetch_clojure_corpus.sh OUT_DIR}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/debian_source.sh"
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/clojure"
for row in "clojure trixie" "leiningen-clojure bookworm" "compojure-clojure bookworm" \
           "clj-http-clojure trixie"; do
  read -r package suite <<<"$row"
  tarball=$(fetch_debian_source "$package" "$out/apt-$package" "$suite")
  [ -n "$tarball" ] || { echo "no $package orig tarball downloaded" >&2; exit 1; }
  mkdir -p "$out/clojure/$package"
  # tar fails when one of the patterns matches nothing; the others are still extracted.
  tar xf "$tarball" -C "$out/clojure/$package" --strip-components=1 --no-same-owner \
    --no-same-permissions --wildcards "*.clj" "*.cljs" "*.cljc" 2>/dev/null || true
  rm -rf "$out/apt-$package"
done
# Regular files only: a link in a tarball must not lead the benchmark outside the corpus.
find "$out/clojure" ! -type f ! -type d -delete
echo "$(find "$out/clojure" -type f | wc -l) files, $(du -sh "$out/clojure" | cut -f1) in $out/clojure"
