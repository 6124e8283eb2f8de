#!/usr/bin/env bash
# Fetches a real Swift corpus for the Swift benchmark: the .swift files of the Swift toolchain
# sources, Debian trixie's `swiftlang` source package (6.0.3-2; its orig tarball is about
# 218 MB). Only the .swift files are kept; nothing from the package is built or run.
#   bench/fetch_swift_corpus.sh /tmp/sw && python3 bench/swift_bench.py --repo /tmp/sw/swift
set -euo pipefail
out=${1:?usage: bench/fetch_swift_corpus.sh OUT_DIR}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/debian_source.sh"
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/swift"
tarball=$(fetch_debian_source swiftlang "$out/apt" trixie)
[ -n "$tarball" ] || { echo "no swiftlang orig tarball downloaded" >&2; exit 1; }
mkdir -p "$out/swift"
tar xf "$tarball" -C "$out/swift" --strip-components=1 --no-same-owner --no-same-permissions \
  --wildcards "*.swift"
rm -rf "$out/apt"
# Regular files only: a link in a tarball must not lead the benchmark outside the corpus.
find "$out/swift" ! -type f ! -type d -delete
echo "$(find "$out/swift" -type f | wc -l) files, $(du -sh "$out/swift" | cut -f1) in $out/swift"
