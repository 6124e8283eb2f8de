#!/usr/bin/env bash
# Fetches a large real Scala corpus for the build benchmark: the Scala 2.11 compiler, library
# and test suite, from Debian's `scala` source package (about 6,800 files, 16 MB). Only the
# .scala files are kept (add "java" to keep the .java files too). The package's test suite
# holds many files that are meant not to compile, which a parser must survive anyway.
#   bench/fetch_scala_corpus.sh /tmp/scala-src && python3 bench/build_bench.py /tmp/scala-src/scala --threads 8
set -euo pipefail
out=${1:?usage: bench/fetch_scala_corpus.sh OUT_DIR [java]}
keep=("*.scala")
[[ ${2:-} == java ]] && keep+=("*.java")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/debian_source.sh"
mkdir -p "$out"
out=$(cd "$out" && pwd)
tarball=$(fetch_debian_source scala "$out/apt")
rm -rf "$out/scala"
mkdir -p "$out/scala"
tar xJf "$tarball" -C "$out/scala" --strip-components=1 --no-same-owner --no-same-permissions \
  --wildcards "${keep[@]}"
rm -rf "$out/apt"
echo "$(find "$out/scala" -type f | wc -l) files, $(du -sh "$out/scala" | cut -f1) in $out/scala"
