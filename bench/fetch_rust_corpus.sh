#!/usr/bin/env bash
# Fetches a Rust corpus for the build benchmark into OUT_DIR/rust: the sources of Debian's
# `cargo` (bookworm 0.66.0+ds1, a large workspace of crates) and `rust-tokio` (1.24.2) source
# packages, one folder each. Nothing fetched is installed or run; everything but the .rs files
# and the Cargo.toml manifests (which name the crates) is removed.
#   bench/fetch_rust_corpus.sh /tmp/rust-src && python3 bench/build_bench.py /tmp/rust-src/rust --threads 8
set -euo pipefail
out=${1:?usage: bench/fetch_rust_corpus.sh OUT_DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/rust"
mkdir -p "$out/rust"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/debian_source.sh"
for package in cargo rust-tokio; do
  tarball=$(fetch_debian_source "$package" "$out/apt" || true)
  if [ -z "$tarball" ]; then
    # A mirror that lacks the tarball leaves that package out; the rest still make a corpus.
    echo "warning: no source tarball for $package" >&2
    rm -rf "$out/apt"
    continue
  fi
  mkdir -p "$out/rust/$package"
  tar xf "$tarball" -C "$out/rust/$package" --strip-components=1 --no-same-owner \
    --no-same-permissions --wildcards '*.rs' '*Cargo.toml'
  rm -rf "$out/apt"
done
find "$out/rust" -type f ! -name '*.rs' ! -name 'Cargo.toml' -delete
find "$out/rust" -type d -empty -delete
echo "$(find "$out/rust" -name '*.rs' | wc -l) Rust files, $(du -sh "$out/rust" | cut -f1) in $out/rust"
