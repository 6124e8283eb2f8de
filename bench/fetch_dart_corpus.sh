#!/usr/bin/env bash
# Fetches a real Dart corpus for the Dart benchmark: the .dart files of Debian bookworm's
# `thrift` (0.17.0) and `flatbuffers` (2.0.8) source packages (their Dart libraries, tests and
# generated code). Only the .dart files are kept.
#   bench/fetch_dart_corpus.sh /tmp/dart-src && python3 bench/dart_bench.py /tmp/dart-src/dart
set -euo pipefail
out=${1:?usage: bench/fetch_dart_corpus.sh OUT_DIR}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/debian_source.sh"
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/dart"
for package in thrift flatbuffers; do
  tarball=$(fetch_debian_source "$package" "$out/apt-$package")
  mkdir -p "$out/dart/$package"
  tar xf "$tarball" -C "$out/dart/$package" --strip-components=1 --no-same-owner \
    --no-same-permissions --wildcards "*.dart"
  rm -rf "$out/apt-$package"
done
echo "$(find "$out/dart" -type f | wc -l) files, $(du -sh "$out/dart" | cut -f1) in $out/dart"
