#!/usr/bin/env bash
# Fetches a C and C++ corpus for the build benchmark into OUT_DIR/c_cpp from Debian source
# packages: git (bookworm 1:2.39.5, C) and qtbase-opensource-src (5.15.8, C++ and headers).
# Nothing fetched is installed or run; everything but the C and C++ sources is removed.
#   bench/fetch_c_cpp_corpus.sh /tmp/ccorpus && python3 bench/build_bench.py /tmp/ccorpus/c_cpp --threads 8
set -euo pipefail
out=${1:?usage: bench/fetch_c_cpp_corpus.sh OUT_DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/debian_source.sh"
rm -rf "$out/c_cpp"
mkdir -p "$out/c_cpp"
for package in git qtbase-opensource-src; do
  tarball=$(fetch_debian_source "$package" "$out/apt")
  mkdir -p "$out/c_cpp/$package"
  tar xf "$tarball" -C "$out/c_cpp/$package" --strip-components=1 --no-same-owner \
    --no-same-permissions
  # Not every package holds every extension, so the rest is pruned after unpacking.
  find "$out/c_cpp/$package" -type f ! \( -name '*.c' -o -name '*.h' -o -name '*.cc' -o \
    -name '*.hh' -o -name '*.cpp' -o -name '*.cxx' -o -name '*.hpp' -o -name '*.hxx' -o \
    -name '*.inl' -o -name '*.ipp' -o -name '*.tpp' \) -delete
  find "$out/c_cpp/$package" -type l -delete
  rm -rf "$out/apt"
done
echo "$(find "$out/c_cpp" -type f | wc -l) files in $out/c_cpp"
